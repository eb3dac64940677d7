import { fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EDITOR_PALETTE } from "../../data/tagColors";
import type { Tag } from "../../data/types";
import { PromptEditor, type PromptEditorData } from "./PromptEditor";

const STORED: PromptEditorData = {
  id: "p-1",
  title: "周报",
  content: "总结本周工作",
  tags: [
    { id: "t-1", name: "工作", color: "#10B981" },
    { id: "t-2", name: "写作", color: "#000000" },
  ],
};

function open(initialData?: PromptEditorData, tags?: Tag[]) {
  const onSave = vi.fn();
  const onClose = vi.fn();
  const view = render(
    <PromptEditor isOpen initialData={initialData} onSave={onSave} onClose={onClose} tags={tags} />,
  );
  const rerender = (isOpen: boolean, data = initialData) =>
    view.rerender(
      <PromptEditor
        isOpen={isOpen}
        initialData={data}
        onSave={onSave}
        onClose={onClose}
        tags={tags}
      />,
    );
  return { onSave, onClose, rerender };
}

// The library's tags: green, amber, blue and red taken.
const LIBRARY: Tag[] = [
  { id: "t-process", name: "加工", color: "#10B981" },
  { id: "t-work", name: "工作", color: "#F59E0B" },
  { id: "t-write", name: "写作", color: "#3B82F6" },
  { id: "t-en", name: "Work Notes", color: "#EF4444" },
];

const title = () => screen.getByLabelText<HTMLInputElement>("标题");
const content = () => screen.getByLabelText<HTMLTextAreaElement>("提示词内容");
const tagField = () => screen.getByPlaceholderText<HTMLInputElement>("输入新标签...");
const chipNames = () =>
  screen.queryAllByRole("button", { name: /^移除标签 / }).map((button) => button.parentElement!);

function type(field: HTMLInputElement | HTMLTextAreaElement, text: string) {
  fireEvent.input(field, { target: { value: text } });
}

function addByEnter(text: string) {
  type(tagField(), text);
  return fireEvent.keyDown(tagField(), { key: "Enter" });
}

function save() {
  fireEvent.click(screen.getByRole("button", { name: "保存" }));
}

afterEach(() => vi.restoreAllMocks());

