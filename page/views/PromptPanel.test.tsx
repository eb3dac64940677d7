import { fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { markPromptUsed } from "../data/recent";
import type { Prompt } from "../data/types";
import { PromptPanel, type PromptPanelProps } from "./PromptPanel";
import { BATCH } from "./useProgressiveList";

vi.mock("../data/recent", () => ({ markPromptUsed: vi.fn() }));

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
    onFavoriteToggle: vi.fn(),
    onEdit: vi.fn(),
    onDelete: vi.fn(),
    searchTerm: "",
    onSearchChange: vi.fn(),
    ...overrides,
  };
}

const content = () => screen.getByRole("main").lastElementChild!;

let writeText: Mock<(text: string) => Promise<void>>;
beforeEach(() => {
  writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  vi.spyOn(console, "log").mockImplementation(() => {});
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

    const chip = first.getByText("蓝色");
    expect(chip.style.backgroundColor).toBe("#3B82F615");
    expect(chip.style.color).toBe("#3B82F6");
    expect(first.getByText("Black").style.backgroundColor).toBe("#00000015");
    const date = first.getByText("修改于 5 分钟前");
    expect(date.getAttribute("title")).toBe(new Date(prompts[0]!.dateModified).toLocaleString());
    expect(within(cards[1]!).getByText(/^修改于 2023年12月31日$/)).toBeTruthy();
    expect(
      first.getByRole("button", { name: "取消收藏" }).querySelector("svg")!.getAttribute("fill"),
    ).toBe("currentColor");
    expect(
      within(cards[1]!)
        .getByRole("button", { name: "收藏" })
        .querySelector("svg")!
        .getAttribute("fill"),
    ).toBe("none");

    fireEvent.click(first.getByRole("button", { name: "取消收藏" }));
    fireEvent.click(first.getByTitle("编辑提示词"));
    fireEvent.click(first.getByTitle("删除提示词"));
    expect(given.onFavoriteToggle).toHaveBeenCalledWith("p-1");
    expect(given.onEdit).toHaveBeenCalledWith(prompts[0]);
    expect(given.onDelete).toHaveBeenCalledWith("p-1");
  });

  it("switches to the table and back, with the same prompts and actions", () => {
    const given = props({ title: '标签: 蓝色 (搜索: "x")', searchTerm: "x" });
    render(<PromptPanel {...given} />);
    const grid = screen.getByRole("button", { name: "网格视图" });
    const list = screen.getByRole("button", { name: "列表视图" });
    expect(grid.getAttribute("aria-pressed")).toBe("true");

    fireEvent.click(list);
    expect(list.getAttribute("aria-pressed")).toBe("true");
    expect(screen.queryAllByRole("article")).toEqual([]);
    expect(screen.getAllByRole("columnheader").map((cell) => cell.textContent)).toEqual([
      "提示词",
      "标签",
      "修改日期",
      "收藏",
      "操作",
    ]);
    const row = within(screen.getAllByRole("row")[1]!);
    expect(row.getByText("5 分钟前").getAttribute("title")).toBe(
      new Date(prompts[0]!.dateModified).toLocaleString(),
    );
    expect(row.getByText("蓝色").style.backgroundColor).toBe("#3B82F615");
    fireEvent.click(row.getByTitle("编辑提示词"));
    expect(given.onEdit).toHaveBeenCalledWith(prompts[0]);
    expect(screen.getByRole("heading", { name: '标签: 蓝色 (搜索: "x")' })).toBeTruthy();
    expect((screen.getByPlaceholderText("在当前视图中搜索...") as HTMLInputElement).value).toBe(
      "x",
    );

    fireEvent.click(grid);
    expect(screen.getAllByRole("article")).toHaveLength(2);
  });

  it("reports every change of the search text at once", () => {
    const given = props();
    render(<PromptPanel {...given} />);
    const field = screen.getByPlaceholderText("在当前视图中搜索...");
    fireEvent.input(field, { target: { value: "a" } });
    fireEvent.input(field, { target: { value: "ab " } });
    expect(vi.mocked(given.onSearchChange).mock.calls).toEqual([["a"], ["ab "]]);
  });

  it("copies the content through the page's clipboard, then records the use", async () => {
    vi.mocked(markPromptUsed).mockResolvedValue(true);
    render(<PromptPanel {...props()} />);
    fireEvent.click(within(screen.getAllByRole("article")[0]!).getByTitle("复制提示词"));

    await waitFor(() => expect(markPromptUsed).toHaveBeenCalledWith("p-1"));
    expect(writeText).toHaveBeenCalledWith("first line\nsecond line");
    expect(writeText.mock.invocationCallOrder[0]).toBeLessThan(
      vi.mocked(markPromptUsed).mock.invocationCallOrder[0]!,
    );
    expect(console.log).toHaveBeenCalledWith("提示词已复制到剪贴板");
  });

  it("logs a failed use record after a copy", async () => {
    vi.mocked(markPromptUsed).mockRejectedValue("数据库连接失败，请重启应用");
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<PromptPanel {...props()} />);
    fireEvent.click(within(screen.getAllByRole("article")[1]!).getByTitle("复制提示词"));

    await waitFor(() =>
      expect(errors).toHaveBeenCalledWith(
        "更新提示词 p-2 的 last_used_at 失败:",
        "数据库连接失败，请重启应用",
      ),
    );
  });

  it("records no use when the clipboard refuses the text", async () => {
    const refusal = new DOMException("denied", "NotAllowedError");
    writeText.mockRejectedValue(refusal);
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<PromptPanel {...props()} />);
    fireEvent.click(within(screen.getAllByRole("article")[0]!).getByTitle("复制提示词"));

    await waitFor(() => expect(errors).toHaveBeenCalledWith("复制失败:", refusal));
    expect(markPromptUsed).not.toHaveBeenCalled();
    expect(console.log).not.toHaveBeenCalledWith("提示词已复制到剪贴板");
  });
});

