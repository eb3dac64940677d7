import { useId, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { FORM_CLIPBOARD_LIMIT } from "./builtins";
import {
  renderTemplate,
  type BuiltinValues,
  type Field,
  type FieldValues,
  type PromptTemplate,
} from "./template";

/**
 * What each blank holds when the form opens: the value last used for it, else its default or
 * first option. A remembered choice that is no longer among the options is not offered.
 */
export function startingValues(fields: Field[], remembered: FieldValues): FieldValues {
  return new Map(
    fields.map(({ name, initial, options }) => {
      const last = remembered.get(name);
      const usable = last !== undefined && (options.length === 0 || options.includes(last));
      return [name, usable ? last : initial];
    }),
  );
}

export interface FillFormProps {
  prompt: { title: string; content: string };
  parsed: PromptTemplate;
  /** The values the fields open with, by name (see `startingValues`). */
  values: FieldValues;
  /** What the preview shows for the built-ins; a clipboard cut for the form is said to be. */
  builtins: BuiltinValues;
  /** What the result is used for: "粘贴" or "复制". */
  action: string;
  onSubmit: (values: FieldValues) => void;
  onCancel: () => void;
  /** The first field took the focus. */
  onFocused?: () => void;
}

type Control = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;

/**
 * The blanks of a prompt, one control each in order of first appearance, over a live preview of
 * the text. Enter goes to the next field and finishes from the last (Shift+Enter writes a line
 * break in a multi-line box), Ctrl+Enter finishes from anywhere, Escape cancels.
 */
export function FillForm({
  prompt,
  parsed,
  values: starting,
  builtins,
  action,
  onSubmit,
  onCancel,
  onFocused,
}: FillFormProps) {
  const [values, setValues] = useState(starting);
  const controls = useRef<(Control | null)[]>([]);
  const id = useId();
  const preview = useMemo(
    () => renderTemplate(prompt.content, parsed.content, values, builtins),
    [prompt, parsed, values, builtins],
  );

  // Before the first paint: the user types into the form the moment it shows.
  useLayoutEffect(() => {
    controls.current[0]?.focus();
    onFocused?.();
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing) {
      return;
    }
    if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
      return;
    }
    if (event.key !== "Enter" || event.altKey || event.metaKey) {
      return;
    }
    if (event.ctrlKey) {
      event.preventDefault();
      onSubmit(values);
      return;
    }
    if (event.shiftKey && event.target instanceof HTMLTextAreaElement) {
      return;
    }
    event.preventDefault();
    const at = controls.current.indexOf(event.target as Control);
    const next = controls.current[at + 1];
    if (at >= 0 && next) {
      next.focus();
    } else {
      onSubmit(values);
    }
  };

  const set = (name: string, value: string) =>
    setValues((current) => new Map(current).set(name, value));
  const controlClass =
    "w-full rounded border border-gray-300 px-2 py-1 text-sm text-gray-800 focus:border-blue-500 focus:outline-none";

  return (
    <div class="flex min-h-0 flex-1 flex-col" onKeyDown={onKeyDown}>
      <div class="min-h-0 shrink space-y-2 overflow-y-auto px-4 py-3">
        {parsed.fields.map((field, index) => {
          const controlId = `${id}-${index}`;
          const ref = (element: Control | null) => {
            controls.current[index] = element;
          };
          // The first field takes the focus, in a dialog too.
          const common = {
            id: controlId,
            ref,
            class: controlClass,
            "data-autofocus": index === 0 ? true : undefined,
          };
          const value = values.get(field.name) ?? "";
          return (
            <div key={field.name}>
              <label for={controlId} class="mb-0.5 block text-xs font-medium text-gray-600">
                {field.name}
              </label>
              {field.options.length > 0 ? (
                <select
                  {...common}
                  value={value}
                  onChange={(event) => set(field.name, event.currentTarget.value)}
                >
                  {field.options.map((option) => (
                    <option key={option} value={option}>
                      {option}
                    </option>
                  ))}
                </select>
              ) : field.multiline ? (
                <textarea
                  {...common}
                  rows={3}
                  value={value}
                  onInput={(event) => set(field.name, event.currentTarget.value)}
                />
              ) : (
                <input
                  {...common}
                  type="text"
                  value={value}
                  onInput={(event) => set(field.name, event.currentTarget.value)}
                />
              )}
            </div>
          );
        })}
      </div>
      <div class="min-h-0 flex-1 overflow-y-auto border-t border-gray-200 bg-gray-50 px-4 py-2">
        <p class="mb-1 text-xs text-gray-500">预览</p>
        {builtins.clipboardCut && (
          <p
            role="note"
            class="mb-1 rounded border border-yellow-100 bg-yellow-50 px-2 py-1 text-xs text-yellow-700"
          >
            剪贴板里的文字太长，只取用了前 {FORM_CLIPBOARD_LIMIT} 个字符
          </p>
        )}
        <pre
          aria-label="预览"
          class="whitespace-pre-wrap break-words font-sans text-sm text-gray-800"
        >
          {preview}
        </pre>
      </div>
      <p class="border-t border-gray-200 bg-gray-50 px-4 py-1.5 text-xs text-gray-500">
        Enter 下一项 · Ctrl+Enter {action} · Esc 取消
      </p>
    </div>
  );
}
