import { act, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TagWithCount } from "../../data/types";
import { TagManager, type TagManagerProps } from "./TagManager";
import { deferred } from "../testing/deferred";
import { useTags } from "../state/useTags";

vi.mock("../../data/tags", () => ({
  getAllTags: vi.fn(),
  updateTag: vi.fn(),
  deleteTag: vi.fn(),
  findTagByName: vi.fn(),
  mergeTag: vi.fn(),
  createTag: vi.fn(),
}));
vi.mock("../../shell", () => ({ emit: vi.fn() }));

const { getAllTags, updateTag, deleteTag, findTagByName, mergeTag, createTag } =
  await import("../../data/tags");
const { emit } = await import("../../shell");

const TAGS: TagWithCount[] = [
  { id: "t-a", name: "Alpha", color: "#EF4444", count: 3 },
  { id: "t-b", name: "写作", color: "#14B8A6", count: 0 },
  { id: "t-c", name: "工作", color: "#000000", count: 1 },
];

// What the store holds: the repository calls below read and change it.
let stored: TagWithCount[];

beforeEach(() => {
  stored = TAGS.map((tag) => ({ ...tag }));
  vi.mocked(getAllTags).mockImplementation(async () => stored.map((tag) => ({ ...tag })));
  vi.mocked(updateTag).mockImplementation(async (id, name, color) => {
    stored = stored.map((tag) => (tag.id === id ? { ...tag, name, color } : tag));
    return true;
  });
  vi.mocked(deleteTag).mockImplementation(async (id) => {
    stored = stored.filter((tag) => tag.id !== id);
    return true;
  });
  vi.mocked(findTagByName).mockImplementation(async (name) => {
    const found = stored.find((tag) => tag.name === name);
    return found && { id: found.id, name: found.name, color: found.color };
  });
  // The prompts of the fixture carry one of the two tags each.
  vi.mocked(mergeTag).mockImplementation(async (fromId, intoId) => {
    const from = stored.find((tag) => tag.id === fromId)!;
    stored = stored
      .filter((tag) => tag.id !== fromId)
      .map((tag) => (tag.id === intoId ? { ...tag, count: tag.count + from.count } : tag));
    return true;
  });
  vi.mocked(createTag).mockImplementation(async (name, color) => {
    const tag = { id: `t-${name}`, name, color };
    stored.push({ ...tag, count: 0 });
    return tag;
  });
  vi.mocked(emit).mockResolvedValue(undefined);
});

afterEach(() => {
  vi.resetAllMocks();
  vi.restoreAllMocks();
});

const onTagsChanged = vi.fn();

/** The manager with the tags held by the main view's hook, as the page gives them. */
function Managed(props: Pick<TagManagerProps, "isOpen" | "onClose">) {
  const tags = useTags();
  return (
    <TagManager
      {...props}
      tags={tags.tags}
      onReloadTags={tags.reload}
      onTagsChanged={async () => {
        onTagsChanged();
        await tags.reload();
      }}
    />
  );
}

async function openManager() {
  const onClose = vi.fn();
  const view = render(<Managed isOpen onClose={onClose} />);
  await screen.findByText("Alpha");
  const setOpen = async (isOpen: boolean) => {
    view.rerender(<Managed isOpen={isOpen} onClose={onClose} />);
    await settle();
  };
  return { onClose, setOpen };
}

const rows = () => screen.getAllByRole("listitem");
const rowOf = (name: string) => screen.getByText(name).closest("li")!;
const nameField = () => screen.getByLabelText<HTMLInputElement>("标签名称");
const saveButton = () => screen.getByRole<HTMLButtonElement>("button", { name: /^保存/ });
const chosenSwatches = () =>
  screen
    .getAllByRole("button", { name: /^选择颜色 / })
    .filter((swatch) => swatch.className.includes("ring-2"))
    .map((swatch) => swatch.getAttribute("aria-label"));

// Lets every awaited call that is already answered complete, and draws the outcome.
const settle = () => act(() => new Promise<void>((done) => setTimeout(done, 0)));

async function clickAndSettle(button: HTMLElement) {
  fireEvent.click(button);
  await settle();
}

function startEdit(name: string) {
  fireEvent.click(screen.getByRole("button", { name: `编辑标签 ${name}` }));
}

function rename(text: string) {
  fireEvent.input(nameField(), { target: { value: text } });
}

