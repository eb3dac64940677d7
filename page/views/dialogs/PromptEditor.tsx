import { Tag as TagIcon, X } from "lucide-preact";
import { useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { TargetedEvent } from "preact";
import { nextTagColor } from "../../data/tagColors";
import type { PromptInput, Tag, TagInput } from "../../data/types";
import { ConfirmDialog } from "./ConfirmDialog";
import { CloseButton, DialogFrame } from "./DialogFrame";
import { isPlainEnter } from "../controls/enterKey";
import { TagField } from "../controls/TagField";
import { TemplateHint } from "../../template/TemplateHint";
import { tagChipStyle } from "../controls/chipColors";

export interface PromptEditorData {
  id?: string;
  title: string;
  content: string;
  tags: TagInput[];
}

export interface PromptEditorProps {
  isOpen: boolean;
  initialData?: PromptEditorData;
  onClose: () => void;
  onSave: (input: PromptInput) => void;
  /** A save runs: "保存" is disabled and says so, so one intent stores one prompt. */
  isSaving?: boolean;
  /** The library's tags: offered as the user types, and the colours chips show. */
  tags?: readonly Tag[];
}

const EMPTY: PromptEditorData = { title: "", content: "", tags: [] };
const NO_TAGS: readonly Tag[] = [];

// Typed chips have no id, and names may repeat across stored tags, so each chip gets a key of
// its own for the list.
interface Chip {
  key: number;
  tag: TagInput;
}

let nextChipKey = 0;

function toChip(tag: TagInput): Chip {
  nextChipKey += 1;
  return { key: nextChipKey, tag: { ...tag } };
}

function sameTag(a: TagInput, b: TagInput): boolean {
  return a.id === b.id && a.name === b.name && a.color === b.color;
}

// The browser's own notice for an empty required field is in the system's language; the
// interface speaks Chinese.
const REQUIRED = "请填写此字段。";

function requireInChinese(event: TargetedEvent<HTMLInputElement | HTMLTextAreaElement>) {
  const field = event.currentTarget;
  field.setCustomValidity(field.validity.valueMissing ? REQUIRED : "");
}

// A custom message stands until it is cleared; what the user types may have mended the field.
function clearNotice(field: HTMLInputElement | HTMLTextAreaElement) {
  field.setCustomValidity("");
}

const fieldClass =
  "w-full rounded-lg border border-gray-300 bg-white px-4 text-gray-800 transition-colors focus:border-blue-400 focus:outline-none focus:ring-2 focus:ring-blue-200";
const labelClass = "mb-1 block text-sm font-medium text-gray-700";

/** The dialog in which a prompt is written or changed. It stores nothing: onSave does. */
export function PromptEditor({
  isOpen,
  initialData = EMPTY,
  onClose,
  onSave,
  isSaving = false,
  tags: libraryTags = NO_TAGS,
}: PromptEditorProps) {
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const [chips, setChips] = useState<Chip[]>([]);
  const [newTag, setNewTag] = useState("");
  // Closing was asked while the form held changes: the question whether to drop them shows.
  const [askingToDiscard, setAskingToDiscard] = useState(false);
  const newTagField = useRef<HTMLInputElement>(null);
  const titleId = useId();
  const contentId = useId();
  const newTagId = useId();
  const form = useRef<HTMLFormElement>(null);

  // Loaded when the dialog opens, not whenever initialData changes: the owner redraws to show
  // a failed save, and what the user typed must survive that.
  useLayoutEffect(() => {
    if (isOpen) {
      setTitle(initialData.title);
      setContent(initialData.content);
      setChips(initialData.tags.map(toChip));
      setNewTag("");
      setAskingToDiscard(false);
    }
  }, [isOpen]);

  if (!isOpen) {
    return null;
  }

  // A name typed in the tag field but not yet added counts: the user meant to keep it.
  const hasChanges =
    title !== initialData.title ||
    content !== initialData.content ||
    newTag.trim() !== "" ||
    chips.length !== initialData.tags.length ||
    chips.some((chip, index) => !sameTag(chip.tag, initialData.tags[index]!));

  // Escape, "取消" and the close button: changes are dropped only when the user says so.
  const requestClose = () => {
    if (hasChanges) {
      setAskingToDiscard(true);
    } else {
      onClose();
    }
  };

  // A stored tag shows in its colour as the library has it now, a new one in the colour given.
  const colorOf = (tag: TagInput) =>
    libraryTags.find((stored) => stored.id === tag.id)?.color ?? tag.color;

  const addTag = (typed: string) => {
    const name = typed.trim();
    if (!name) {
      return;
    }
    // A prompt carries a tag once; a repeated name leaves the chips as they are.
    if (!chips.some((chip) => chip.tag.name === name)) {
      const stored = libraryTags.find((tag) => tag.name === name);
      const unsaved = chips.filter((chip) => !chip.tag.id).map((chip) => chip.tag.color);
      const tag = stored
        ? { id: stored.id, name: stored.name, color: stored.color }
        : { name, color: nextTagColor([...libraryTags.map((known) => known.color), ...unsaved]) };
      setChips([...chips, toChip(tag)]);
    }
    setNewTag("");
    newTagField.current?.focus();
  };

  const removeChip = (key: number) => setChips(chips.filter((chip) => chip.key !== key));

  // Reached only when both required fields hold something: the browser's own validation stops
  // the submission before, shows its notice and focuses the first empty field.
  const submit = (event: TargetedEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (isSaving) {
      return;
    }
    onSave({ title, content, tags: chips.map(({ tag }) => ({ ...tag, color: colorOf(tag) })) });
  };

  return (
    <DialogFrame
      look="wide"
      title={initialData.id ? "编辑提示词" : "创建提示词"}
      onEscape={requestClose}
      overlay={
        <ConfirmDialog
          isOpen={askingToDiscard}
          title="放弃未保存的修改？"
          message="关闭后，这次所做的修改将不会保存。"
          confirmText="放弃"
          cancelText="继续编辑"
          onConfirm={() => {
            setAskingToDiscard(false);
            onClose();
          }}
          onCancel={() => setAskingToDiscard(false)}
        />
      }
      closeButton={<CloseButton onClose={requestClose} />}
    >
      <form
        ref={form}
        class="flex min-h-0 flex-1 flex-col"
        onSubmit={submit}
        onKeyDown={(event) => {
          // Ctrl+Enter saves from any field, through the same checks as "保存".
          if (event.key === "Enter" && event.ctrlKey && !event.isComposing) {
            event.preventDefault();
            form.current?.requestSubmit();
          }
        }}
      >
        <div class="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto p-6 [@media(max-height:640px)]:gap-3 [@media(max-height:640px)]:p-4">
          <div class="shrink-0">
            <label for={titleId} class={labelClass}>
              标题
            </label>
            <input
              id={titleId}
              type="text"
              data-autofocus
              class={`${fieldClass} py-2`}
              placeholder="输入提示词标题..."
              required
              value={title}
              onInvalid={requireInChinese}
              onInput={(event) => {
                clearNotice(event.currentTarget);
                setTitle(event.currentTarget.value);
              }}
              onKeyDown={(event) => {
                if (isPlainEnter(event)) {
                  event.preventDefault();
                }
              }}
            />
          </div>
          {/* The body field takes the height the others leave, never less than four lines. */}
          <div class="flex flex-1 flex-col">
            <label for={contentId} class={labelClass}>
              提示词内容
            </label>
            <textarea
              id={contentId}
              class={`${fieldClass} min-h-[5rem] flex-1 resize-none py-3`}
              placeholder="在这里输入提示词内容..."
              required
              value={content}
              onInvalid={requireInChinese}
              onInput={(event) => {
                clearNotice(event.currentTarget);
                setContent(event.currentTarget.value);
              }}
            />
            <TemplateHint content={content} />
          </div>
          <div class="shrink-0">
            <label for={newTagId} class={labelClass}>
              标签
            </label>
            <TagField
              id={newTagId}
              inputRef={newTagField}
              inputClass={fieldClass}
              value={newTag}
              onInput={setNewTag}
              tags={libraryTags}
              taken={new Set(chips.map((chip) => chip.tag.name))}
              onAdd={addTag}
            />
            <div class="flex min-h-[44px] flex-wrap gap-2 rounded-lg border border-gray-200 bg-gray-50 p-3">
              {chips.length === 0 ? (
                <span class="flex items-center gap-1 text-sm text-gray-500">
                  <TagIcon size={16} />
                  无标签
                </span>
              ) : (
                chips.map(({ key, tag }) => (
                  <span
                    key={key}
                    class="tag-chip inline-flex max-w-full items-center rounded-full px-3 py-1 text-sm"
                    style={tagChipStyle(colorOf(tag))}
                  >
                    <span class="truncate" title={tag.name}>
                      {tag.name}
                    </span>
                    <button
                      type="button"
                      class="ml-1 shrink-0 rounded-full p-0.5 hover:bg-white/30"
                      aria-label={`移除标签 ${tag.name}`}
                      onClick={() => removeChip(key)}
                    >
                      <X size={14} />
                    </button>
                  </span>
                ))
              )}
            </div>
          </div>
        </div>
        <div class="flex justify-end gap-3 border-t border-gray-200 px-6 py-4 [@media(max-height:640px)]:px-4 [@media(max-height:640px)]:py-2">
          <button
            type="button"
            class="rounded-lg border border-gray-300 bg-white px-4 py-2 text-sm font-medium text-gray-700 hover:bg-gray-50"
            onClick={requestClose}
          >
            取消
          </button>
          <button
            type="submit"
            class="rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-700 disabled:cursor-default disabled:opacity-60"
            disabled={isSaving}
            aria-busy={isSaving}
          >
            {isSaving ? "保存中..." : "保存"}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
