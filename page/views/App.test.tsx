import { fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initDatabase } from "../data/db";
import {
  createPrompt,
  deletePrompt,
  getAllPrompts,
  getNewestPrompts,
  restorePrompt,
  toggleFavorite,
  updatePrompt,
} from "../data/prompts";
import { pastePromptFromTray, syncTrayMenu } from "../data/recent";
import { deleteTag, getAllTags } from "../data/tags";
import type { Prompt, PromptInput, Tag } from "../data/types";
import { invoke, listen } from "../shell";
import { App } from "./App";
import { deferred } from "./testing/deferred";

vi.mock("../data/db", () => ({ initDatabase: vi.fn() }));
vi.mock("../data/prompts", () => ({
  getAllPrompts: vi.fn(),
  getNewestPrompts: vi.fn(),
  createPrompt: vi.fn(),
  updatePrompt: vi.fn(),
  deletePrompt: vi.fn(),
  restorePrompt: vi.fn(),
  toggleFavorite: vi.fn(),
}));
vi.mock("../data/recent", () => ({
  syncTrayMenu: vi.fn(),
  pastePromptFromTray: vi.fn(),
  markPromptUsed: vi.fn(),
}));
vi.mock("../data/tags", () => ({
  getAllTags: vi.fn(async () => []),
  updateTag: vi.fn(),
  deleteTag: vi.fn(),
}));
vi.mock("../shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell")>()),
  listen: vi.fn(async () => async () => {}),
  emit: vi.fn(async () => {}),
  invoke: vi.fn(async () => null),
}));

const work: Tag = { id: "t-work", name: "Work", color: "#3B82F6" };
const idea: Tag = { id: "t-idea", name: "Idea", color: "#16A34A" };

function prompt(id: string, fields: Partial<Prompt> = {}): Prompt {
  return {
    id,
    title: `Title ${id}`,
    content: `Content ${id}`,
    isFavorite: false,
    dateCreated: "2024-01-01T00:00:00.000Z",
    dateModified: "2024-01-01T00:00:00.000Z",
    tags: [],
    ...fields,
  };
}

const library = () => [
  prompt("a", { title: "Email reply", isFavorite: true, tags: [work] }),
  prompt("b", { title: "Bug report", tags: [idea] }),
  prompt("c", { title: "Cover letter", tags: [work, idea] }),
];

const panelTitle = () => document.querySelector("header h2")?.textContent;
const cardTitles = () =>
  Array.from(document.querySelectorAll("article h3"), (heading) => heading.textContent);
const card = (title: string) => screen.getByRole("heading", { name: title }).closest("article")!;
const banner = () => screen.queryByRole("alert")?.firstChild?.textContent ?? null;

async function renderApp(prompts: Prompt[] = library()) {
  vi.mocked(getAllPrompts).mockResolvedValueOnce(prompts);
  render(<App />);
  await waitFor(() =>
    expect(screen.queryByText("加载中...", { selector: "main span" })).toBeNull(),
  );
}

async function saveInEditor(title: string, content: string) {
  fireEvent.input(screen.getByLabelText("标题"), { target: { value: title } });
  fireEvent.input(screen.getByLabelText("提示词内容"), { target: { value: content } });
  fireEvent.click(screen.getByRole("button", { name: "保存" }));
}

const spinner = () => screen.queryByText("加载中...", { selector: "main span" });

/** Deletes a tag in the tag manager, whose closing then reloads the list, unless `keep`. */
async function useTagManager({ keep = false } = {}) {
  vi.mocked(getAllTags).mockResolvedValue([{ ...idea, count: 2 }]);
  fireEvent.click(screen.getByTitle("管理标签"));
  const manager = within(await screen.findByRole("dialog"));
  if (!keep) {
    fireEvent.click(await manager.findByRole("button", { name: "删除标签 Idea" }));
    vi.mocked(getAllTags).mockResolvedValue([]);
    fireEvent.click(within(screen.getByRole("alertdialog")).getByText("删除"));
    await waitFor(() => expect(deleteTag).toHaveBeenCalled());
    await waitFor(() => expect(manager.queryByText("Idea")).toBeNull());
  }
  fireEvent.click(manager.getAllByRole("button", { name: "关闭" })[0]!);
}

