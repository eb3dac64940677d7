import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { markPromptUsed } from "../../data/recent";
import { getTemplateValues, rememberTemplateValues } from "../../data/templateValues";
import { readText, writeText as hostWriteText } from "../../shell";
import { FORM_CLIPBOARD_LIMIT } from "../../template/builtins";
import type { Prompt } from "../../data/types";
import { CARD_HEIGHT } from "./PromptCard";
import { PromptPanel, type PromptPanelProps } from "./PromptPanel";
import { chipText } from "../controls/chipColors";
import { ROW_HEIGHT } from "./PromptTable";
import { formatFullTime, formatRelativeTime } from "./relativeTime";

vi.mock("../../data/recent", () => ({ markPromptUsed: vi.fn() }));
vi.mock("../../shell", () => ({
  readText: vi.fn(async () => "旧文字"),
  writeText: vi.fn(async () => {}),
}));
vi.mock("../../data/templateValues", () => ({
  getTemplateValues: vi.fn(async () => new Map()),
  rememberTemplateValues: vi.fn(async () => {}),
}));
// Called once each time a card or a row is drawn, which tells how many were drawn.
vi.mock("./relativeTime", async (original) => {
  const actual = await original<typeof import("./relativeTime")>();
  return { ...actual, formatRelativeTime: vi.fn(actual.formatRelativeTime) };
});

const blue = { id: "t-blue", name: "蓝色", color: "#3B82F6" };
const black = { id: "t-black", name: "Black", color: "#000000" };
const prompts: Prompt[] = [
  {
    id: "p-1",
    title: "Favourite",
    content: "first line\nsecond line",
    isFavorite: true,
    dateCreated: "2024-01-01T00:00:00.000Z",
    dateModified: new Date(Date.now() - 5 * 60 * 1000).toISOString(),
    tags: [blue, black],
  },
  {
    id: "p-2",
    title: "Plain",
    content: "plain content",
    isFavorite: false,
    dateCreated: "2024-01-01T00:00:00.000Z",
    dateModified: "2023-12-31T12:00:00.000Z",
    tags: [],
  },
];

function props(overrides: Partial<PromptPanelProps> = {}): PromptPanelProps {
  return {
    title: "所有提示词",
    prompts,
    isLoading: false,
    isFiltered: false,
    onFavoriteToggle: vi.fn(),
    onEdit: vi.fn(),
    onDelete: vi.fn(),
    onUsed: vi.fn(),
    searchTerm: "",
    onSearchChange: vi.fn(),
    order: "modified",
    onOrderChange: vi.fn(),
    ...overrides,
  };
}

const content = () => screen.getByRole("main").lastElementChild as HTMLElement;