describe("TagManager", () => {
  it("draws nothing while closed", () => {
    const { container } = render(<Managed isOpen={false} onClose={vi.fn()} />);
    expect(container.innerHTML).toBe("");
  });

  it("lists every tag by name, Chinese by pinyin, with its dot and its count, 0 included", async () => {
    const loading = deferred<TagWithCount[]>();
    vi.mocked(getAllTags).mockReturnValueOnce(loading.promise).mockReturnValueOnce(loading.promise);
    render(<Managed isOpen onClose={vi.fn()} />);
    expect(screen.getByText("加载中...")).toBeTruthy();
    loading.resolve(TAGS);
    await settle();

    expect(screen.queryByText("加载中...")).toBeNull();
    expect(
      rows().map((row) => [
        row.querySelector<HTMLElement>(".rounded-full")!.style.backgroundColor,
        row.textContent,
      ]),
    ).toEqual([
      ["#000000", "工作1"],
      ["#14B8A6", "写作0"],
      ["#EF4444", "Alpha3"],
    ]);
    // Only the name has a tooltip, for names too long to show whole.
    expect(
      within(rowOf("Alpha"))
        .getAllByTitle(/./)
        .map((found) => found.textContent),
    ).toEqual(["Alpha"]);
  });

  it("shows 暂无标签 for an empty library", async () => {
    stored = [];
    render(<Managed isOpen onClose={vi.fn()} />);
    expect(await screen.findByText("暂无标签")).toBeTruthy();
  });

  it("reloads at every opening, clears the error, and keeps the list when a load fails", async () => {
    const { setOpen } = await openManager();
    vi.mocked(getAllTags).mockRejectedValueOnce("database is locked");
    await setOpen(false);
    await setOpen(true);
    expect(screen.getByText("加载标签失败，请重试")).toBeTruthy();
    expect(rows()).toHaveLength(3);

    stored = [TAGS[0]!];
    await setOpen(false);
    await setOpen(true);
    // Once when the page starts, then at each of the three openings.
    expect(getAllTags).toHaveBeenCalledTimes(4);
    expect(screen.queryByText("加载标签失败，请重试")).toBeNull();
    expect(rows()).toHaveLength(1);
  });

  it("shows a failed first load above 暂无标签", async () => {
    vi.mocked(getAllTags).mockRejectedValue("no database");
    render(<Managed isOpen onClose={vi.fn()} />);
    expect(await screen.findByText("加载标签失败，请重试")).toBeTruthy();
    const error = screen.getByText("加载标签失败，请重试");
    const empty = screen.getByText("暂无标签");
    expect(error.compareDocumentPosition(empty) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("edits one tag at a time, marking the chosen swatch", async () => {
    await openManager();
    startEdit("Alpha");
    expect(nameField().value).toBe("Alpha");
    expect(nameField().placeholder).toBe("输入标签名称");
    expect(chosenSwatches()).toEqual(["选择颜色 #EF4444"]);
    expect(screen.getAllByRole("button", { name: /^选择颜色 / })).toHaveLength(8);
    fireEvent.click(screen.getByRole("button", { name: "选择颜色 #000000" }));
    expect(chosenSwatches()).toEqual(["选择颜色 #000000"]);

    // A colour from the editor's palette is not offered here, so nothing is marked.
    startEdit("写作");
    expect(screen.getAllByLabelText("标签名称")).toHaveLength(1);
    expect(nameField().value).toBe("写作");
    expect(chosenSwatches()).toEqual([]);
    expect(within(rowOf("Alpha")).queryByRole("button", { name: "保存" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(screen.queryByLabelText("标签名称")).toBeNull();
  });

  it.each(["", "   ", "\t\n"])("disables 保存 for the name %j", async (name) => {
    await openManager();
    startEdit("Alpha");
    rename(name);
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(saveButton());
    expect(updateTag).not.toHaveBeenCalled();
  });

  it("saves the name trimmed, updates the row in place and announces it", async () => {
    await openManager();
    startEdit("写作");
    rename("  随笔 ");
    expect(saveButton().disabled).toBe(false);
    await clickAndSettle(saveButton());

    expect(updateTag).toHaveBeenCalledWith("t-b", "随笔", "#14B8A6");
    expect(emit).toHaveBeenCalledWith("tags-changed", { action: "update", id: "t-b" });
    expect(onTagsChanged).toHaveBeenCalledTimes(1);
    expect(screen.queryByLabelText("标签名称")).toBeNull();
    expect(rows().map((row) => row.textContent)).toEqual(["工作1", "随笔0", "Alpha3"]);
  });

  it("saves a rename on Enter, but not while an input method composes", async () => {
    await openManager();
    startEdit("Alpha");
    rename("Beta");
    fireEvent.keyDown(nameField(), { key: "Enter", isComposing: true });
    expect(updateTag).not.toHaveBeenCalled();
    fireEvent.keyDown(nameField(), { key: "Enter" });
    await settle();
    expect(updateTag).toHaveBeenCalledWith("t-a", "Beta", "#EF4444");
    expect(screen.queryByLabelText("标签名称")).toBeNull();
  });

  it("asks before a rename onto another tag's name and merges the two on 合并", async () => {
    await openManager();
    startEdit("Alpha");
    rename(" 工作 ");
    await clickAndSettle(saveButton());

    const question = screen.getByRole("alertdialog");
    expect(within(question).getByRole("heading").textContent).toBe("合并到已有标签「工作」？");
    expect(within(question).getByText(/「Alpha」的 3 条提示词将改用「工作」/)).toBeTruthy();
    expect(updateTag).not.toHaveBeenCalled();
    await clickAndSettle(within(question).getByRole("button", { name: "合并" }));

    expect(mergeTag).toHaveBeenCalledWith("t-a", "t-c");
    expect(updateTag).not.toHaveBeenCalled();
    expect(emit).toHaveBeenCalledWith("tags-changed", { action: "delete", id: "t-a" });
    expect(onTagsChanged).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.queryByLabelText("标签名称")).toBeNull();
    // The counts add up on the remaining tag, which keeps its colour.
    expect(rows().map((row) => row.textContent)).toEqual(["工作4", "写作0"]);
  });

  it("leaves both tags and the edit as they were when the merge is declined", async () => {
    await openManager();
    startEdit("Alpha");
    rename("工作");
    await clickAndSettle(saveButton());
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "取消" }));

    expect(mergeTag).not.toHaveBeenCalled();
    expect(nameField().value).toBe("工作");
    expect(rows()).toHaveLength(3);
  });

  it("creates a tag in the editor's next colour on Enter, and refuses a name in use", async () => {
    await openManager();
    fireEvent.click(screen.getByRole("button", { name: "新建标签" }));
    const field = screen.getByLabelText<HTMLInputElement>("新标签名称");
    expect(document.activeElement).toBe(field);
    fireEvent.input(field, { target: { value: "写作" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(screen.getByText("已有标签「写作」")).toBeTruthy();
    expect(createTag).not.toHaveBeenCalled();

    fireEvent.input(field, { target: { value: " 灵感 " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    // The library has red, teal and black: blue is the first of the editor's colours unused.
    expect(createTag).toHaveBeenCalledWith("灵感", "#3B82F6");
    expect(emit).toHaveBeenCalledWith("tags-changed", { action: "create", id: "t-灵感" });
    expect(screen.queryByLabelText("新标签名称")).toBeNull();
    expect(rows().map((row) => row.textContent)).toEqual(["工作1", "灵感0", "写作0", "Alpha3"]);
  });

  it("keeps edit mode and what was typed when the update fails", async () => {
    vi.mocked(updateTag).mockRejectedValueOnce("disk full");
    await openManager();
    startEdit("Alpha");
    rename("Beta");
    fireEvent.click(screen.getByRole("button", { name: "选择颜色 #3B82F6" }));
    await clickAndSettle(saveButton());

    expect(screen.getByText("更新标签失败，请重试")).toBeTruthy();
    expect(nameField().value).toBe("Beta");
    expect(chosenSwatches()).toEqual(["选择颜色 #3B82F6"]);
    expect(emit).not.toHaveBeenCalled();
    expect(onTagsChanged).not.toHaveBeenCalled();
  });

  it("lets an update stand when its announcement fails", async () => {
    vi.mocked(emit).mockRejectedValueOnce("bus gone");
    await openManager();
    startEdit("Alpha");
    fireEvent.click(screen.getByRole("button", { name: "选择颜色 #10B981" }));
    await clickAndSettle(saveButton());

    expect(emit).toHaveBeenCalledWith("tags-changed", { action: "update", id: "t-a" });
    expect(screen.queryByLabelText("标签名称")).toBeNull();
    expect(screen.queryByText("更新标签失败，请重试")).toBeNull();
    expect(rowOf("Alpha").querySelector<HTMLElement>(".rounded-full")!.style.backgroundColor).toBe(
      "#10B981",
    );
  });

  it("shows 加载中... above the list while a save runs, and keeps another edit begun meanwhile", async () => {
    const saving = deferred<boolean>();
    vi.mocked(updateTag).mockReturnValueOnce(saving.promise);
    await openManager();
    startEdit("Alpha");
    rename("Alpha 2");
    fireEvent.click(saveButton());
    expect(screen.getByText("加载中...")).toBeTruthy();
    expect(rows()).toHaveLength(3);

    startEdit("工作");
    rename("工作中");
    stored[0]!.name = "Alpha 2";
    saving.resolve(true);
    await settle();
    expect(screen.getByText("Alpha 2")).toBeTruthy();
    expect(nameField().value).toBe("工作中");
    expect(screen.queryByText("加载中...")).toBeNull();
  });

  it("keeps an edit across closing and reopening", async () => {
    const { onClose, setOpen } = await openManager();
    startEdit("工作");
    rename("未保存");
    fireEvent.click(screen.getByRole("button", { name: "选择颜色 #8B5CF6" }));
    for (const close of screen.getAllByRole("button", { name: "关闭" })) {
      fireEvent.click(close);
    }
    expect(onClose).toHaveBeenCalledTimes(2);

    await setOpen(false);
    await setOpen(true);
    expect(nameField().value).toBe("未保存");
    expect(chosenSwatches()).toEqual(["选择颜色 #8B5CF6"]);
  });

  it("asks before deleting and does nothing on 取消", async () => {
    await openManager();
    fireEvent.click(screen.getByRole("button", { name: "删除标签 写作" }));
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).getByRole("heading").textContent).toBe("确认删除");
    expect(
      within(dialog).getByText(
        "确定要删除这个标签吗？此操作无法撤销，并且将从所有提示词中移除此标签。",
      ),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(deleteTag).not.toHaveBeenCalled();
    expect(rows()).toHaveLength(3);
  });

  it("deletes on 删除, drops the row and announces it", async () => {
    await openManager();
    fireEvent.click(screen.getByRole("button", { name: "删除标签 写作" }));
    await clickAndSettle(screen.getByRole("button", { name: "删除" }));

    expect(deleteTag).toHaveBeenCalledWith("t-b");
    expect(emit).toHaveBeenCalledWith("tags-changed", { action: "delete", id: "t-b" });
    expect(onTagsChanged).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(rows().map((row) => row.textContent)).toEqual(["工作1", "Alpha3"]);
  });

  it.each([
    ["the deletion fails", "deleteTag", true],
    ["its announcement fails", "emit", false],
  ] as const)("handles a deletion when %s", async (_, failing, stays) => {
    vi.mocked(failing === "emit" ? emit : deleteTag).mockRejectedValueOnce("refused");
    await openManager();
    fireEvent.click(screen.getByRole("button", { name: "删除标签 工作" }));
    await clickAndSettle(screen.getByRole("button", { name: "删除" }));

    expect(emit).toHaveBeenCalledTimes(stays ? 0 : 1);
    expect(screen.queryByText("工作") !== null).toBe(stays);
    expect(screen.queryByText("删除标签失败，请稍后重试") !== null).toBe(stays);
    expect(onTagsChanged).toHaveBeenCalledTimes(stays ? 0 : 1);
  });

  it("writes nothing more while a deletion or a save runs", async () => {
    const first = deferred<boolean>();
    vi.mocked(deleteTag).mockReturnValueOnce(first.promise);
    await openManager();
    startEdit("写作");
    fireEvent.click(screen.getByRole("button", { name: "删除标签 Alpha" }));
    fireEvent.click(screen.getByRole("button", { name: "删除" }));
    await settle();

    const deleteOther = screen.getByRole<HTMLButtonElement>("button", { name: "删除标签 工作" });
    expect(deleteOther.disabled).toBe(true);
    fireEvent.click(deleteOther);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(saveButton().disabled).toBe(true);
    expect(saveButton().textContent).toBe("保存中...");
    fireEvent.click(saveButton());
    expect(updateTag).not.toHaveBeenCalled();

    stored = stored.filter((tag) => tag.id !== "t-a");
    first.resolve(true);
    await settle();
    expect(vi.mocked(deleteTag).mock.calls).toEqual([["t-a"]]);
    expect(deleteOther.disabled).toBe(false);
    expect(rows()).toHaveLength(2);
    expect(screen.queryByText("Alpha")).toBeNull();
  });
});