describe("PromptEditor", () => {
  it("draws nothing while closed", () => {
    const { container } = render(
      <PromptEditor isOpen={false} onSave={vi.fn()} onClose={vi.fn()} />,
    );
    expect(container.innerHTML).toBe("");
  });

  it("marks the blanks and built-ins of the body and lists the fields it will ask for", () => {
    open(STORED);
    expect(screen.queryByLabelText("变量标记")).toBeNull();
    type(content(), "把{{语言}}译成{{风格|简洁|详细}}：{{剪贴板}} {{ 语言 }} {{未闭合");
    const marked = screen.getByLabelText("变量标记");
    expect(Array.from(marked.querySelectorAll("mark"), (mark) => mark.textContent)).toEqual([
      "{{语言}}",
      "{{风格|简洁|详细}}",
      "{{剪贴板}}",
      "{{ 语言 }}",
    ]);
    expect(marked.textContent).toBe(content().value);
    expect(screen.getByText("使用时将询问：语言、风格")).toBeTruthy();
  });

  it("opens a stored prompt with its fields and its chips in their stored colours", () => {
    open(STORED);
    expect(screen.getByRole("heading").textContent).toBe("编辑提示词");
    expect(title().value).toBe("周报");
    expect(content().value).toBe("总结本周工作");
    // The tag's colour is the chip's ground (at 21/255); its text a readable shade of it.
    expect(chipNames().map((chip) => [chip.textContent, chip.style.backgroundColor])).toEqual([
      ["工作", "#10B98115"],
      ["写作", "#00000015"],
    ]);
    expect(screen.queryByText("无标签")).toBeNull();
  });

  it("opens a new prompt empty, with no tags", () => {
    open();
    expect(screen.getByRole("heading").textContent).toBe("创建提示词");
    expect(title().value).toBe("");
    expect(content().value).toBe("");
    expect(screen.getByText("无标签")).toBeTruthy();
  });

  it("adds a trimmed chip on Enter without saving, empties the field and keeps its focus", () => {
    const { onSave } = open({ title: "t", content: "c", tags: [] });
    title().focus();
    const enter = addByEnter("  写作  ");
    expect(enter).toBe(false);
    expect(chipNames().map((chip) => chip.textContent)).toEqual(["写作"]);
    expect(tagField().value).toBe("");
    expect(document.activeElement).toBe(tagField());
    expect(onSave).not.toHaveBeenCalled();
  });

  it.each([{ isComposing: true }, { keyCode: 229 }])(
    "leaves Enter to the input method while it composes (%o)",
    (composing) => {
      open();
      type(tagField(), "xie");
      expect(fireEvent.keyDown(tagField(), { key: "Enter", ...composing })).toBe(true);
      expect(fireEvent.keyDown(title(), { key: "Enter", ...composing })).toBe(true);
      expect(chipNames()).toEqual([]);
      expect(tagField().value).toBe("xie");
    },
  );

  it("adds nothing for a field of spaces, and keeps the spaces", () => {
    open();
    addByEnter("   ");
    fireEvent.click(screen.getByRole("button", { name: "添加" }));
    expect(chipNames()).toEqual([]);
    expect(tagField().value).toBe("   ");
  });

  it("does not add a name that is already a chip, but empties the field", () => {
    open(STORED);
    addByEnter("工作");
    type(tagField(), " 写作 ");
    fireEvent.click(screen.getByRole("button", { name: "添加" }));
    expect(chipNames().map((chip) => chip.textContent)).toEqual(["工作", "写作"]);
    expect(tagField().value).toBe("");
    // Names match exactly: another case is another tag in the store.
    addByEnter("Work");
    addByEnter("work");
    expect(chipNames().map((chip) => chip.textContent)).toEqual(["工作", "写作", "Work", "work"]);
  });

  it("gives new chips the least used palette colours and a stored tag's chip its own colour", () => {
    const { onSave } = open({ title: "t", content: "c", tags: [] }, LIBRARY);
    for (const name of ["新一", "工作", "新二", "新三"]) addByEnter(name);
    // 工作 is the stored tag, amber as stored; the new ones skip the library's colours.
    const [, , violet, pink, , indigo] = EDITOR_PALETTE;
    expect(chipNames().map((chip) => [chip.textContent, chip.style.backgroundColor])).toEqual([
      ["新一", `${violet}15`],
      ["工作", "#F59E0B15"],
      ["新二", `${pink}15`],
      ["新三", `${indigo}15`],
    ]);
    save();
    expect(onSave.mock.calls[0]![0].tags[1]).toStrictEqual({
      id: "t-work",
      name: "工作",
      color: "#F59E0B",
    });
  });

  it("shows a stored tag's chip in the colour the library has now", () => {
    open(STORED, [{ id: "t-1", name: "工作", color: "#8B5CF6" }]);
    expect(chipNames().map((chip) => chip.style.backgroundColor)).toEqual([
      "#8B5CF615",
      "#00000015",
    ]);
  });

  it("removes exactly the chosen chip and keeps the others in order", () => {
    open(STORED);
    for (const name of ["a", "b", "c"]) addByEnter(name);
    fireEvent.click(screen.getByRole("button", { name: "移除标签 b" }));
    fireEvent.click(screen.getByRole("button", { name: "移除标签 工作" }));
    expect(chipNames().map((chip) => chip.textContent)).toEqual(["写作", "a", "c"]);
  });

  it("saves title and content exactly as typed and the chips in order, ids where stored", () => {
    const { onSave, onClose } = open(STORED);
    type(title(), "  ");
    type(content(), " 第一行\n第二行 ");
    addByEnter("新标签");
    fireEvent.click(screen.getByRole("button", { name: "移除标签 工作" }));
    save();
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0]![0]).toStrictEqual({
      title: "  ",
      content: " 第一行\n第二行 ",
      tags: [
        { id: "t-2", name: "写作", color: "#000000" },
        { name: "新标签", color: EDITOR_PALETTE[0] },
      ],
    });
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ["title", "", "内容", title],
    ["content", "标题", "", content],
    ["both, title first", "", "", title],
  ])("refuses to save with an empty %s", (_, titleText, contentText, firstEmpty) => {
    const { onSave } = open();
    type(title(), titleText);
    type(content(), contentText);
    save();
    expect(onSave).not.toHaveBeenCalled();
    // The browser's notice and focus go to the first invalid field (checked end to end).
    const fields = [...title().form!.elements] as HTMLInputElement[];
    expect(fields.find((field) => !field.checkValidity())).toBe(firstEmpty());
    expect(firstEmpty().validity.valueMissing).toBe(true);
    expect(firstEmpty().validationMessage).toBe("请填写此字段。");

    // Typing mends the field: no notice stays behind.
    type(firstEmpty(), "有了");
    expect(firstEmpty().checkValidity()).toBe(true);
  });

  it("does nothing on Enter in the title field", () => {
    const { onSave } = open(STORED);
    expect(fireEvent.keyDown(title(), { key: "Enter" })).toBe(false);
    expect(onSave).not.toHaveBeenCalled();
  });

  it.each(["取消", "关闭"])("drops edits on %s and starts the next opening afresh", (button) => {
    const { onClose, rerender } = open(STORED);
    type(title(), "改过的标题");
    addByEnter("临时");
    type(tagField(), "未添加");
    fireEvent.click(screen.getByRole("button", { name: button }));
    fireEvent.click(screen.getByRole("button", { name: "放弃" }));
    expect(onClose).toHaveBeenCalledTimes(1);

    rerender(false);
    rerender(true, STORED);
    expect(title().value).toBe("周报");
    expect(tagField().value).toBe("");
    expect(chipNames().map((chip) => chip.textContent)).toEqual(["工作", "写作"]);

    rerender(false);
    rerender(true, { title: "", content: "", tags: [] });
    expect(screen.getByRole("heading").textContent).toBe("创建提示词");
    expect(title().value).toBe("");
    expect(screen.getByText("无标签")).toBeTruthy();
  });

  it("keeps what was typed when the owner redraws after a failed save", () => {
    const { onSave, rerender } = open(STORED);
    type(title(), "新的标题");
    addByEnter("新标签");
    type(tagField(), "半截");
    save();
    expect(onSave).toHaveBeenCalledTimes(1);

    // The owner shows its banner and hands over a fresh copy of the same prompt.
    rerender(true, { ...STORED, tags: [...STORED.tags] });
    expect(title().value).toBe("新的标题");
    expect(tagField().value).toBe("半截");
    expect(chipNames().map((chip) => chip.textContent)).toEqual(["工作", "写作", "新标签"]);
  });
});