let writeText: Mock<(text: string) => Promise<void>>;
beforeEach(() => {
  writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
});
afterEach(() => {
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

describe("PromptPanel", () => {
  it.each<[string, Partial<PromptPanelProps>, string]>([
    ["the spinner while loading", { isLoading: true }, "加载中..."],
    ["the spinner over an old list", { isLoading: true, prompts }, "加载中..."],
    ["the empty state", { prompts: [] }, "没有提示词点击右下角的按钮添加一个提示词"],
  ])("shows %s instead of the prompts", (_case, overrides, text) => {
    render(<PromptPanel {...props(overrides)} />);
    expect(content().textContent).toBe(text);
    expect(screen.queryByText("Favourite")).toBeNull();
  });

  it("shows cards with tags, dates and the favourite star, and reports each action", () => {
    const given = props();
    render(<PromptPanel {...given} />);
    const cards = screen.getAllByRole("article");
    expect(cards).toHaveLength(2);
    const first = within(cards[0]!);

    const chip = first.getByTitle("蓝色");
    expect(chip.style.backgroundColor).toBe("#3B82F615");
    expect(chip.style.getPropertyValue("--chip-text")).toBe(chipText("#3B82F6", "light"));
    expect(chip.style.getPropertyValue("--chip-text-dark")).toBe(chipText("#3B82F6", "dark"));
    expect(first.getByTitle("Black").style.backgroundColor).toBe("#00000015");
    const date = first.getByText("修改于 5 分钟前");
    expect(date.getAttribute("title")).toBe(formatFullTime(prompts[0]!.dateModified));
    expect(within(cards[1]!).getByText(/^修改于 2023年12月31日$/)).toBeTruthy();
    const star = (card: HTMLElement, name: string) =>
      within(card).getByRole("button", { name }).querySelector(".mask-icon")!.classList;
    expect(star(cards[0]!, "取消收藏")).toContain("mask-icon-star-filled");
    expect(star(cards[1]!, "收藏")).toContain("mask-icon-star");
    expect(star(cards[1]!, "收藏")).not.toContain("mask-icon-star-filled");

    fireEvent.click(first.getByRole("button", { name: "取消收藏" }));
    fireEvent.click(first.getByTitle("编辑提示词"));
    fireEvent.click(first.getByTitle("删除提示词"));
    expect(given.onFavoriteToggle).toHaveBeenCalledWith("p-1");
    expect(given.onEdit).toHaveBeenCalledWith(prompts[0]);
    expect(given.onDelete).toHaveBeenCalledWith("p-1");
  });

  it.each([
    [1280, ["提示词", "标签", "修改日期", "收藏", "操作"]],
    // Narrower: tags, date and favourite fold into the title cell.
    [1099, ["提示词", "操作"]],
  ])(
    "switches to the table and back at %ipx, with the same prompts and actions",
    (width, heads) => {
      vi.stubGlobal("matchMedia", (query: string) => ({
        matches: width >= Number(/min-width: (\d+)px/.exec(query)![1]),
        addEventListener: () => {},
        removeEventListener: () => {},
      }));
      const given = props({ title: '标签: 蓝色 (搜索: "x")', searchTerm: "x" });
      render(<PromptPanel {...given} />);
      const grid = screen.getByRole("button", { name: "网格视图" });
      const list = screen.getByRole("button", { name: "列表视图" });
      expect(grid.getAttribute("aria-pressed")).toBe("true");

      fireEvent.click(list);
      expect(list.getAttribute("aria-pressed")).toBe("true");
      expect(screen.queryAllByRole("article")).toEqual([]);
      expect(screen.getAllByRole("columnheader").map((cell) => cell.textContent)).toEqual(heads);
      const row = within(screen.getAllByRole("row")[1]!);
      expect(row.getByRole("button", { name: "取消收藏" })).toBeTruthy();
      expect(row.getByText("5 分钟前").getAttribute("title")).toBe(
        formatFullTime(prompts[0]!.dateModified),
      );
      expect(row.getByTitle("蓝色").style.backgroundColor).toBe("#3B82F615");
      fireEvent.click(row.getByTitle("编辑提示词"));
      expect(given.onEdit).toHaveBeenCalledWith(prompts[0]);
      expect(screen.getByRole("heading", { name: '标签: 蓝色 (搜索: "x")' })).toBeTruthy();
      expect((screen.getByPlaceholderText("在当前视图中搜索...") as HTMLInputElement).value).toBe(
        "x",
      );

      fireEvent.click(grid);
      expect(screen.getAllByRole("article")).toHaveLength(2);
      vi.unstubAllGlobals();
    },
  );

  it("shows a row's first tag and counts the rest once more than two would need the room", () => {
    const tags = ["甲", "乙", "丙", "丁"].map((name, i) => ({
      id: `t-${i}`,
      name,
      color: "#3B82F6",
    }));
    render(
      <PromptPanel
        {...props({
          prompts: [
            { ...prompts[0]!, tags: tags.slice(0, 2) },
            { ...prompts[1]!, tags },
          ],
        })}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "列表视图" }));
    const [two, four] = screen.getAllByRole("row").slice(1);
    expect(within(two!).queryAllByTitle(/^[甲乙]$/)).toHaveLength(2);
    expect(within(two!).queryByText(/^\+/)).toBeNull();
    expect(within(four!).getByTitle("甲")).toBeTruthy();
    expect(within(four!).getByText("+3").getAttribute("title")).toBe("乙、丙、丁");
  });

  it("reports every change of the search text at once", () => {
    const given = props();
    render(<PromptPanel {...given} />);
    const field = screen.getByPlaceholderText("在当前视图中搜索...");
    fireEvent.input(field, { target: { value: "a" } });
    fireEvent.input(field, { target: { value: "ab " } });
    expect(vi.mocked(given.onSearchChange).mock.calls).toEqual([["a"], ["ab "]]);
  });

  it("while a search is set: counts what it found, marks it in cards and rows, Escape clears it", () => {
    const given = props({ prompts: [prompts[0]!], searchTerm: "LINE favourite", isFiltered: true });
    render(<PromptPanel {...given} />);
    expect(screen.getByRole("status").textContent).toBe("找到 1 个提示词");
    const marks = () => Array.from(document.querySelectorAll("mark"), (mark) => mark.textContent);
    expect(marks()).toEqual(["Favourite", "line", "line"]);
    fireEvent.click(screen.getByLabelText("列表视图"));
    expect(marks()).toEqual(["Favourite", "line", "line"]);
    fireEvent.keyDown(screen.getByPlaceholderText("在当前视图中搜索..."), { key: "Escape" });
    expect(given.onSearchChange).toHaveBeenCalledWith("");
  });

  it("copies the content through the page's clipboard, then records the use and reports it", async () => {
    vi.mocked(markPromptUsed).mockResolvedValue("2026-01-02 03:04:05");
    const given = props();
    render(<PromptPanel {...given} />);
    fireEvent.click(within(screen.getAllByRole("article")[0]!).getByTitle("复制提示词"));

    await waitFor(() => expect(given.onUsed).toHaveBeenCalledWith("p-1", "2026-01-02 03:04:05"));
    expect(writeText).toHaveBeenCalledWith("first line\nsecond line");
    expect(writeText.mock.invocationCallOrder[0]).toBeLessThan(
      vi.mocked(markPromptUsed).mock.invocationCallOrder[0]!,
    );
    expect(screen.getByRole("status").textContent).toBe("已复制");
  });

  it("shows the copy done when recording the use then fails", async () => {
    vi.mocked(markPromptUsed).mockRejectedValue("数据库连接失败，请重启应用");
    render(<PromptPanel {...props()} />);
    fireEvent.click(within(screen.getAllByRole("article")[1]!).getByTitle("复制提示词"));

    await waitFor(() => expect(markPromptUsed).toHaveBeenCalledWith("p-2"));
    // The refusal is taken in, not left unhandled; the copy stands.
    await new Promise((settle) => setTimeout(settle));
    expect(writeText).toHaveBeenCalledWith("plain content");
    expect(screen.getByRole("status").textContent).toBe("已复制");
  });

  it("records no use when the clipboard refuses the text", async () => {
    const refusal = new DOMException("denied", "NotAllowedError");
    writeText.mockRejectedValue(refusal);
    render(<PromptPanel {...props()} />);
    fireEvent.click(within(screen.getAllByRole("article")[0]!).getByTitle("复制提示词"));

    await waitFor(() => expect(writeText).toHaveBeenCalledTimes(1));
    await new Promise((settle) => setTimeout(settle));
    expect(markPromptUsed).not.toHaveBeenCalled();
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("PromptPanel with a prompt with blanks", () => {
  const templated: Prompt = {
    ...prompts[1]!,
    id: "p-t",
    title: "翻译",
    content: "把下文译成{{语言:英文}}，语气{{语气|正式|随意}}",
  };
  const copyButton = () => within(screen.getAllByRole("article")[0]!).getByTitle("复制提示词");

  it("asks in a dialog, prefilled with the last values; Enter and Ctrl+Enter copy the filled text", async () => {
    vi.mocked(getTemplateValues).mockResolvedValue(new Map([["语言", "日文"]]));
    vi.mocked(markPromptUsed).mockResolvedValue("2026-01-02 03:04:05");
    const given = props({ prompts: [templated] });
    render(<PromptPanel {...given} />);
    fireEvent.click(copyButton());

    const dialog = await screen.findByRole("dialog");
    const language = within(dialog).getByLabelText("语言") as HTMLInputElement;
    expect(language.value).toBe("日文");
    expect(document.activeElement).toBe(language);
    expect(within(dialog).getByLabelText("预览").textContent).toBe("把下文译成日文，语气正式");
    fireEvent.keyDown(language, { key: "Enter" });
    expect(writeText).not.toHaveBeenCalled();
    fireEvent.change(within(dialog).getByLabelText("语气"), { target: { value: "随意" } });
    fireEvent.keyDown(within(dialog).getByLabelText("语气"), { key: "Enter" });

    expect(writeText).toHaveBeenCalledWith("把下文译成日文，语气随意");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(rememberTemplateValues).toHaveBeenCalledWith(
      "p-t",
      new Map([
        ["语言", "日文"],
        ["语气", "随意"],
      ]),
    );
    await waitFor(() => expect(given.onUsed).toHaveBeenCalledWith("p-t", "2026-01-02 03:04:05"));

    fireEvent.click(copyButton());
    fireEvent.keyDown(await screen.findByLabelText("语言"), { key: "Enter", ctrlKey: true });
    expect(writeText).toHaveBeenLastCalledWith("把下文译成日文，语气正式");
  });

  it("fills the clipboard built-in without asking; the host writes the text, the click's gesture being spent", async () => {
    vi.mocked(markPromptUsed).mockResolvedValue("2026-01-02 03:04:05");
    const given = props({ prompts: [{ ...templated, content: "总结：{{剪贴板}}{{光标}}" }] });
    render(<PromptPanel {...given} />);
    fireEvent.click(copyButton());

    await waitFor(() => expect(given.onUsed).toHaveBeenCalledWith("p-t", "2026-01-02 03:04:05"));
    expect(readText).toHaveBeenCalled();
    expect(hostWriteText).toHaveBeenCalledWith("总结：旧文字");
    expect(writeText).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("takes the first part of a huge clipboard, says so, and copies what it shows", async () => {
    vi.mocked(getTemplateValues).mockResolvedValue(new Map());
    vi.mocked(readText).mockResolvedValueOnce("x".repeat(50_000_000));
    render(
      <PromptPanel
        {...props({ prompts: [{ ...templated, content: "{{语言:英文}}：{{剪贴板}}" }] })}
      />,
    );
    fireEvent.click(copyButton());

    const dialog = await screen.findByRole("dialog");
    const shown = within(dialog).getByLabelText("预览").textContent;
    expect(shown).toBe("英文：" + "x".repeat(FORM_CLIPBOARD_LIMIT));
    expect(within(dialog).getByRole("note").textContent).toContain(`${FORM_CLIPBOARD_LIMIT}`);
    fireEvent.keyDown(within(dialog).getByLabelText("语言"), { key: "Enter" });
    expect(writeText).toHaveBeenCalledWith(shown);
  });

  it("Escape copies nothing and records no use", async () => {
    render(<PromptPanel {...props({ prompts: [templated] })} />);
    fireEvent.click(copyButton());
    fireEvent.keyDown(await screen.findByLabelText("语言"), { key: "Escape" });

    expect(screen.queryByRole("dialog")).toBeNull();
    await new Promise((settle) => setTimeout(settle));
    expect(writeText).not.toHaveBeenCalled();
    expect(markPromptUsed).not.toHaveBeenCalled();
    expect(rememberTemplateValues).not.toHaveBeenCalled();
  });
});

describe("PromptPanel by keyboard and menu", () => {
  const press = (key: string, init: KeyboardEventInit = {}) =>
    fireEvent.keyDown(content(), { key, ...init });
  const menuItems = () =>
    within(screen.getByRole("menu"))
      .getAllByRole("menuitem")
      .map((item) => item.textContent);

  it.each([
    ["Enter copies it", "Enter", {}],
    ["E edits it", "e", {}],
    ["F2 edits it", "F2", {}],
    ["Delete asks to delete it", "Delete", {}],
    ["Ctrl+D toggles its favourite", "d", { ctrlKey: true }],
  ] as const)("acts on the prompt that has the keyboard's place: %s", async (_case, key, init) => {
    vi.mocked(markPromptUsed).mockResolvedValue("2026-01-02 03:04:05");
    const given = props();
    render(<PromptPanel {...given} />);
    fireEvent.focus(content());
    press("ArrowRight");
    await waitFor(() =>
      expect(screen.getAllByRole("article")[1]!.getAttribute("aria-current")).toBe("true"),
    );
    press(key, init);
    const effects = {
      Enter: () => writeText.mock.calls,
      e: () => vi.mocked(given.onEdit).mock.calls,
      F2: () => vi.mocked(given.onEdit).mock.calls,
      Delete: () => vi.mocked(given.onDelete).mock.calls,
      d: () => vi.mocked(given.onFavoriteToggle).mock.calls,
    };
    const expected = {
      Enter: [["plain content"]],
      e: [[prompts[1]]],
      F2: [[prompts[1]]],
      Delete: [["p-2"]],
      d: [["p-2"]],
    };
    await waitFor(() => expect(effects[key]()).toEqual(expected[key]));
    if (key === "Enter") {
      await waitFor(() => expect(screen.getByRole("status").textContent).toBe("已复制"));
      expect(given.onUsed).toHaveBeenCalledWith("p-2", "2026-01-02 03:04:05");
    }
  });

  it("gives the keyboard's place to the prompt clicked, also as the list takes the focus", async () => {
    render(<PromptPanel {...props()} />);
    const second = screen.getAllByRole("article")[1]!;
    // One task, as the web view delivers them: no drawing in between.
    act(() => {
      fireEvent.mouseDown(within(second).getByText("Plain"));
      fireEvent.focus(content());
    });
    await waitFor(() => expect(second.getAttribute("aria-current")).toBe("true"));
    expect(screen.getAllByRole("article")[0]!.hasAttribute("aria-current")).toBe(false);
  });

  it("opens a prompt's menu on a right click; its items do what they say and close it", async () => {
    const given = props();
    render(<PromptPanel {...given} />);
    const [favourite, plain] = screen.getAllByRole("article");

    fireEvent.contextMenu(within(favourite!).getByText("Favourite"), { clientX: 40, clientY: 50 });
    expect(menuItems()).toEqual(["复制", "编辑", "取消收藏", "删除"]);
    expect(document.activeElement?.textContent).toBe("复制");
    fireEvent.click(within(screen.getByRole("menu")).getByText("编辑"));
    expect(given.onEdit).toHaveBeenCalledWith(prompts[0]);
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.contextMenu(plain!);
    expect(menuItems()).toEqual(["复制", "编辑", "收藏", "删除"]);
    fireEvent.click(within(screen.getByRole("menu")).getByText("收藏"));
    expect(given.onFavoriteToggle).toHaveBeenCalledWith("p-2");

    fireEvent.contextMenu(plain!);
    fireEvent.click(within(screen.getByRole("menu")).getByText("删除"));
    expect(given.onDelete).toHaveBeenCalledWith("p-2");

    fireEvent.contextMenu(plain!);
    fireEvent.click(within(screen.getByRole("menu")).getByText("复制"));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith("plain content"));

    // A click beside the menu closes it and does nothing else.
    fireEvent.contextMenu(plain!);
    fireEvent.mouseDown(screen.getByRole("menu").parentElement!);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(given.onEdit).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the menu key", "ContextMenu", {}],
    ["Shift+F10", "F10", { shiftKey: true }],
  ] as const)("opens the menu of the keyboard's prompt on %s", async (_case, key, init) => {
    const given = props();
    render(<PromptPanel {...given} />);
    content().focus();
    fireEvent.focus(content());
    await waitFor(() =>
      expect(screen.getAllByRole("article")[0]!.getAttribute("aria-current")).toBe("true"),
    );
    press(key, init);
    expect(menuItems()).toEqual(["复制", "编辑", "取消收藏", "删除"]);
    // The arrows go round the items; Escape closes and gives the list the keyboard back.
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(document.activeElement?.textContent).toBe("删除");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("复制");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(content());
    expect(given.onDelete).not.toHaveBeenCalled();
  });
});

describe("PromptPanel with a long list", () => {
  // The content area is 768px tall (test-setup.ts); happy-dom lays nothing out, so the table's
  // head gets this height, and the window's width comes from a media query list the test
  // controls. The lists' rows are never measured: they are as tall as the lists say.
  const TABLE_HEAD = 40;
  let windowWidth = 1280;
  const mediaLists = new Set<{ query: string; listener: () => void }>();

  const many = Array.from({ length: 1000 }, (_, index) => ({
    ...prompts[1]!,
    id: `p-${index}`,
    title: `Prompt ${index}`,
  }));

  beforeEach(() => {
    windowWidth = 1280;
    vi.stubGlobal("matchMedia", (query: string) => {
      const minimum = Number(/min-width: (\d+)px/.exec(query)![1]);
      return {
        get matches() {
          return windowWidth >= minimum;
        },
        addEventListener: (_type: string, listener: () => void) =>
          mediaLists.add({ query, listener }),
        removeEventListener: () => {},
      };
    });
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.tagName === "THEAD" ? TABLE_HEAD : 0;
      },
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    mediaLists.clear();
    delete (HTMLElement.prototype as { offsetHeight?: number }).offsetHeight;
  });

  const shownIds = () =>
    Array.from(content().querySelectorAll("[data-prompt-id]"), (item) =>
      item.getAttribute("data-prompt-id"),
    );
  const scrollTo = (top: number) => {
    content().scrollTop = top;
    fireEvent.scroll(content());
  };
  // The grid's block as tall as all its rows, which sets how far the content area scrolls.
  const gridBlock = () => {
    const block = content().firstElementChild as HTMLElement;
    Object.defineProperty(content(), "scrollHeight", {
      get: () => Number.parseFloat(block.style.height),
    });
    return block;
  };
  const cardsPerRow = () => screen.getAllByRole("article")[0]!.parentElement!.children.length;
  const showTable = () => fireEvent.click(screen.getByRole("button", { name: "列表视图" }));
  // A place in the middle of each list, which is 70,000 to 90,000px tall either way.
  const modes = [
    { mode: "grid", open: () => {}, middle: 36_000 },
    { mode: "table", open: showTable, middle: 36_000 },
  ];
  const index = (id: string) => Number(id.slice(2));

  it.each(modes)(
    "keeps only the $mode items near the visible part in the document",
    async ({ open, middle }) => {
      render(<PromptPanel {...props({ prompts: many })} />);
      open();
      // The first drawing is final: it holds the items beyond the visible part's edge too.
      const atTop = shownIds();
      expect(atTop[0]).toBe("p-0");
      expect(atTop.length).toBeGreaterThan(12);
      expect(atTop.length).toBeLessThan(60);
      await new Promise((done) => setTimeout(done, 100));
      expect(shownIds()).toEqual(atTop);

      scrollTo(middle);
      await waitFor(() => expect(shownIds()).not.toContain("p-0"));
      const shown = shownIds();
      expect(shown.length).toBeLessThan(60);
      // One run in list order, around the middle.
      const first = index(shown[0]!);
      expect(shown).toEqual(shown.map((_, offset) => `p-${first + offset}`));
      expect(first).toBeGreaterThan(300);
      expect(first).toBeLessThan(700);

      scrollTo(10_000_000);
      await waitFor(() => expect(shownIds().at(-1)).toBe("p-999"));
      expect(shownIds()).not.toContain(shown[0]);
      expect(shownIds().length).toBeLessThan(60);
    },
  );

  // From the first prompt: the key, then where the keyboard's place lands; at 1280px the grid
  // has 3 columns and a page of 3 rows (768 / 245px), the table a page of 10 rows (768 / 73px).
  const walks = [
    {
      mode: "grid",
      open: () => void gridBlock(),
      steps: [
        ["ArrowRight", 1],
        ["ArrowDown", 4],
        ["ArrowLeft", 3],
        ["ArrowUp", 0],
        ["ArrowUp", 0],
        ["PageDown", 9],
        ["PageUp", 0],
      ],
    },
    {
      mode: "table",
      open: () => {
        showTable();
        // The head, the drawn rows and the spacers for those left out.
        Object.defineProperty(content(), "scrollHeight", {
          get: () =>
            Array.from(content().querySelectorAll<HTMLElement>("tbody > tr"), (row) =>
              row.hasAttribute("data-index") ? ROW_HEIGHT : Number.parseFloat(row.style.height),
            ).reduce((sum, height) => sum + height, TABLE_HEAD),
        });
      },
      steps: [
        ["ArrowDown", 1],
        ["ArrowRight", 1],
        ["PageDown", 11],
        ["ArrowUp", 10],
        ["PageUp", 0],
      ],
    },
  ] as const;
  const focusedId = () =>
    content().querySelector("[aria-current=true]")?.getAttribute("data-prompt-id");

  it.each(walks)(
    "moves a visible place through the $mode with the keys, past the windowed edge",
    async ({ open, steps }) => {
      render(<PromptPanel {...props({ prompts: many })} />);
      open();
      const press = (key: string) => fireEvent.keyDown(content(), { key });
      // Tabbing in takes the first prompt.
      fireEvent.focus(content());
      await waitFor(() => expect(focusedId()).toBe("p-0"));
      for (const [key, landing] of steps) {
        press(key);
        await waitFor(() => expect(focusedId()).toBe(`p-${landing}`));
      }
      press("End");
      await waitFor(() => expect(content().scrollTop).toBeGreaterThan(30_000));
      fireEvent.scroll(content());
      await waitFor(() => expect(focusedId()).toBe("p-999"));
      press("Home");
      await waitFor(() => expect(content().scrollTop).toBe(0));
      fireEvent.scroll(content());
      await waitFor(() => expect(focusedId()).toBe("p-0"));
    },
  );

  it("sizes the grid for all its rows and keeps its place when the columns change", async () => {
    render(<PromptPanel {...props({ prompts: many })} />);
    const block = gridBlock();
    // Padding, gaps and every row, with room for the add button below the last.
    const expectHeightFor = (rows: number) =>
      expect(Number.parseFloat(block.style.height)).toBe(
        24 + (rows - 1) * 16 + rows * CARD_HEIGHT + 96,
      );
    expect(cardsPerRow()).toBe(3);
    expectHeightFor(334);

    scrollTo(36_000);
    await waitFor(() => expect(shownIds()).not.toContain("p-0"));
    // The drawn part starts a few rows above the visible one, a few prompts apart by columns;
    // a place kept as a distance from the top would be hundreds of prompts away instead.
    const firstShown = () => index(shownIds()[0]!);
    const before = firstShown();

    for (const [width, columns] of [
      [900, 2],
      [700, 1],
    ] as const) {
      windowWidth = width;
      mediaLists.forEach(({ listener }) => listener());
      await waitFor(() => expect(cardsPerRow()).toBe(columns));
      expectHeightFor(1000 / columns);
      await waitFor(() => {
        fireEvent.scroll(content());
        expect(Math.abs(firstShown() - before)).toBeLessThan(12);
      });
    }
  });

  it("stays at the top, padding included, when the columns change there", async () => {
    render(<PromptPanel {...props({ prompts: many })} />);
    gridBlock();
    windowWidth = 900;
    mediaLists.forEach(({ listener }) => listener());
    await waitFor(() => expect(cardsPerRow()).toBe(2));
    // Also after the frames in which the virtualizer checks where its scroll landed.
    await new Promise((done) => setTimeout(done, 100));
    expect(content().scrollTop).toBe(0);
  });

  it.each([1280, 900])(
    "spans the table's empty rows over its head's columns only, at %ipx",
    async (width) => {
      windowWidth = width;
      render(<PromptPanel {...props({ prompts: many })} />);
      showTable();
      scrollTo(36_000);
      await waitFor(() => expect(document.querySelectorAll("tr[aria-hidden] td")).toHaveLength(2));
      const columns = document.querySelectorAll("thead th").length;
      for (const cell of document.querySelectorAll<HTMLTableCellElement>("tr[aria-hidden] td")) {
        expect(cell.colSpan).toBe(columns);
      }
    },
  );

  // Beyond the visible part: one grid row (3 cards) or 3 table rows while the view rests at its
  // top, where every keystroke draws them; 3 grid rows or 10 table rows once it has moved.
  it.each([
    { ...modes[0]!, grown: 2 * 3 },
    { ...modes[1]!, grown: 7 },
  ])(
    "draws few $mode items beyond the edge at rest, more once it moved, few again for a new view",
    async ({ open, grown }) => {
      const { rerender } = render(<PromptPanel {...props({ prompts: many })} />);
      open();
      const atRest = shownIds();
      scrollTo(10);
      await waitFor(() => expect(shownIds().length).toBeGreaterThanOrEqual(atRest.length + grown));
      expect(shownIds().slice(0, atRest.length)).toEqual(atRest);

      rerender(<PromptPanel {...props({ prompts: many, title: "收藏提示词" })} />);
      await waitFor(() => expect(shownIds()).toEqual(atRest));
    },
  );

  it.each(modes)(
    "keeps the $mode's place for a fresh copy of the view and starts a new view at the top",
    async ({ open, middle }) => {
      const { rerender } = render(<PromptPanel {...props({ prompts: many })} />);
      open();
      scrollTo(middle);
      await waitFor(() => expect(shownIds()).not.toContain("p-0"));
      const shown = shownIds();

      rerender(<PromptPanel {...props({ prompts: many.map((prompt) => ({ ...prompt })) })} />);
      expect(content().scrollTop).toBe(middle);
      expect(shownIds()).toEqual(shown);

      rerender(<PromptPanel {...props({ prompts: many, title: "收藏提示词" })} />);
      await waitFor(() => expect(shownIds()[0]).toBe("p-0"));
      expect(content().scrollTop).toBe(0);
    },
  );

  it.each(modes)("draws $mode items again only when their prompt changes", async ({ open }) => {
    const { rerender } = render(<PromptPanel {...props({ prompts: many })} />);
    open();
    const drawn = vi.mocked(formatRelativeTime);
    drawn.mockClear();

    // The main view passes new functions at each of its renders.
    rerender(<PromptPanel {...props({ prompts: many, onEdit: vi.fn(), onDelete: vi.fn() })} />);
    expect(drawn).not.toHaveBeenCalled();

    const favourite = { ...many[1]!, isFavorite: true };
    rerender(<PromptPanel {...props({ prompts: [many[0]!, favourite, ...many.slice(2)] })} />);
    expect(drawn).toHaveBeenCalledTimes(1);

    // A keystroke in the search field: a new view of fewer prompts.
    drawn.mockClear();
    const narrowed = many.filter((_, index) => index % 2 === 0);
    rerender(<PromptPanel {...props({ prompts: narrowed, title: '所有提示词 (搜索: "P")' })} />);
    await waitFor(() => expect(shownIds()[1]).toBe("p-2"));
    expect(drawn.mock.calls.length).toBeLessThanOrEqual(shownIds().length);
  });
});
