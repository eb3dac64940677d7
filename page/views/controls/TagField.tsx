import { useId, useState } from "preact/hooks";
import type { Ref } from "preact";
import type { Tag } from "../../data/types";
import { isPlainEnter } from "./enterKey";

// At most this many suggestions show; typing more narrows them.
const MOST_SUGGESTIONS = 8;

/**
 * A name as the suggestions compare it: full-width letters and digits as their ASCII forms, and
 * small letters for capitals, so "ｗｏ" and "WO" find "work". Tags themselves compare exactly.
 */
function folded(name: string): string {
  return name.normalize("NFKC").toLowerCase();
}

/** The stored tags whose names hold the typed text: those that start with it first. */
export function suggestTags(
  typed: string,
  tags: readonly Tag[],
  taken: ReadonlySet<string>,
): Tag[] {
  const wanted = folded(typed.trim());
  if (!wanted) {
    return [];
  }
  const starting: Tag[] = [];
  const holding: Tag[] = [];
  for (const tag of tags) {
    const name = folded(tag.name);
    if (taken.has(tag.name) || !name.includes(wanted)) {
      continue;
    }
    (name.startsWith(wanted) ? starting : holding).push(tag);
  }
  return [...starting, ...holding].slice(0, MOST_SUGGESTIONS);
}

export interface TagFieldProps {
  id: string;
  inputRef: Ref<HTMLInputElement>;
  value: string;
  onInput: (value: string) => void;
  /** The library's tags, offered as the user types. */
  tags: readonly Tag[];
  /** Names the prompt carries already; they are not offered. */
  taken: ReadonlySet<string>;
  /** Adds the typed name (a stored tag when one has it), or the suggestion chosen. */
  onAdd: (name: string) => void;
  inputClass: string;
}

/**
 * The new-tag field with "添加", offering the stored tags whose names hold what is typed: ↓ and ↑
 * move through them, Enter adds the one chosen (or the typed name when none is), Escape closes
 * the list, and a click adds one.
 */
export function TagField({
  id,
  inputRef,
  value,
  onInput,
  tags,
  taken,
  onAdd,
  inputClass,
}: TagFieldProps) {
  const listId = useId();
  const [highlighted, setHighlighted] = useState<number | null>(null);
  const [listClosed, setListClosed] = useState(false);
  const suggestions = listClosed ? [] : suggestTags(value, tags, taken);
  const chosen = highlighted !== null ? suggestions[highlighted] : undefined;

  const add = (name: string) => {
    setHighlighted(null);
    onAdd(name);
  };

  const move = (step: 1 | -1) => {
    const count = suggestions.length;
    if (count === 0) {
      return;
    }
    setHighlighted((current) =>
      current === null ? (step === 1 ? 0 : count - 1) : (current + step + count) % count,
    );
  };

  return (
    <div class="mb-2">
      <div class="flex">
        <input
          id={id}
          ref={inputRef}
          type="text"
          class={`${inputClass} flex-1 py-2`}
          placeholder="输入新标签..."
          role="combobox"
          aria-autocomplete="list"
          aria-expanded={suggestions.length > 0}
          aria-controls={listId}
          aria-activedescendant={chosen ? `${listId}-${highlighted}` : undefined}
          value={value}
          onInput={(event) => {
            setHighlighted(null);
            setListClosed(false);
            onInput(event.currentTarget.value);
          }}
          onBlur={() => setHighlighted(null)}
          onKeyDown={(event) => {
            if (event.key === "ArrowDown" || event.key === "ArrowUp") {
              event.preventDefault();
              setListClosed(false);
              move(event.key === "ArrowDown" ? 1 : -1);
            } else if (event.key === "Escape" && suggestions.length > 0) {
              // The list closes; the dialog stays.
              event.preventDefault();
              setListClosed(true);
              setHighlighted(null);
            } else if (isPlainEnter(event)) {
              event.preventDefault();
              add(chosen ? chosen.name : value);
            }
          }}
        />
        <button
          type="button"
          class="ml-2 rounded-lg bg-blue-600 px-4 py-2 text-white transition-colors hover:bg-blue-700"
          onClick={() => add(value)}
        >
          添加
        </button>
      </div>
      <ul
        id={listId}
        role="listbox"
        aria-label="已有标签"
        class={
          suggestions.length > 0
            ? "mt-1 max-h-40 overflow-y-auto rounded-lg border border-gray-200 bg-white py-1 shadow-sm"
            : "hidden"
        }
      >
        {suggestions.map((tag, index) => (
          <li
            key={tag.id}
            id={`${listId}-${index}`}
            role="option"
            aria-selected={index === highlighted}
            class={`flex cursor-pointer items-center gap-2 px-3 py-1.5 text-sm text-gray-800 ${
              index === highlighted ? "bg-blue-50" : "hover:bg-gray-50"
            }`}
            // Before the field loses the focus, so that it keeps it for the next name.
            onMouseDown={(event) => {
              event.preventDefault();
              add(tag.name);
            }}
          >
            <span class="h-3 w-3 shrink-0 rounded-full" style={{ backgroundColor: tag.color }} />
            <span class="truncate">{tag.name}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