describe("PromptEditor suggestions", () => {
  const options = () => screen.queryAllByRole("option").map((option) => option.textContent);
  const highlighted = () =>
    screen
      .queryAllByRole("option")
      .filter((option) => option.getAttribute("aria-selected") === "true");
  const key = (name: string) => fireEvent.keyDown(tagField(), { key: name });

  it.each([
    ["作", ["工作", "写作"]],
    // Those whose names start with it first.
    ["工", ["工作", "加工"]],
    // Full-width letters and capitals find their plain forms.
    ["work", ["Work Notes"]],
    ["ＷＯ", ["Work Notes"]],
    ["notes", ["Work Notes"]],
    ["  ", []],
    ["画", []],
  ])("offers the stored tags that hold %j", (typed, expected) => {
    open(undefined, LIBRARY);
    type(tagField(), typed);
    expect(options()).toEqual(expected);
    expect(tagField().getAttribute("aria-expanded")).toBe(String(expected.length > 0));
  });

  it("moves through the offers with ↓ and ↑ and adds the chosen one on Enter", () => {
    open(undefined, LIBRARY);
    type(tagField(), "作");
    key("ArrowDown");
    key("ArrowDown");
    expect(highlighted().map((option) => option.textContent)).toEqual(["写作"]);
    expect(tagField().getAttribute("aria-activedescendant")).toBe(highlighted()[0]!.id);
    key("ArrowDown");
    expect(highlighted().map((option) => option.textContent)).toEqual(["工作"]);
    key("ArrowUp");
    expect(highlighted().map((option) => option.textContent)).toEqual(["写作"]);
    key("Enter");
    expect(chipNames().map((chip) => [chip.textContent, chip.style.backgroundColor])).toEqual([
      ["写作", "#3B82F615"],
    ]);
    expect(tagField().value).toBe("");
    expect(options()).toEqual([]);

    // A tag the prompt carries is not offered again.
    type(tagField(), "作");
    expect(options()).toEqual(["工作"]);
  });

  it("adds the typed name on Enter when no offer is chosen, and an offer on a click", () => {
    open(undefined, LIBRARY);
    type(tagField(), "作");
    key("Enter");
    type(tagField(), "工");
    fireEvent.mouseDown(screen.getByRole("option", { name: "工作" }));
    expect(chipNames().map((chip) => chip.textContent)).toEqual(["作", "工作"]);
    expect(document.activeElement).toBe(tagField());
  });

  it("closes the offers on Escape and keeps the dialog open", () => {
    const { onClose } = open(undefined, LIBRARY);
    type(tagField(), "作");
    expect(key("Escape")).toBe(false);
    expect(options()).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
    // The next Escape is the dialog's again.
    key("Escape");
    expect(onClose).toHaveBeenCalledTimes(0);
    expect(screen.getByRole("alertdialog")).toBeTruthy();
  });
});