beforeEach(() => {
  vi.mocked(initDatabase).mockResolvedValue({} as Awaited<ReturnType<typeof initDatabase>>);
  vi.mocked(syncTrayMenu).mockResolvedValue();
  // No head start unless a test gives one: the full list is what the start-up shows.
  vi.mocked(getNewestPrompts).mockResolvedValue([]);
});
afterEach(() => {
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

describe("App start-up", () => {
  it("opens the database, loads, syncs the tray without waiting, subscribes the paste flow and tells the host it shows", async () => {
    vi.mocked(syncTrayMenu).mockReturnValue(new Promise(() => {}));
    const load = deferred<Prompt[]>();
    vi.mocked(getAllPrompts).mockReturnValueOnce(load.promise);
    render(<App />);

    expect(within(screen.getByRole("main")).getByText("加载中...")).toBeTruthy();
    load.resolve(library());

    expect(await screen.findByText("Email reply")).toBeTruthy();
    expect(panelTitle()).toBe("所有提示词");
    expect(syncTrayMenu).toHaveBeenCalledTimes(1);
    expect(listen).toHaveBeenCalledWith("paste-prompt-content", expect.any(Function));
    await waitFor(() => expect(invoke).toHaveBeenCalledWith("main_painted"));
    expect(vi.mocked(initDatabase).mock.invocationCallOrder[0]).toBeLessThan(
      vi.mocked(getAllPrompts).mock.invocationCallOrder[0]!,
    );
  });

  it("draws the newest prompts first, then the whole list, with no spinner in between", async () => {
    const all = deferred<Prompt[]>();
    vi.mocked(getNewestPrompts).mockResolvedValueOnce(library().slice(0, 2));
    vi.mocked(getAllPrompts).mockReturnValueOnce(all.promise);
    render(<App />);

    await waitFor(() => expect(cardTitles()).toEqual(["Email reply", "Bug report"]));
    expect(spinner()).toBeNull();
    expect(syncTrayMenu).not.toHaveBeenCalled();
    // The host makes the palette once the first cards show, not after the whole library.
    await waitFor(() => expect(invoke).toHaveBeenCalledWith("main_painted"));

    all.resolve(library());
    await waitFor(() =>
      expect(cardTitles()).toEqual(["Email reply", "Bug report", "Cover letter"]),
    );
    expect(syncTrayMenu).toHaveBeenCalledTimes(1);
    await new Promise((frame) => requestAnimationFrame(() => setTimeout(frame)));
    expect(vi.mocked(invoke).mock.calls).toEqual([["main_painted"]]);
  });

  it.each([
    ["the library is empty", () => vi.mocked(getAllPrompts).mockResolvedValueOnce([])],
    ["the library cannot be read", () => vi.mocked(initDatabase).mockRejectedValue("no file")],
  ])("tells the host once that the window shows its content when %s", async (_case, start) => {
    start();
    render(<App />);

    await waitFor(() => expect(invoke).toHaveBeenCalledWith("main_painted"));
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the database cannot be opened", () => vi.mocked(initDatabase).mockRejectedValue("no file")],
    ["the prompts cannot be read", () => vi.mocked(getAllPrompts).mockRejectedValueOnce("no file")],
  ])("shows the banner over the empty state when %s", async (_case, fail) => {
    fail();
    render(<App />);

    await screen.findByRole("alert");
    expect(banner()).toBe("无法加载数据，请检查数据库连接或重启应用。");
    expect(screen.getByText("没有提示词")).toBeTruthy();
    expect(syncTrayMenu).not.toHaveBeenCalled();
    expect(listen).not.toHaveBeenCalledWith("paste-prompt-content", expect.anything());
  });
  it("keeps the loaded prompts when only the subscription fails", async () => {
    vi.mocked(getAllPrompts).mockResolvedValueOnce(library());
    const usual = vi.mocked(listen).getMockImplementation()!;
    vi.mocked(listen).mockImplementation(async (event, handler) =>
      event === "paste-prompt-content" ? Promise.reject("no event bus") : usual(event, handler),
    );
    try {
      render(<App />);

      await screen.findByRole("alert");
      expect(banner()).toBe("无法加载数据，请检查数据库连接或重启应用。");
      expect(cardTitles()).toEqual(["Email reply", "Bug report", "Cover letter"]);
    } finally {
      vi.mocked(listen).mockImplementation(usual);
    }
  });
});

describe("App filtering and title", () => {
  it("narrows by tag, favourites and search, keeping the search across filter changes", async () => {
    await renderApp();
    const sidebar = within(screen.getByRole("complementary"));

    fireEvent.input(screen.getByPlaceholderText("在当前视图中搜索..."), {
      target: { value: "RE" },
    });
    expect(panelTitle()).toBe('所有提示词 (搜索: "RE")');
    expect(cardTitles()).toEqual(["Email reply", "Bug report"]);

    fireEvent.click(sidebar.getByText("收藏提示词"));
    expect(panelTitle()).toBe('收藏提示词 (搜索: "RE")');
    expect(cardTitles()).toEqual(["Email reply"]);

    fireEvent.click(sidebar.getByText("所有提示词"));
    fireEvent.input(screen.getByPlaceholderText("在当前视图中搜索..."), {
      target: { value: "   " },
    });
    expect(panelTitle()).toBe("所有提示词");
    expect(cardTitles()).toEqual(["Email reply", "Bug report", "Cover letter"]);
  });

  it("names the tag from the loaded prompts and keeps the filter after the tag is gone", async () => {
    vi.mocked(getAllTags).mockResolvedValue([{ ...idea, name: "Sidebar name", count: 2 }]);
    await renderApp();

    fireEvent.click(await screen.findByText("Sidebar name"));
    expect(panelTitle()).toBe("标签: Idea");
    expect(cardTitles()).toEqual(["Bug report", "Cover letter"]);

    // The tag is deleted in the manager; closing it reloads a list that no longer carries it.
    vi.mocked(getAllPrompts).mockResolvedValueOnce([prompt("a"), prompt("b")]);
    await useTagManager();

    await waitFor(() => expect(panelTitle()).toBe("已过滤提示词"));
    expect(screen.getByText("没有找到匹配的提示词")).toBeTruthy();
  });

  it("tells a search without a match from an empty library, and clears the search", async () => {
    await renderApp();
    const search = screen.getByPlaceholderText<HTMLInputElement>("在当前视图中搜索...");
    fireEvent.input(search, { target: { value: "nothing like it" } });
    expect(screen.queryByText("没有提示词")).toBeNull();
    expect(screen.getByText("没有找到匹配的提示词")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "清除搜索" }));
    expect(search.value).toBe("");
    expect(cardTitles()).toEqual(["Email reply", "Bug report", "Cover letter"]);
  });
});

