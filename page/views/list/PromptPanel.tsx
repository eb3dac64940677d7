import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { markPromptUsed } from "../../data/recent";
import { getTemplateValues, rememberTemplateValues } from "../../data/templateValues";
import type { Prompt } from "../../data/types";
import { log } from "../../log";
import { queryTerms } from "../../search/search";
import { writeText } from "../../shell";
import { forForm, readBuiltins } from "../../template/builtins";
import { FillForm, startingValues } from "../../template/FillForm";
import {
  parsePrompt,
  renderPrompt,
  renderTemplate,
  type BuiltinValues,
  type FieldValues,
  type PromptTemplate,
} from "../../template/template";
import { CloseButton, DialogFrame } from "../dialogs/DialogFrame";
import { Header, type ViewMode } from "./Header";
import type { PromptItemActions } from "./PromptCard";
import { movedFocus } from "./listKeys";
import { GRID_ROW_STEP, PromptGrid, useColumnCount } from "./PromptGrid";
import { PromptMenu } from "./PromptMenu";
import type { PromptOrder } from "./promptOrder";
import { PromptTable, ROW_HEIGHT } from "./PromptTable";

export interface PromptPanelProps {
  title: string;
  prompts: Prompt[];
  isLoading: boolean;
  /** A filter or a search narrows the list: an empty one then means no match, not no prompts. */
  isFiltered: boolean;
  onFavoriteToggle: (id: string) => void;
  onEdit: (prompt: Prompt) => void;
  onDelete: (id: string) => void;
  /** A copy was recorded as a use of the prompt at `dateUsed`. */
  onUsed: (id: string, dateUsed: string) => void;
  searchTerm: string;
  onSearchChange: (text: string) => void;
  order: PromptOrder;
  onOrderChange: (order: PromptOrder) => void;
}

function Loading() {
  return (
    <div class="flex h-full items-center justify-center">
      <div class="h-8 w-8 animate-spin rounded-full border-b-2 border-primary-500" />
      <span class="ml-2 text-gray-600">加载中...</span>
    </div>
  );
}

function EmptyState() {
  return (
    <div class="flex h-full flex-col items-center justify-center text-gray-500">
      <svg
        width="48"
        height="48"
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        stroke-width="1"
        stroke-linecap="round"
        stroke-linejoin="round"
        class="mb-3"
        aria-hidden="true"
      >
        <path d="M21 11.5a8.38 8.38 0 0 1-.9 3.8 8.5 8.5 0 0 1-7.6 4.7 8.38 8.38 0 0 1-3.8-.9L3 21l1.9-5.7a8.38 8.38 0 0 1-.9-3.8 8.5 8.5 0 0 1 4.7-7.6 8.38 8.38 0 0 1 3.8-.9h.5a8.48 8.48 0 0 1 8 8v.5z" />
      </svg>
      <p class="text-lg">没有提示词</p>
      <p class="mt-1 text-sm">点击右下角的按钮添加一个提示词</p>
    </div>
  );
}

function NoMatch({ searchTerm, onClear }: { searchTerm: string; onClear: () => void }) {
  return (
    <div class="flex h-full flex-col items-center justify-center text-gray-500">
      <p class="text-lg">没有找到匹配的提示词</p>
      {searchTerm.trim() !== "" && (
        <button
          type="button"
          class="mt-3 rounded-lg border border-gray-300 bg-white px-4 py-2 text-sm text-gray-700 transition-colors hover:bg-gray-50"
          onClick={onClear}
        >
          清除搜索
        </button>
      )}
    </div>
  );
}

// How long the copy notice stays, in milliseconds.
const COPIED_NOTICE = 1500;

/** The page's own clipboard, which takes a text only within a click's or a key's user gesture. */
const pageClipboard = (text: string) => navigator.clipboard.writeText(text);

/**
 * Copies the prompt's text as rendered; true once it is on the clipboard. The use is recorded
 * after, and reported through `onUsed` once stored.
 */
async function copyPrompt(
  id: string,
  text: string,
  write: (text: string) => Promise<void>,
  onUsed: (id: string, dateUsed: string) => void,
): Promise<boolean> {
  try {
    await write(text);
  } catch (error) {
    log.error("复制失败:", error);
    return false;
  }
  log.info("提示词已复制到剪贴板");
  markPromptUsed(id).then(
    (dateUsed) => dateUsed !== null && onUsed(id, dateUsed),
    (error: unknown) => log.error("更新提示词 " + id + " 的 last_used_at 失败:", error),
  );
  return true;
}

/** A prompt with blanks being filled in before it is copied. */
interface Filling {
  prompt: Prompt;
  parsed: PromptTemplate;
  values: FieldValues;
  builtins: BuiltinValues;
}