describe("PromptEditor closing", () => {
  const question = () => screen.queryByRole("alertdialog");
  const escape = () =>
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
  const closers: [string, () => void][] = [
    ["Escape", escape],
    ["取消", () => fireEvent.click(screen.getByRole("button", { name: "取消" }))],
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "关闭" }))],
  ];

  it.each(closers)("closes at once on %s when nothing was changed", (_, close) => {
    const { onClose } = open(STORED);
    // Typed and typed back: the form holds what it opened with.
    type(title(), "别的");
    type(title(), "周报");
    close();
    expect(question()).toBeNull();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(closers)("asks before dropping changes on %s", (_, close) => {
    const { onClose, onSave } = open(STORED);
    type(content(), "改过的内容");
    close();
    expect(onClose).not.toHaveBeenCalled();
    expect(within(question()!).getByRole("heading").textContent).toBe("放弃未保存的修改？");
    // The safe answer has the focus.
    expect(document.activeElement?.textContent).toBe("继续编辑");

    fireEvent.click(screen.getByRole("button", { name: "继续编辑" }));
    expect(question()).toBeNull();
    expect(content().value).toBe("改过的内容");
    expect(onClose).not.toHaveBeenCalled();

    close();
    fireEvent.click(screen.getByRole("button", { name: "放弃" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
  });

  it.each<[string, () => void]>([
    ["a new title", () => type(title(), "新")],
    ["a chip added", () => addByEnter("新标签")],
    [
      "a chip removed",
      () => fireEvent.click(screen.getByRole("button", { name: "移除标签 工作" })),
    ],
    ["a tag name typed but not added", () => type(tagField(), "半截")],
  ])("counts %s as a change", (_, change) => {
    const { onClose } = open(STORED);
    change();
    escape();
    expect(question()).not.toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("takes Escape on the question as 继续编辑, and the next Escape asks again", () => {
    const { onClose } = open(STORED);
    type(title(), "新");
    escape();
    escape();
    expect(question()).toBeNull();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    escape();
    expect(question()).not.toBeNull();
  });
});
