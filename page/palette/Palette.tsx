import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { getPaletteEntries, getPaletteEntry, type PaletteEntry } from "../data/palette";
import { insertPrompt } from "../data/recent";
import { getTemplateValues, rememberTemplateValues } from "../data/templateValues";
import { log } from "../log";
import { invoke, listen } from "../shell";
import { forForm, readBuiltins } from "../template/builtins";
import { FillForm, startingValues } from "../template/FillForm";
import {
  parsePrompt,
  renderPrompt,
  renderTemplate,
  type BuiltinValues,
  type FieldValues,
  type PromptTemplate,
} from "../template/template";
import { useVirtualizer } from "../views/list/useVirtualizer";
import { Marked } from "../search/Marked";
import { bodySnippet, createSearch, prepareLater, queryTerms } from "../search/search";
import { useReadings } from "../search/useReadings";

// Every row is this tall; rows are not measured.
const ROW_HEIGHT = 56;
// Rows drawn beyond each edge of the list's view.
const OVERSCAN = 3;
// Tags shown on a row before the rest are summed up as "+N", so the title keeps its room.
const SHOWN_TAGS = 3;

const search = createSearch<PaletteEntry>((entry) => entry);

const sameTags = (a: string[], b: string[]) =>
  a.length === b.length && a.every((tag, i) => tag === b[i]);

// The entries read again at each opening: those unchanged are kept as they were, with their
// index, so only new and edited prompts are indexed again.
function keepUnchanged(previous: PaletteEntry[], next: PaletteEntry[]): PaletteEntry[] {
  const byId = new Map(previous.map((entry) => [entry.id, entry]));
  return next.map((entry) => {
    const old = byId.get(entry.id);
    return old &&
      old.title === entry.title &&
      old.content === entry.content &&
      sameTags(old.tags, entry.tags)
      ? old
      : entry;
  });
}

/**
 * Marks, for the palette benchmark (performance.getEntriesByName), the first frame painted with
 * the window focused and the search field holding the focus. Gives up after a second of frames.
 */
function markWhenFocused(input: { current: HTMLInputElement | null }, framesLeft = 60) {
  requestAnimationFrame(() => {
    if (document.hasFocus() && document.activeElement === input.current) {
      setTimeout(() => performance.mark("quillory:palette-focused"));
    } else if (framesLeft > 0) {
      markWhenFocused(input, framesLeft - 1);
    }
  });
}

/**
 * Marks, for the palette benchmark, the first frame painted with the window focused and the fill-in
 * form's first field holding the focus.
 */
function markFormFocused(framesLeft = 60) {
  requestAnimationFrame(() => {
    const active = document.activeElement;
    if (document.hasFocus() && active?.closest("[data-fill-form]")) {
      setTimeout(() => performance.mark("quillory:form-focused"));
    } else if (framesLeft > 0) {
      markFormFocused(framesLeft - 1);
    }
  });
}