describe("App handlers", () => {
  it("asks before deleting and removes the prompt on 删除 only", async () => {
    vi.mocked(deletePrompt).mockResolvedValue(true);
    await renderApp();

    fireEvent.click(within(card("Bug report")).getByTitle("删除提示词"));
    const dialog = within(screen.getByRole("alertdialog"));
    expect(dialog.getByText("确定要删除这个提示词吗？删除后 8 秒内可以撤销。")).toBeTruthy();
    fireEvent.click(dialog.getByText("取消"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(deletePrompt).not.toHaveBeenCalled();

    fireEvent.click(within(card("Bug report")).getByTitle("删除提示词"));
    fireEvent.click(screen.getByText("删除"));
    await waitFor(() => expect(cardTitles()).toEqual(["Email reply", "Cover letter"]));
    expect(deletePrompt).toHaveBeenCalledWith("b");
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("undoes a deletion by 撤销 or Ctrl+Z while its notice shows, and not after 8 s", async () => {
    vi.mocked(deletePrompt).mockResolvedValue(true);
    vi.mocked(restorePrompt).mockImplementation(async (deleted: Prompt) => deleted);
    // Newest change first: a restored prompt goes back to its place by its own time.
    const dated = library().map((p, i) => ({ ...p, dateModified: `2024-01-0${3 - i}T00:00:00Z` }));
    await renderApp(dated);
    const notice = () => screen.queryByText(/^已删除/)?.parentElement ?? null;
    const remove = async (title: string) => {
      fireEvent.click(within(card(title)).getByTitle("删除提示词"));
      fireEvent.click(screen.getByText("删除"));
      await waitFor(() => expect(screen.queryByRole("heading", { name: title })).toBeNull());
    };

    await remove("Bug report");
    expect(notice()?.textContent).toBe("已删除「Bug report」撤销");
    const traySyncs = vi.mocked(syncTrayMenu).mock.calls.length;
    fireEvent.click(within(notice()!).getByText("撤销"));
    await waitFor(() =>
      expect(cardTitles()).toEqual(["Email reply", "Bug report", "Cover letter"]),
    );
    expect(restorePrompt).toHaveBeenCalledWith(dated[1]);
    expect(notice()).toBeNull();
    // The tray follows.
    await waitFor(() => expect(syncTrayMenu).toHaveBeenCalledTimes(traySyncs + 1));

    await remove("Cover letter");
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    await waitFor(() => expect(cardTitles()).toContain("Cover letter"));
    // One deletion, one undo.
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    expect(restorePrompt).toHaveBeenCalledTimes(2);

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await remove("Email reply");
      expect(notice()).not.toBeNull();
      vi.advanceTimersByTime(7900);
      expect(notice()).not.toBeNull();
      vi.advanceTimersByTime(100);
      await waitFor(() => expect(notice()).toBeNull());
      fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
      expect(restorePrompt).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("puts a new prompt first, and an edited one where the order puts it at once", async () => {
    vi.mocked(createPrompt).mockImplementation(async (input: PromptInput) =>
      prompt("new", { title: input.title, content: input.content }),
    );
    vi.mocked(updatePrompt).mockImplementation(async (id: string, input: PromptInput) =>
      prompt(id, {
        title: input.title,
        content: input.content,
        dateModified: new Date().toISOString(),
      }),
    );
    await renderApp();

    fireEvent.click(screen.getByRole("button", { name: "创建新提示词" }));
    await saveInEditor("Fresh", "text");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(cardTitles()).toEqual(["Fresh", "Email reply", "Bug report", "Cover letter"]);

    fireEvent.click(within(card("Cover letter")).getByTitle("编辑提示词"));
    expect((screen.getByLabelText("标题") as HTMLInputElement).value).toBe("Cover letter");
    await saveInEditor("Cover letter v2", "text");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(updatePrompt).toHaveBeenCalledWith("c", {
      title: "Cover letter v2",
      content: "text",
      tags: [work, idea],
    });
    expect(cardTitles()).toEqual(["Cover letter v2", "Fresh", "Email reply", "Bug report"]);

    fireEvent.change(screen.getByLabelText("排序"), { target: { value: "title" } });
    expect(cardTitles()).toEqual(["Bug report", "Cover letter v2", "Email reply", "Fresh"]);
    expect(localStorage.getItem("quillory.promptOrder")).toBe("title");
    localStorage.clear();
  });

  it("moves a prompt pasted from the tray first in 最近使用 order at once", async () => {
    localStorage.setItem("quillory.promptOrder", "used");
    vi.mocked(pastePromptFromTray).mockResolvedValue("2030-01-01 00:00:00");
    await renderApp(library().map((p, i) => ({ ...p, dateUsed: `2024-01-0${3 - i} 00:00:00` })));
    expect(cardTitles()).toEqual(["Email reply", "Bug report", "Cover letter"]);

    const [, paste] = vi
      .mocked(listen)
      .mock.calls.find(([event]) => event === "paste-prompt-content")!;
    const event = { event: "paste-prompt-content", payload: "c" };
    await paste(event);
    expect(pastePromptFromTray).toHaveBeenCalledWith(event);
    await waitFor(() =>
      expect(cardTitles()).toEqual(["Cover letter", "Email reply", "Bug report"]),
    );
    localStorage.clear();
  });

  it("keeps both answers of two favourite toggles that complete in reverse order", async () => {
    const first = deferred<boolean>();
    const second = deferred<boolean>();
    vi.mocked(toggleFavorite)
      .mockReturnValueOnce(first.promise)
      .mockReturnValueOnce(second.promise);
    await renderApp();

    fireEvent.click(within(card("Bug report")).getByRole("button", { name: "收藏" }));
    fireEvent.click(within(card("Email reply")).getByRole("button", { name: "取消收藏" }));
    second.resolve(false);
    await waitFor(() =>
      expect(within(card("Email reply")).getByRole("button", { name: "收藏" })).toBeTruthy(),
    );
    first.resolve(true);
    await waitFor(() =>
      expect(within(card("Bug report")).getByRole("button", { name: "取消收藏" })).toBeTruthy(),
    );
    expect(within(card("Email reply")).getByRole("button", { name: "收藏" })).toBeTruthy();
  });

  it.each([
    ["create first, then delete", ["create", "delete"]],
    ["delete first, then create", ["delete", "create"]],
  ])(
    "loses no change when a create and a delete complete in either order: %s",
    async (_, order) => {
      const created = deferred<Prompt>();
      const deleted = deferred<boolean>();
      vi.mocked(createPrompt).mockReturnValue(created.promise);
      vi.mocked(deletePrompt).mockReturnValue(deleted.promise);
      await renderApp();

      fireEvent.click(screen.getByRole("button", { name: "创建新提示词" }));
      await saveInEditor("Fresh", "text");
      fireEvent.click(within(card("Bug report")).getByTitle("删除提示词"));
      fireEvent.click(screen.getByText("删除"));
      for (const step of order) {
        if (step === "create") {
          created.resolve(prompt("new", { title: "Fresh" }));
        } else {
          deleted.resolve(true);
        }
        await waitFor(() =>
          expect(screen.queryAllByRole(step === "create" ? "dialog" : "alertdialog")).toEqual([]),
        );
      }
      expect(cardTitles()).toEqual(["Fresh", "Email reply", "Cover letter"]);
    },
  );

  it("keeps changes made while a full reload runs", async () => {
    vi.mocked(createPrompt).mockResolvedValue(prompt("new", { title: "Fresh" }));
    await renderApp();

    const reload = deferred<Prompt[]>();
    vi.mocked(getAllPrompts).mockReturnValueOnce(reload.promise);
    await useTagManager();
    fireEvent.click(screen.getByRole("button", { name: "创建新提示词" }));
    await saveInEditor("Fresh", "text");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    // Read before the create reached the database.
    reload.resolve(library());
    await waitFor(() =>
      expect(cardTitles()).toEqual(["Fresh", "Email reply", "Bug report", "Cover letter"]),
    );
  });

  it("reads the list again only after the tag manager changed a tag", async () => {
    await renderApp();

    await useTagManager({ keep: true });
    await new Promise((settle) => setTimeout(settle));
    expect(getAllPrompts).toHaveBeenCalledTimes(1);

    vi.mocked(getAllPrompts).mockResolvedValueOnce([prompt("a", { title: "Reloaded" })]);
    await useTagManager();
    await waitFor(() => expect(cardTitles()).toEqual(["Reloaded"]));
    expect(getAllPrompts).toHaveBeenCalledTimes(2);
  });

  it("keeps the list on screen while reloads run and shows the newest answer", async () => {
    await renderApp();
    const older = deferred<Prompt[]>();
    const newer = deferred<Prompt[]>();
    vi.mocked(getAllPrompts).mockReturnValueOnce(older.promise).mockReturnValueOnce(newer.promise);
    await useTagManager();
    await useTagManager();

    expect(spinner()).toBeNull();
    older.resolve([prompt("old")]);
    await new Promise((settle) => setTimeout(settle));
    expect(cardTitles()).toEqual(["Email reply", "Bug report", "Cover letter"]);

    newer.resolve([prompt("new", { title: "Newest" })]);
    await waitFor(() => expect(cardTitles()).toEqual(["Newest"]));
    expect(spinner()).toBeNull();
  });
});

describe("App failures", () => {
  it.each<[string, () => void, () => Promise<void>, string, () => void]>([
    [
      "save",
      () => vi.mocked(createPrompt).mockRejectedValue("disk full"),
      async () => {
        fireEvent.click(screen.getByRole("button", { name: "创建新提示词" }));
        await saveInEditor("Fresh", "text");
      },
      "保存提示词失败，请重试。",
      () => expect(screen.getByRole("dialog")).toBeTruthy(),
    ],
    [
      "delete",
      () => vi.mocked(deletePrompt).mockRejectedValue("disk full"),
      async () => {
        fireEvent.click(within(card("Bug report")).getByTitle("删除提示词"));
        fireEvent.click(screen.getByText("删除"));
      },
      "删除提示词失败，请重试。",
      () => expect(screen.queryByRole("alertdialog")).toBeNull(),
    ],
    [
      "favourite",
      () => vi.mocked(toggleFavorite).mockRejectedValue("disk full"),
      async () => {
        fireEvent.click(within(card("Bug report")).getByRole("button", { name: "收藏" }));
      },
      "操作失败，请重试。",
      () => expect(within(card("Bug report")).getByRole("button", { name: "收藏" })).toBeTruthy(),
    ],
    [
      "reload",
      () => vi.mocked(getAllPrompts).mockRejectedValueOnce("disk full"),
      () => useTagManager(),
      "刷新数据失败，请重试。",
      () => expect(spinner()).toBeNull(),
    ],
  ])("a failed %s is shown in the banner", async (_, fail, act, text, after) => {
    await renderApp();
    fail();

    await act();

    await waitFor(() => expect(banner()).toBe(text));
    expect(cardTitles()).toEqual(["Email reply", "Bug report", "Cover letter"]);
    after();
  });

  it("clears the banner on × and when a handler that clears it starts again", async () => {
    vi.mocked(toggleFavorite)
      .mockRejectedValueOnce("disk full")
      .mockRejectedValueOnce("disk full")
      .mockResolvedValueOnce(true);
    await renderApp();

    const star = () => within(card("Bug report")).getAllByRole("button")[0]!;
    fireEvent.click(star());
    await screen.findByRole("alert");
    fireEvent.click(within(screen.getByRole("alert")).getByText("×"));
    expect(screen.queryByRole("alert")).toBeNull();

    fireEvent.click(star());
    await screen.findByRole("alert");
    fireEvent.click(star());
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });
});

describe("App keeps the sidebar and the tray true", () => {
  const countOf = (name: string) =>
    within(screen.getByRole("complementary")).getByText(name).closest("button")!.textContent;

  it("reads the tags and syncs the tray after a save that creates a tag, a rename and a delete", async () => {
    vi.mocked(getAllTags).mockResolvedValue([{ ...work, count: 2 }]);
    await renderApp();
    await waitFor(() => expect(countOf("Work")).toBe("Work2"));
    expect(syncTrayMenu).toHaveBeenCalledTimes(1);

    // A new prompt with a new tag.
    vi.mocked(createPrompt).mockResolvedValue(prompt("new", { title: "Fresh", tags: [idea] }));
    vi.mocked(getAllTags).mockResolvedValue([
      { ...idea, count: 1 },
      { ...work, count: 2 },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "创建新提示词" }));
    await saveInEditor("Fresh", "text");
    await waitFor(() => expect(countOf("Idea")).toBe("Idea1"));
    expect(syncTrayMenu).toHaveBeenCalledTimes(2);

    // A rename: the tray shows titles.
    vi.mocked(updatePrompt).mockResolvedValue(prompt("b", { title: "Bug report v2" }));
    fireEvent.click(within(card("Bug report")).getByTitle("编辑提示词"));
    await saveInEditor("Bug report v2", "text");
    await waitFor(() => expect(syncTrayMenu).toHaveBeenCalledTimes(3));

    // The last prompt of Idea goes: the tag stays, without a count.
    vi.mocked(deletePrompt).mockResolvedValue(true);
    vi.mocked(getAllTags).mockResolvedValue([
      { ...idea, count: 0 },
      { ...work, count: 2 },
    ]);
    fireEvent.click(within(card("Fresh")).getByTitle("删除提示词"));
    fireEvent.click(screen.getByText("删除"));
    await waitFor(() => expect(countOf("Idea")).toBe("Idea"));
    expect(syncTrayMenu).toHaveBeenCalledTimes(4);
  });

  it("stores one prompt for a double click on 保存, and shows that it saves", async () => {
    const created = deferred<Prompt>();
    vi.mocked(createPrompt).mockReturnValue(created.promise);
    await renderApp();

    fireEvent.click(screen.getByRole("button", { name: "创建新提示词" }));
    await saveInEditor("Fresh", "text");
    fireEvent.click(screen.getByRole("button", { name: /^保存/ }));
    await waitFor(() =>
      expect(screen.getByRole<HTMLButtonElement>("button", { name: "保存中..." }).disabled).toBe(
        true,
      ),
    );
    fireEvent.click(screen.getByRole("button", { name: "保存中..." }));
    created.resolve(prompt("new", { title: "Fresh" }));

    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(createPrompt).toHaveBeenCalledTimes(1);
    expect(cardTitles()).toEqual(["Fresh", "Email reply", "Bug report", "Cover letter"]);
  });

  it("deletes once for a double click on 删除", async () => {
    const deleted = deferred<boolean>();
    vi.mocked(deletePrompt).mockReturnValue(deleted.promise);
    await renderApp();

    fireEvent.click(within(card("Bug report")).getByTitle("删除提示词"));
    fireEvent.click(screen.getByText("删除"));
    fireEvent.click(within(screen.getByRole("alertdialog")).getAllByRole("button")[1]!);
    deleted.resolve(true);

    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(deletePrompt).toHaveBeenCalledTimes(1);
  });

  it("loads the whole list after a change when the list had failed to load", async () => {
    vi.mocked(getAllPrompts).mockRejectedValueOnce("disk full");
    vi.mocked(createPrompt).mockResolvedValue(prompt("new", { title: "Fresh" }));
    render(<App />);
    await screen.findByRole("alert");

    vi.mocked(getAllPrompts).mockResolvedValueOnce([
      prompt("new", { title: "Fresh" }),
      ...library(),
    ]);
    fireEvent.click(screen.getByRole("button", { name: "创建新提示词" }));
    await saveInEditor("Fresh", "text");

    await waitFor(() =>
      expect(cardTitles()).toEqual(["Fresh", "Email reply", "Bug report", "Cover letter"]),
    );
    expect(getAllPrompts).toHaveBeenCalledTimes(2);
  });
});

describe("App keyboard", () => {
  const press = (key: string, init: KeyboardEventInit = {}) =>
    fireEvent.keyDown(document.activeElement ?? document.body, { key, ...init });

  it("moves the focus into the editor, keeps Tab inside and gives it back on closing", async () => {
    await renderApp();
    const add = screen.getByRole("button", { name: "创建新提示词" });
    add.focus();
    fireEvent.click(add);

    const dialog = screen.getByRole("dialog");
    expect(document.activeElement).toBe(screen.getByLabelText("标题"));
    const controls = within(dialog).getAllByRole("button");
    controls.at(-1)!.focus();
    press("Tab");
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(document.activeElement).toBe(controls[0]);
    press("Tab", { shiftKey: true });
    expect(document.activeElement).toBe(controls.at(-1));

    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    expect(document.activeElement).toBe(add);
  });

  it("opens the editor on Ctrl+N and focuses the search on Ctrl+F, unless a dialog is open", async () => {
    await renderApp();
    press("f", { ctrlKey: true });
    expect(document.activeElement).toBe(screen.getByPlaceholderText("在当前视图中搜索..."));

    press("n", { ctrlKey: true });
    expect(screen.getByRole("dialog")).toBeTruthy();
    press("f", { ctrlKey: true });
    expect(document.activeElement).toBe(screen.getByLabelText("标题"));
  });

  it("lists the keys on F1, and on ? outside a text field", async () => {
    await renderApp();
    const help = () => screen.queryByRole("dialog", { name: "键盘快捷键" });
    press("F1");
    expect(within(help()!).getByText("Ctrl+D")).toBeTruthy();
    press("Escape");
    expect(help()).toBeNull();

    const search = screen.getByPlaceholderText("在当前视图中搜索...");
    search.focus();
    press("?");
    expect(help()).toBeNull();
    screen.getByLabelText("提示词列表").focus();
    press("?");
    expect(help()).toBeTruthy();
  });

  it("saves with Ctrl+Enter in the editor", async () => {
    vi.mocked(createPrompt).mockResolvedValue(prompt("new", { title: "Fresh" }));
    await renderApp();
    press("n", { ctrlKey: true });
    fireEvent.input(screen.getByLabelText("标题"), { target: { value: "Fresh" } });
    fireEvent.input(screen.getByLabelText("提示词内容"), { target: { value: "text" } });
    press("Enter", { ctrlKey: true });
    await waitFor(() => expect(createPrompt).toHaveBeenCalledTimes(1));
  });
});

describe("App Escape", () => {
  const press = (key: string, init: KeyboardEventInit = {}) =>
    fireEvent.keyDown(document.activeElement ?? document.body, { key, ...init });
  const escape = () => press("Escape");
  const openDialogs = () => [
    ...screen.queryAllByRole("dialog"),
    ...screen.queryAllByRole("alertdialog"),
  ];

  it("closes the topmost dialog only: the tag manager's question first, then the manager", async () => {
    await renderApp();
    vi.mocked(getAllTags).mockResolvedValue([{ ...idea, count: 2 }]);
    fireEvent.click(screen.getByTitle("管理标签"));
    fireEvent.click(await screen.findByRole("button", { name: "删除标签 Idea" }));
    expect(screen.getByRole("alertdialog")).toBeTruthy();

    escape();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(deleteTag).not.toHaveBeenCalled();

    escape();
    expect(screen.queryByRole("dialog")).toBeNull();
    // Nothing open: Escape does nothing more.
    escape();
  });

  it.each([
    [
      "the delete question",
      () => fireEvent.click(within(card("Bug report")).getByTitle("删除提示词")),
    ],
    ["the settings", () => fireEvent.click(screen.getByRole("button", { name: "设置" }))],
    [
      "an unchanged editor",
      () => fireEvent.click(within(card("Bug report")).getByTitle("编辑提示词")),
    ],
  ])("closes %s", async (_, openDialog) => {
    await renderApp();
    openDialog();
    expect(openDialogs()).toHaveLength(1);
    escape();
    expect(openDialogs()).toEqual([]);
    expect(deletePrompt).not.toHaveBeenCalled();
  });

  it("asks before closing an editor holding changes, and 放弃 closes it unsaved", async () => {
    await renderApp();
    const add = screen.getByRole("button", { name: "创建新提示词" });
    add.focus();
    fireEvent.click(add);
    fireEvent.input(screen.getByLabelText("标题"), { target: { value: "Fresh" } });
    escape();
    const question = within(screen.getByRole("alertdialog"));
    expect(question.getByText("放弃未保存的修改？")).toBeTruthy();
    fireEvent.click(question.getByRole("button", { name: "放弃" }));
    expect(openDialogs()).toEqual([]);
    expect(createPrompt).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(add);
  });
});
