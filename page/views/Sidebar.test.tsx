import { fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { TagWithCount } from "../data/types";
import { Sidebar, type SidebarProps } from "./Sidebar";

const tags: TagWithCount[] = [
  { id: "t-long", name: "A very long tag name that cannot fit", color: "#EF4444", count: 3 },
  { id: "t-unused", name: "Unused", color: "#000000", count: 0 },
];

function props(overrides: Partial<SidebarProps> = {}): SidebarProps {
  return {
    tags,
    tagsLoading: false,
    onNewPrompt: vi.fn(),
    onOpenTagManager: vi.fn(),
    onAllPromptsClick: vi.fn(),
    onFavoritesClick: vi.fn(),
    onTagClick: vi.fn(),
    activeFilterMode: "all",
    activeTagId: null,
    onOpenSettings: vi.fn(),
    ...overrides,
  };
}

const row = (label: string) => screen.getByText(label).closest("button")!;
const activeRows = () =>
  Array.from(document.querySelectorAll('[aria-current="page"]'), (found) => found.textContent);

afterEach(() => {
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

describe("Sidebar", () => {
  it.each<[string, Partial<SidebarProps>, string[]]>([
    ["all prompts", {}, ["所有提示词"]],
    ["favourites", { activeFilterMode: "favorites" }, ["收藏提示词"]],
    ["a tag", { activeTagId: "t-unused" }, ["Unused"]],
    ["a tag that no longer exists", { activeTagId: "t-gone" }, []],
  ])("highlights only the chosen row: %s", async (_case, overrides, active) => {
    render(<Sidebar {...props(overrides)} />);
    await screen.findByText("Unused");
    expect(activeRows()).toEqual(active);
  });

  it("shows a badge only for counts above 0, and long names in full as tooltips", async () => {
    render(<Sidebar {...props()} />);
    const long = await screen.findByText(tags[0]!.name);
    expect(long.getAttribute("title")).toBe(tags[0]!.name);
    expect(long.className).toContain("truncate");
    expect(row(tags[0]!.name).textContent).toBe(`${tags[0]!.name}3`);
    expect(row("Unused").textContent).toBe("Unused");
    expect(row("Unused").querySelector("svg")!.getAttribute("style")).toContain("color: #000000");
  });

  it("reports each row, button and tag", async () => {
    const given = props();
    render(<Sidebar {...given} />);
    fireEvent.click(await screen.findByText("Unused"));
    fireEvent.click(screen.getByText("Unused"));
    fireEvent.click(screen.getByText("所有提示词"));
    fireEvent.click(screen.getByText("收藏提示词"));
    fireEvent.click(screen.getByText("新建提示词"));
    fireEvent.click(screen.getByText("设置"));
    expect(given.onTagClick).toHaveBeenCalledTimes(2);
    expect(given.onTagClick).toHaveBeenCalledWith("t-unused");
    for (const callback of [
      given.onAllPromptsClick,
      given.onFavoritesClick,
      given.onNewPrompt,
      given.onOpenSettings,
    ]) {
      expect(callback).toHaveBeenCalledTimes(1);
    }
  });

  it("keeps the favourites star hollow while that row is chosen", async () => {
    render(<Sidebar {...props({ activeFilterMode: "favorites" })} />);
    expect(row("收藏提示词").querySelector("svg")!.getAttribute("fill")).toBe("none");
  });

  it("shows 加载中... until the tags are read, then 暂无标签 when there are none", () => {
    const { rerender } = render(<Sidebar {...props({ tags: [], tagsLoading: true })} />);
    expect(screen.getByText("加载中...")).toBeTruthy();
    rerender(<Sidebar {...props({ tags: [] })} />);
    expect(screen.queryByText("加载中...")).toBeNull();
    expect(screen.getByText("暂无标签")).toBeTruthy();
  });

  it("opens the tag manager at once: the manager reads the tags when it opens", () => {
    const given = props();
    render(<Sidebar {...given} />);
    fireEvent.click(screen.getByTitle("管理标签"));
    expect(given.onOpenTagManager).toHaveBeenCalledTimes(1);
  });
});