describe("PromptPanel with a long list", () => {
  // happy-dom's IntersectionObserver never reports; this one reports when the test says so.
  const observers = new Set<{ report: (near: boolean) => void; target: Element | null }>();
  class ReportingObserver {
    target: Element | null = null;
    constructor(private readonly callback: IntersectionObserverCallback) {
      observers.add(this);
    }
    observe(target: Element) {
      this.target = target;
    }
    disconnect() {
      observers.delete(this);
    }
    report(near: boolean) {
      this.callback(
        [{ isIntersecting: near, target: this.target } as IntersectionObserverEntry],
        this as unknown as IntersectionObserver,
      );
    }
  }
  const reachEnd = () => [...observers].forEach((observer) => observer.report(true));

  const many = Array.from({ length: 2 * BATCH + 30 }, (_, index) => ({
    ...prompts[1]!,
    id: `p-${index}`,
    title: `Prompt ${index}`,
  }));

  beforeEach(() => {
    vi.stubGlobal("IntersectionObserver", ReportingObserver);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    observers.clear();
  });

  it("draws a batch at a time as the end comes near, and starts again for a new view", async () => {
    const { rerender } = render(<PromptPanel {...props({ prompts: many })} />);
    expect(screen.getAllByRole("article")).toHaveLength(BATCH);
    [...observers].forEach((observer) => observer.report(false));
    expect(screen.getAllByRole("article")).toHaveLength(BATCH);

    reachEnd();
    await waitFor(() => expect(screen.getAllByRole("article")).toHaveLength(2 * BATCH));
    // A changed record in the same view keeps what is drawn.
    rerender(<PromptPanel {...props({ prompts: [...many] })} />);
    expect(screen.getAllByRole("article")).toHaveLength(2 * BATCH);
    fireEvent.click(screen.getByRole("button", { name: "列表视图" }));
    expect(screen.getAllByRole("row")).toHaveLength(2 * BATCH + 1);

    reachEnd();
    await waitFor(() => expect(screen.getAllByRole("row")).toHaveLength(many.length + 1));
    await waitFor(() => expect(observers.size).toBe(0));

    rerender(<PromptPanel {...props({ prompts: many, title: "收藏提示词" })} />);
    expect(screen.getAllByRole("row")).toHaveLength(BATCH + 1);
    expect(screen.getAllByRole("cell", { name: /Prompt/ })[0]!.textContent).toContain("Prompt 0");
  });
});
