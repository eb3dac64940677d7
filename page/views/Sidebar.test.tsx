import { fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { getAllTags } from "../data/tags";
import type { TagWithCount } from "../data/types";
import { listen, type ShellEvent } from "../shell";
import { Sidebar, type SidebarProps } from "./Sidebar";
import { deferred } from "./testing/deferred";

vi.mock("../data/tags", () => ({ getAllTags: vi.fn() }));
vi.mock("../shell", () => ({ listen: vi.fn() }));

const tags: TagWithCount[] = [
  { id: "t-long", name: "A very long tag name that cannot fit", color: "#EF4444", count: 3 },
  { id: "t-unused", name: "Unused", color: "#000000", count: 0 },
];

function props(overrides: Partial<SidebarProps> = {}): SidebarProps {
  return {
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

let tagEvents: ((event: ShellEvent<unknown>) => void)[];
let unlisten: Mock<() => Promise<void>>;
beforeEach(() => {
  tagEvents = [];
  unlisten = vi.fn(async () => {});
  vi.mocked(listen).mockImplementation(async (_name, handler) => {
    tagEvents.push(handler as (event: ShellEvent<unknown>) => void);
    return unlisten;
  });
  vi.mocked(getAllTags).mockResolvedValue(tags);
  vi.spyOn(console, "log").mockImplementation(() => {});
});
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

  it("shows 加载中... during a load and 暂无标签 when the first load fails", async () => {
    const load = deferred<TagWithCount[]>();
    vi.mocked(getAllTags).mockReturnValueOnce(load.promise);
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<Sidebar {...props()} />);
    expect(screen.getByText("加载中...")).toBeTruthy();

    load.reject("no database");
    expect(await screen.findByText("暂无标签")).toBeTruthy();
    expect(errors).toHaveBeenCalledWith("加载标签失败:", "no database");
  });

  it("reloads on every tags-changed event, keeping the old list when a reload fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<Sidebar {...props()} />);
    await screen.findByText("Unused");
    expect(listen).toHaveBeenCalledWith("tags-changed", expect.any(Function));

    vi.mocked(getAllTags).mockResolvedValueOnce([{ ...tags[1]!, name: "Renamed", count: 2 }]);
    tagEvents[0]!({ event: "tags-changed", payload: { action: "update", id: "t-unused" } });
    expect(await screen.findByText("Renamed")).toBeTruthy();
    expect(console.log).toHaveBeenCalledWith("收到标签变更事件，刷新标签列表");

    vi.mocked(getAllTags).mockRejectedValueOnce("busy");
    tagEvents[0]!({ event: "tags-changed", payload: null });
    await waitFor(() => expect(getAllTags).toHaveBeenCalledTimes(3));
    expect(await screen.findByText("Renamed")).toBeTruthy();
  });

  it("shows the newest list when loads finish out of order", async () => {
    const older = deferred<TagWithCount[]>();
    vi.mocked(getAllTags)
      .mockReturnValueOnce(older.promise)
      .mockResolvedValueOnce([{ ...tags[1]!, name: "Newer" }]);
    render(<Sidebar {...props()} />);
    await waitFor(() => expect(tagEvents).toHaveLength(1));
    tagEvents[0]!({ event: "tags-changed", payload: null });
    await screen.findByText("Newer");

    older.resolve(tags);
    await older.promise;
    await new Promise((done) => setTimeout(done, 0));
    expect(screen.queryByText("Unused")).toBeNull();
    expect(screen.getByText("Newer")).toBeTruthy();
  });

  it("reloads the tags before opening the tag manager", async () => {
    const given = props();
    render(<Sidebar {...given} />);
    await screen.findByText("Unused");
    const load = deferred<TagWithCount[]>();
    vi.mocked(getAllTags).mockReturnValueOnce(load.promise);

    fireEvent.click(screen.getByTitle("管理标签"));
    expect(screen.getByText("加载中...")).toBeTruthy();
    expect(given.onOpenTagManager).not.toHaveBeenCalled();
    load.resolve(tags);
    await waitFor(() => expect(given.onOpenTagManager).toHaveBeenCalledTimes(1));
  });

  it("goes on without the subscription when it cannot be made", async () => {
    vi.mocked(listen).mockRejectedValueOnce("bus gone");
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<Sidebar {...props()} />);
    expect(await screen.findByText("Unused")).toBeTruthy();
    expect(errors).toHaveBeenCalledWith("设置标签变更监听失败:", "bus gone");
  });

  it("removes the subscription when removed, also if it arrives afterwards", async () => {
    const late = deferred<() => Promise<void>>();
    vi.mocked(listen).mockReturnValueOnce(late.promise);
    const { unmount } = render(<Sidebar {...props()} />);
    unmount();
    // Removal finishes before the subscription is in place.
    await new Promise((done) => setTimeout(done, 0));
    late.resolve(unlisten);
    await waitFor(() => expect(unlisten).toHaveBeenCalledTimes(1));
  });
});