/** Resolves once the window has the keyboard focus, or after a second without it. */
function whenFocused(): Promise<void> {
  return new Promise((resolve) => {
    if (document.hasFocus()) {
      resolve();
      return;
    }
    const done = () => {
      window.removeEventListener("focus", done);
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(done, 1000);
    window.addEventListener("focus", done);
  });
}

/** A prompt with blanks being filled in before it is pasted. */
interface Filling {
  entry: PaletteEntry;
  parsed: PromptTemplate;
  values: FieldValues;
  builtins: BuiltinValues;
}

/** Closes the palette; the window the user came from gets the focus back. */
function close() {
  invoke<null>("hide_palette", { giveBack: true }).catch((reason) =>
    log.error("关闭快速粘贴失败:", reason),
  );
}

/**
 * The quick-paste palette: a search field over the whole library and the prompts it finds, best
 * first; the prompt chosen is pasted where the user was typing.
 */
export function Palette() {
  const [entries, setEntries] = useState<PaletteEntry[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const [filling, setFilling] = useState<Filling | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // Where the pointer was last seen over the list. WebKit reports a move when a row appears under
  // a resting pointer (the window opening, the list scrolling); only a new position is the user's.
  const pointer = useRef<{ x: number; y: number } | null>(null);

  useEffect(() => prepareLater(search, entries), [entries]);
  const terms = useMemo(() => queryTerms(query), [query]);
  // Answered again when the pinyin readings come.
  const withReadings = useReadings();
  const ranked = useMemo(() => search.rank(entries, query), [entries, query, withReadings]);
  // Each query is a new view, shown from its best match at the top.
  const virtualizer = useVirtualizer(
    {
      count: ranked.length,
      getScrollElement: () => list.current,
      estimateSize: () => ROW_HEIGHT,
      overscan: OVERSCAN,
      restingOverscan: OVERSCAN,
    },
    query,
  );

  const load = async () => {
    try {
      const read = await getPaletteEntries();
      setEntries((previous) => keepUnchanged(previous, read));
      setLoaded(true);
    } catch (reason) {
      log.error("加载提示词失败:", reason);
    }
  };

  // Back to the empty field and the top of the list, ready for the next opening.
  const reset = () => {
    pointer.current = null;
    setFilling(null);
    setQuery("");
    setSelected(0);
    virtualizer.scrollToOffset(0);
  };

  useEffect(() => {
    void load();
    // The library may have changed in the main window since the last opening: read it again
    // once the palette shows, which it does at once with the list it has.
    // With a prompt's id, the tray chose that prompt and its blanks are to be filled in here.
    const opened = listen<string | null>("palette-opened", ({ payload }) => {
      if (typeof payload === "string") {
        void fillFromTray(payload);
        return;
      }
      input.current?.focus();
      markWhenFocused(input);
      void load();
    });
    // Hidden by the host when the user goes elsewhere.
    window.addEventListener("blur", reset);
    return () => {
      window.removeEventListener("blur", reset);
      void opened.then((unlisten) => unlisten());
    };
  }, []);

  // The selected row stays in view as the arrows move it.
  const select = (index: number) => {
    const next = Math.max(0, Math.min(ranked.length - 1, index));
    setSelected(next);
    virtualizer.scrollToIndex(next);
  };

  const rowsInView = () => Math.floor((list.current?.clientHeight ?? 0) / ROW_HEIGHT);

  const paste = async (
    entry: PaletteEntry,
    parsed: PromptTemplate,
    values: FieldValues,
    builtins: BuiltinValues,
  ) => {
    reset();
    // Chosen ones come first next time, before the list is read again.
    setEntries((all) => [entry, ...all.filter((other) => other.id !== entry.id)]);
    const rendered = renderPrompt(entry, parsed, values, { ...builtins, now: new Date() });
    try {
      // Copied while the palette has the focus; the focus must be back where the user was before
      // the paste keystroke goes out.
      await insertPrompt({ id: entry.id, ...rendered }, () =>
        invoke<null>("hide_palette", { giveBack: true }),
      );
      await rememberTemplateValues(entry.id, values);
    } catch (reason) {
      log.error("粘贴提示词内容时出错:", reason);
    }
  };

  // A prompt with blanks opens the form; any other is pasted at once.
  const choose = async (entry: PaletteEntry | undefined) => {
    if (!entry) {
      return;
    }
    const parsed = parsePrompt(entry);
    const builtins = await readBuiltins(parsed);
    if (parsed.fields.length === 0) {
      await paste(entry, parsed, new Map(), builtins);
      return;
    }
    let remembered: FieldValues = new Map();
    try {
      remembered = await getTemplateValues(entry.id);
    } catch (reason) {
      log.error("读取上次填写的内容失败:", reason);
    }
    setFilling({
      entry,
      parsed,
      values: startingValues(parsed.fields, remembered),
      builtins: forForm(builtins),
    });
  };

  // The prompt as stored now: it may have been edited since the palette last read the library.
  // It is copied once the palette has the focus, as the desktop may take a copy only then.
  const fillFromTray = async (id: string) => {
    try {
      const [entry] = await Promise.all([getPaletteEntry(id), whenFocused()]);
      if (!entry) {
        log.error("找不到ID为" + id + "的提示词");
        close();
        return;
      }
      await choose(entry);
    } catch (reason) {
      log.error("加载提示词失败:", reason);
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing) {
      return;
    }
    switch (event.key) {
      case "ArrowDown":
        select(selected + 1);
        break;
      case "ArrowUp":
        select(selected - 1);
        break;
      case "PageDown":
        select(selected + rowsInView());
        break;
      case "PageUp":
        select(selected - rowsInView());
        break;
      case "Enter":
        void choose(ranked[selected]);
        break;
      case "Escape":
        reset();
        close();
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  const rows = virtualizer.getVirtualItems().map(({ index, start }) => {
    const entry = ranked[index]!;
    const isSelected = index === selected;
    return (
      <li
        key={entry.id}
        id={`palette-row-${index}`}
        role="option"
        aria-selected={isSelected}
        data-prompt-id={entry.id}
        class={`absolute inset-x-0 flex cursor-pointer flex-col justify-center px-4 ${
          isSelected ? "bg-blue-50" : "hover:bg-gray-50"
        }`}
        style={{ top: `${start}px`, height: `${ROW_HEIGHT}px` }}
        onMouseMove={(event) => {
          const last = pointer.current;
          pointer.current = { x: event.screenX, y: event.screenY };
          if (last && (last.x !== event.screenX || last.y !== event.screenY)) {
            setSelected(index);
          }
        }}
        onClick={() => void choose(entry)}
      >
        <div class="flex min-w-0 items-baseline gap-2 overflow-hidden">
          <span data-title class="min-w-[40%] truncate text-sm font-medium text-gray-800">
            <Marked text={entry.title} terms={terms} />
          </span>
          {entry.tags.slice(0, SHOWN_TAGS).map((tag) => (
            <span
              key={tag}
              class="min-w-0 truncate rounded bg-gray-100 px-1.5 text-xs text-gray-500"
            >
              <Marked text={tag} terms={terms} />
            </span>
          ))}
          {entry.tags.length > SHOWN_TAGS && (
            <span class="shrink-0 text-xs text-gray-500" title={entry.tags.join("、")}>
              +{entry.tags.length - SHOWN_TAGS}
            </span>
          )}
        </div>
        <p class="truncate text-xs text-gray-500">
          <Marked text={bodySnippet(entry.content, terms)} terms={terms} isBody />
        </p>
      </li>
    );
  });

  let notice: string | null = null;
  if (loaded && entries.length === 0) {
    notice = "还没有提示词，请先在主窗口中添加";
  } else if (loaded && ranked.length === 0) {
    notice = "没有匹配的提示词";
  }

  if (filling) {
    const { entry, parsed } = filling;
    return (
      <div
        data-fill-form
        class="flex h-screen flex-col overflow-hidden rounded-lg border border-gray-300 bg-white"
      >
        <h1 class="truncate border-b border-gray-200 px-4 py-2 text-sm font-medium text-gray-800">
          {renderTemplate(entry.title, parsed.title, filling.values, filling.builtins)}
        </h1>
        <FillForm
          prompt={entry}
          parsed={parsed}
          values={filling.values}
          builtins={filling.builtins}
          action="粘贴"
          onSubmit={(values) => void paste(entry, parsed, values, filling.builtins)}
          onCancel={() => {
            reset();
            close();
          }}
          onFocused={markFormFocused}
        />
      </div>
    );
  }

  return (
    <div class="flex h-screen flex-col overflow-hidden rounded-lg border border-gray-300 bg-white">
      <input
        ref={input}
        type="text"
        autoFocus
        value={query}
        placeholder="搜索提示词…"
        aria-label="搜索提示词"
        role="combobox"
        aria-expanded="true"
        aria-controls="palette-list"
        aria-activedescendant={ranked.length > 0 ? `palette-row-${selected}` : undefined}
        class="w-full border-b border-gray-200 px-4 py-3 text-base text-gray-800 outline-none"
        onInput={(event) => {
          setQuery(event.currentTarget.value);
          setSelected(0);
        }}
        onKeyDown={onKeyDown}
      />
      <div ref={list} class="relative min-h-0 flex-1 overflow-y-auto overflow-x-hidden">
        {notice !== null ? (
          <p class="px-4 py-6 text-center text-sm text-gray-500">{notice}</p>
        ) : (
          <ul
            id="palette-list"
            role="listbox"
            aria-label="提示词"
            class="relative"
            style={{ height: `${virtualizer.getTotalSize()}px` }}
          >
            {rows}
          </ul>
        )}
      </div>
      <p class="border-t border-gray-200 bg-gray-50 px-4 py-1.5 text-xs text-gray-500">
        ↑↓ 选择 · Enter 粘贴 · Esc 关闭
      </p>
    </div>
  );
}