/** The right pane: the header over the loading state, the empty state, the cards or the table. */
export function PromptPanel({
  title,
  prompts,
  isLoading,
  isFiltered,
  onFavoriteToggle,
  onEdit,
  onDelete,
  onUsed,
  searchTerm,
  onSearchChange,
  order,
  onOrderChange,
}: PromptPanelProps) {
  const [viewMode, setViewMode] = useState<ViewMode>("grid");
  const contentArea = useRef<HTMLDivElement>(null);
  // Counts copies, so that a second copy while the notice shows keeps it for its full time.
  const [copies, setCopies] = useState(0);
  const [copiedShown, setCopiedShown] = useState(false);
  useEffect(() => {
    if (copies === 0) {
      return;
    }
    setCopiedShown(true);
    const timer = setTimeout(() => setCopiedShown(false), COPIED_NOTICE);
    return () => clearTimeout(timer);
  }, [copies]);

  // Cards and rows are drawn again only when their prompt changes, so what they report through
  // stays the same functions, which call whatever the latest props hold.
  const latest = useRef({ onFavoriteToggle, onEdit, onDelete, onUsed });
  latest.current = { onFavoriteToggle, onEdit, onDelete, onUsed };
  const [filling, setFilling] = useState<Filling | null>(null);
  const copy = (id: string, text: string, write: (text: string) => Promise<void>) =>
    void copyPrompt(id, text, write, (used, dateUsed) =>
      latest.current.onUsed(used, dateUsed),
    ).then((copied) => copied && setCopies((count) => count + 1));
  const fill = async (prompt: Prompt, parsed: PromptTemplate) => {
    let remembered: FieldValues = new Map();
    try {
      remembered = await getTemplateValues(prompt.id);
    } catch (error) {
      log.error("读取上次填写的内容失败:", error);
    }
    const builtins = forForm(await readBuiltins(parsed));
    setFilling({ prompt, parsed, values: startingValues(parsed.fields, remembered), builtins });
  };
  const finishFilling = (values: FieldValues) => {
    if (!filling) {
      return;
    }
    const { prompt, parsed, builtins } = filling;
    setFilling(null);
    const { content } = renderPrompt(prompt, parsed, values, { ...builtins, now: new Date() });
    copy(prompt.id, content, pageClipboard);
    rememberTemplateValues(prompt.id, values).catch((error: unknown) =>
      log.error("保存填写的内容失败:", error),
    );
  };
  const actions = useMemo<PromptItemActions>(
    () => ({
      onFavoriteToggle: (id) => latest.current.onFavoriteToggle(id),
      onCopy: (prompt) => {
        const parsed = parsePrompt(prompt);
        if (parsed.fields.length > 0) {
          void fill(prompt, parsed);
        } else if (parsed.builtins.has("clipboard")) {
          // The clipboard is read first, after which the click's gesture is spent: the host
          // writes the text.
          void readBuiltins(parsed).then((builtins) =>
            copy(prompt.id, renderPrompt(prompt, parsed, new Map(), builtins).content, writeText),
          );
        } else {
          const builtins = { clipboard: null, clipboardCut: false, now: new Date() };
          copy(prompt.id, renderPrompt(prompt, parsed, new Map(), builtins).content, pageClipboard);
        }
      },
      onEdit: (prompt) => latest.current.onEdit(prompt),
      onDelete: (id) => latest.current.onDelete(id),
    }),
    [],
  );

  // The keyboard's place in the list, by prompt, so that it stays on its prompt when the list
  // changes around it; and the menu of one prompt, where it opens.
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const focusedIndex = prompts.findIndex((prompt) => prompt.id === focusedId);
  const [menu, setMenu] = useState<{ prompt: Prompt; x: number; y: number } | null>(null);
  const revealer = useRef<((index: number) => void) | null>(null);
  const gridColumns = useColumnCount();
  const columns = viewMode === "grid" ? gridColumns : 1;

  const itemOf = (target: EventTarget | null) => {
    const id = (target as Element | null)?.closest?.<HTMLElement>("[data-prompt-id]")?.dataset
      .promptId;
    return prompts.find((prompt) => prompt.id === id);
  };
  const openMenuAtFocus = () => {
    const prompt = prompts[focusedIndex];
    const element = contentArea.current?.querySelector(`[aria-current="true"]`);
    if (prompt && element) {
      const { left, top } = element.getBoundingClientRect();
      setMenu({ prompt, x: left + 16, y: top + 16 });
    }
  };
  const onListKeyDown = (event: KeyboardEvent) => {
    const area = contentArea.current!;
    // A button of a card that took the focus from a click acts on Enter and Space itself.
    if (event.target !== area && (event.key === "Enter" || event.key === " ")) {
      return;
    }
    const pageRows = Math.floor(
      area.clientHeight / (viewMode === "grid" ? GRID_ROW_STEP : ROW_HEIGHT),
    );
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
    const moved = plain
      ? movedFocus(event.key, focusedIndex, { count: prompts.length, columns, pageRows })
      : null;
    if (moved !== null) {
      event.preventDefault();
      setFocusedId(prompts[moved]!.id);
      revealer.current?.(moved);
      area.focus();
      return;
    }
    const prompt = prompts[focusedIndex];
    if (!prompt) {
      return;
    }
    const key = event.key.toLowerCase();
    let act: (() => void) | null = null;
    if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      act = openMenuAtFocus;
    } else if (event.ctrlKey && !event.altKey && key === "d") {
      act = () => actions.onFavoriteToggle(prompt.id);
    } else if (plain && !event.shiftKey) {
      act =
        event.key === "Enter"
          ? () => actions.onCopy(prompt)
          : key === "e" || event.key === "F2"
            ? () => actions.onEdit(prompt)
            : event.key === "Delete"
              ? () => actions.onDelete(prompt.id)
              : null;
    }
    if (act) {
      event.preventDefault();
      act();
    }
  };

  const terms = useMemo(() => queryTerms(searchTerm), [searchTerm]);
  // The title names the filter and the search, so a new title is a new view of the library.
  const list = {
    prompts,
    view: title,
    scrollArea: contentArea,
    terms,
    focusedIndex,
    revealer,
    ...actions,
  };
  return (
    <main class="flex h-full min-w-0 flex-1 flex-col overflow-hidden">
      <Header
        title={title}
        viewMode={viewMode}
        onViewModeChange={setViewMode}
        searchTerm={searchTerm}
        onSearchChange={onSearchChange}
        order={order}
        onOrderChange={onOrderChange}
      />
      {terms.length > 0 && !isLoading && prompts.length > 0 && (
        <p role="status" class="shrink-0 bg-gray-50 px-6 pt-3 text-sm text-gray-500">
          找到 {prompts.length} 个提示词
        </p>
      )}
      {/* One stop of the Tab key: the arrows, Home, End, Page Up and Page Down move the
          keyboard's place through the prompts, whose own buttons the keys and the menu stand
          for. It takes the focus back from a dialog whose opener is gone. */}
      <div
        ref={contentArea}
        tabIndex={0}
        data-focus-home
        aria-label="提示词列表"
        class="scrollbar-none group flex-1 overflow-y-auto bg-gray-50 focus:outline-none"
        onKeyDown={onListKeyDown}
        onMouseDown={(event) => {
          const prompt = itemOf(event.target);
          if (prompt) {
            setFocusedId(prompt.id);
          }
        }}
        onFocus={(event) => {
          // Tabbing in lands on the first prompt when the keyboard has no place in the list.
          // A click on a card has named its prompt just before.
          const first = prompts[0];
          if (event.target === event.currentTarget && first) {
            setFocusedId((id) => (prompts.some((prompt) => prompt.id === id) ? id : first.id));
          }
        }}
        onContextMenu={(event) => {
          const prompt = itemOf(event.target);
          if (prompt) {
            setFocusedId(prompt.id);
            contentArea.current!.focus();
            setMenu({ prompt, x: event.clientX, y: event.clientY });
          } else if (event.target === event.currentTarget) {
            // The menu key, where the web view turns it into this event.
            openMenuAtFocus();
          }
        }}
      >
        {isLoading ? (
          <Loading />
        ) : prompts.length === 0 ? (
          isFiltered ? (
            <NoMatch searchTerm={searchTerm} onClear={() => onSearchChange("")} />
          ) : (
            <EmptyState />
          )
        ) : viewMode === "grid" ? (
          <PromptGrid {...list} />
        ) : (
          <PromptTable {...list} />
        )}
      </div>
      {menu && <PromptMenu {...menu} {...actions} onClose={() => setMenu(null)} />}
      {filling && (
        <DialogFrame
          title={renderTemplate(
            filling.prompt.title,
            filling.parsed.title,
            filling.values,
            filling.builtins,
          )}
          look="wide"
          closeButton={<CloseButton onClose={() => setFilling(null)} />}
          onEscape={() => setFilling(null)}
        >
          <FillForm
            prompt={filling.prompt}
            parsed={filling.parsed}
            values={filling.values}
            builtins={filling.builtins}
            action="复制"
            onSubmit={finishFilling}
            onCancel={() => setFilling(null)}
          />
        </DialogFrame>
      )}
      {copiedShown && (
        <div
          role="status"
          class="pointer-events-none fixed bottom-10 left-1/2 z-40 -translate-x-1/2 rounded-lg bg-gray-800 px-4 py-2 text-sm text-white shadow-lg"
        >
          已复制
        </div>
      )}
    </main>
  );
}
