import { fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { getPaletteEntries, getPaletteEntry, type PaletteEntry } from "../data/palette";
import { insertPrompt } from "../data/recent";
import { getTemplateValues, rememberTemplateValues } from "../data/templateValues";
import { invoke, listen, readText } from "../shell";
import { FORM_CLIPBOARD_LIMIT } from "../template/builtins";
import { Palette } from "./Palette";

vi.mock("../data/palette", () => ({ getPaletteEntries: vi.fn(), getPaletteEntry: vi.fn() }));
vi.mock("../data/recent", () => ({ insertPrompt: vi.fn(async () => {}) }));
vi.mock("../data/templateValues", () => ({
  getTemplateValues: vi.fn(async () => new Map()),
  rememberTemplateValues: vi.fn(async () => {}),
}));
vi.mock("../shell", () => ({
  invoke: vi.fn(async () => null),
  listen: vi.fn(async () => async () => {}),
  readText: vi.fn(async () => "剪贴板原文"),
}));

const entries: PaletteEntry[] = Array.from({ length: 40 }, (_, i) => ({
  id: `p${i}`,
  title: i === 30 ? "Weekly report" : `Prompt ${i}`,
  content: i === 5 ? "the report body" : `body ${i}`,
  tags: [],
}));

const rows = () => screen.getAllByRole("option");
const selectedId = () =>
  rows()
    .find((row) => row.getAttribute("aria-selected") === "true")
    ?.getAttribute("data-prompt-id");

describe("Palette", () => {
  beforeEach(() => {
    vi.mocked(getPaletteEntries).mockResolvedValue(entries);
    vi.mocked(invoke).mockClear();
    vi.mocked(insertPrompt).mockClear();
    vi.mocked(rememberTemplateValues).mockClear();
  });

  it("draws the rows of its view one under the other, not the whole library", async () => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(280);
    render(<Palette />);
    await waitFor(() => expect(rows()[0]?.getAttribute("data-prompt-id")).toBe("p0"));
    expect(rows().map((row) => row.style.top)).toEqual(rows().map((_, i) => `${i * 56}px`));
    expect(rows().length).toBeLessThan(20);
    vi.restoreAllMocks();
  });

  it("scrolls the selected row into view as the keys move it a page at a time", async () => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(280);
    render(<Palette />);
    const field = screen.getByRole("combobox");
    await waitFor(() => expect(rows().length).toBeGreaterThan(0));
    // happy-dom lays nothing out and reports no scrolling: the list is given its height, and
    // each scroll is announced.
    const view = screen.getByRole("listbox").parentElement!;
    Object.defineProperty(view, "scrollHeight", { get: () => entries.length * 56 });
    const press = (key: string) => {
      fireEvent.keyDown(field, { key });
      fireEvent.scroll(view);
    };
    // Five rows fit in the view.
    press("PageDown");
    press("PageDown");
    press("PageDown");
    await waitFor(() => expect(selectedId()).toBe("p15"));
    expect(view.scrollTop).toBe(16 * 56 - 280);
    press("PageUp");
    await waitFor(() => expect(selectedId()).toBe("p10"));
    expect(view.scrollTop).toBe(10 * 56);
    vi.restoreAllMocks();
  });

  it("ranks as the user types, moves with the arrows and pastes the chosen prompt", async () => {
    render(<Palette />);
    const field = screen.getByRole("combobox");
    await waitFor(() => expect(rows().length).toBeGreaterThan(0));
    fireEvent.input(field, { target: { value: "REPORT" } });
    // The title match before the body match, the first one selected.
    expect(rows().map((row) => row.getAttribute("data-prompt-id"))).toEqual(["p30", "p5"]);
    expect(selectedId()).toBe("p30");
    expect(screen.getAllByText("report", { selector: "mark" })).toHaveLength(2);
    fireEvent.keyDown(field, { key: "ArrowDown" });
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(selectedId()).toBe("p5");
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(insertPrompt).toHaveBeenCalledTimes(1));
    const [chosen, afterCopy] = vi.mocked(insertPrompt).mock.calls[0]!;
    expect(chosen).toEqual({ id: "p5", title: "Prompt 5", content: "the report body" });
    // The focus goes back between the copy and the paste.
    expect(invoke).not.toHaveBeenCalled();
    await afterCopy!();
    expect(invoke).toHaveBeenCalledWith("hide_palette", { giveBack: true });
    expect((field as HTMLInputElement).value).toBe("");
  });

  it("selects a row under the pointer only when the pointer moves, not when rows move under it", async () => {
    render(<Palette />);
    await waitFor(() => expect(rows().length).toBeGreaterThan(2));
    const over = (row: number, screenX: number, screenY: number) =>
      fireEvent.mouseMove(rows()[row]!, { screenX, screenY });
    // The window opens, then the list scrolls, under a resting pointer.
    over(2, 300, 200);
    over(3, 300, 200);
    expect(selectedId()).toBe("p0");
    over(3, 300, 210);
    expect(selectedId()).toBe("p3");
  });

  it("sums up the tags beyond the first three as +N", async () => {
    const tags = Array.from({ length: 20 }, (_, i) => `tag${i}`);
    vi.mocked(getPaletteEntries).mockResolvedValue([{ ...entries[0]!, tags }]);
    render(<Palette />);
    await waitFor(() => expect(screen.getByText("+17")).toBeTruthy());
    expect(screen.queryByText("tag3")).toBeNull();
  });

  it("Escape closes it without pasting; a query with no match says so", async () => {
    render(<Palette />);
    const field = screen.getByRole("combobox");
    await waitFor(() => expect(rows().length).toBeGreaterThan(0));
    fireEvent.input(field, { target: { value: "zebra" } });
    expect(screen.getByText("没有匹配的提示词")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(invoke).toHaveBeenCalledWith("hide_palette", { giveBack: true });
    expect(insertPrompt).not.toHaveBeenCalled();
    expect((field as HTMLInputElement).value).toBe("");
  });

  it("reads the library again and takes the focus each time it is opened", async () => {
    render(<Palette />);
    await waitFor(() => expect(listen).toHaveBeenCalled());
    const [event, handler] = vi.mocked(listen).mock.lastCall!;
    expect(event).toBe("palette-opened");
    const reads = vi.mocked(getPaletteEntries).mock.calls.length;
    (document.activeElement as HTMLElement | null)?.blur();
    handler({ event: "palette-opened", payload: null });
    expect(document.activeElement).toBe(screen.getByRole("combobox"));
    expect(vi.mocked(getPaletteEntries).mock.calls.length).toBe(reads + 1);
  });

  // The desktop may take a copy only from the window that has the focus, which the palette's
  // window gets a moment after it shows.
  it("copies the prompt the tray chose once it has the focus; one no longer stored closes it", async () => {
    const hasFocus = vi.spyOn(document, "hasFocus").mockReturnValue(false);
    vi.mocked(getPaletteEntry).mockImplementation(async (id) =>
      id === entries[5]!.id ? entries[5] : undefined,
    );
    render(<Palette />);
    await waitFor(() => expect(listen).toHaveBeenCalled());
    const [, handler] = vi.mocked(listen).mock.lastCall!;
    handler({ event: "palette-opened", payload: entries[5]!.id });
    await new Promise((settle) => setTimeout(settle, 50));
    expect(insertPrompt).not.toHaveBeenCalled();
    fireEvent.focus(window);
    await waitFor(() => expect(insertPrompt).toHaveBeenCalledTimes(1));
    expect(vi.mocked(insertPrompt).mock.calls[0]![0]).toMatchObject({
      id: entries[5]!.id,
      content: entries[5]!.content,
    });

    hasFocus.mockReturnValue(true);
    handler({ event: "palette-opened", payload: "gone" });
    await waitFor(() => expect(invoke).toHaveBeenCalledWith("hide_palette", { giveBack: true }));
    expect(insertPrompt).toHaveBeenCalledTimes(1);
    hasFocus.mockRestore();
  });

  describe("a prompt with blanks", () => {
    const templated: PaletteEntry = {
      id: "t1",
      title: "{{语言}} 重构",
      content: "把{{语言}}代码重构为{{风格|简洁|详细}}风格，{{备注:无}}：{{剪贴板}}",
      tags: [],
    };
    const labels = () =>
      Array.from(document.querySelectorAll("[data-fill-form] label"), (label) => label.textContent);
    const control = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
    const preview = () => screen.getByLabelText("预览").textContent;

    async function openForm(remembered: Record<string, string> = {}) {
      vi.mocked(getPaletteEntries).mockResolvedValue([templated, ...entries]);
      vi.mocked(getTemplateValues).mockResolvedValue(new Map(Object.entries(remembered)));
      render(<Palette />);
      await waitFor(() => expect(rows().length).toBeGreaterThan(0));
      fireEvent.keyDown(screen.getByRole("combobox"), { key: "Enter" });
      await waitFor(() => expect(labels().length).toBe(3));
      expect(getTemplateValues).toHaveBeenCalledWith("t1");
    }

    it("asks for its fields in order, prefilled with the last values, over a live preview", async () => {
      // A remembered choice no longer offered gives way to the first option.
      await openForm({ 语言: "Go", 风格: "已删除的选项", 备注: "上次" });
      expect(labels()).toEqual(["语言", "风格", "备注"]);
      expect(screen.getByRole("heading").textContent).toBe("Go 重构");
      expect(document.activeElement).toBe(control("语言"));
      expect(control("风格").tagName).toBe("SELECT");
      expect(preview()).toBe("把Go代码重构为简洁风格，上次：剪贴板原文");
      fireEvent.input(control("语言"), { target: { value: "Rust" } });
      fireEvent.change(control("风格"), { target: { value: "详细" } });
      expect(preview()).toBe("把Rust代码重构为详细风格，上次：剪贴板原文");
      expect(insertPrompt).not.toHaveBeenCalled();
    });

    it("Enter goes to the next field and pastes from the last, remembering the values", async () => {
      await openForm();
      expect(preview()).toBe("把代码重构为简洁风格，无：剪贴板原文");
      fireEvent.input(control("语言"), { target: { value: "C++" } });
      fireEvent.keyDown(control("语言"), { key: "Enter" });
      expect(document.activeElement).toBe(control("风格"));
      fireEvent.keyDown(control("风格"), { key: "Enter" });
      expect(document.activeElement).toBe(control("备注"));
      expect(insertPrompt).not.toHaveBeenCalled();
      fireEvent.keyDown(control("备注"), { key: "Enter" });
      await waitFor(() => expect(insertPrompt).toHaveBeenCalledTimes(1));
      const [pasted, afterCopy] = vi.mocked(insertPrompt).mock.calls[0]!;
      expect(pasted).toEqual({
        id: "t1",
        title: "C++ 重构",
        content: "把C++代码重构为简洁风格，无：剪贴板原文",
      });
      await afterCopy!();
      expect(invoke).toHaveBeenCalledWith("hide_palette", { giveBack: true });
      await waitFor(() =>
        expect(rememberTemplateValues).toHaveBeenCalledWith(
          "t1",
          new Map([
            ["语言", "C++"],
            ["风格", "简洁"],
            ["备注", "无"],
          ]),
        ),
      );
      expect(labels()).toEqual([]);
      expect(screen.getByRole("combobox")).toBeTruthy();
    });

    it("Ctrl+Enter pastes from any field", async () => {
      await openForm({ 语言: "Go" });
      fireEvent.keyDown(control("语言"), { key: "Enter", ctrlKey: true });
      await waitFor(() => expect(insertPrompt).toHaveBeenCalledTimes(1));
      expect(vi.mocked(insertPrompt).mock.calls[0]![0].content).toBe(
        "把Go代码重构为简洁风格，无：剪贴板原文",
      );
    });

    it("Escape pastes nothing, remembers nothing and gives the focus back", async () => {
      await openForm();
      fireEvent.input(control("语言"), { target: { value: "Go" } });
      fireEvent.keyDown(control("备注"), { key: "Escape" });
      expect(invoke).toHaveBeenCalledWith("hide_palette", { giveBack: true });
      expect(labels()).toEqual([]);
      await new Promise((settle) => setTimeout(settle, 20));
      expect(insertPrompt).not.toHaveBeenCalled();
      expect(rememberTemplateValues).not.toHaveBeenCalled();
    });

    // A blank named after a property every object has starts as any other, fills the text with
    // what the form holds and is remembered and offered again by its name.
    it.each(
      ["constructor", "toString", "valueOf", "hasOwnProperty", "__proto__"].flatMap((name) => [
        [`{{${name}}}`, name, "", "写的", "写的"],
        [`{{${name}:默认}}`, name, "默认", "写的", "写的"],
        [`{{${name}|甲|乙}}`, name, "甲", "乙", "乙"],
      ]),
    )("%s", async (blank, name, initial, typed, remembered) => {
      const entry = { id: "o1", title: "标题", content: `[${blank}]`, tags: [] };
      vi.mocked(getPaletteEntries).mockResolvedValue([entry]);
      vi.mocked(getTemplateValues).mockResolvedValue(new Map());
      const { unmount } = render(<Palette />);
      await waitFor(() => expect(rows().length).toBe(1));
      fireEvent.keyDown(screen.getByRole("combobox"), { key: "Enter" });
      await waitFor(() => expect(labels()).toEqual([name]));
      expect(control(name).value).toBe(initial);
      expect(preview()).toBe(`[${initial}]`);
      fireEvent.keyDown(control(name), { key: "Enter", ctrlKey: true });
      await waitFor(() => expect(insertPrompt).toHaveBeenCalledTimes(1));
      expect(vi.mocked(insertPrompt).mock.calls[0]![0].content).toBe(`[${initial}]`);
      await waitFor(() =>
        expect(rememberTemplateValues).toHaveBeenCalledWith("o1", new Map([[name, initial]])),
      );
      unmount();

      vi.mocked(getTemplateValues).mockResolvedValue(new Map([[name, remembered]]));
      render(<Palette />);
      await waitFor(() => expect(rows().length).toBe(1));
      fireEvent.keyDown(screen.getByRole("combobox"), { key: "Enter" });
      await waitFor(() => expect(labels()).toEqual([name]));
      expect(control(name).value).toBe(remembered);
      fireEvent.input(control(name), { target: { value: typed } });
      fireEvent.keyDown(control(name), { key: "Enter", ctrlKey: true });
      await waitFor(() => expect(insertPrompt).toHaveBeenCalledTimes(2));
      expect(vi.mocked(insertPrompt).mock.calls[1]![0].content).toBe(`[${typed}]`);
      await waitFor(() =>
        expect(rememberTemplateValues).toHaveBeenLastCalledWith("o1", new Map([[name, typed]])),
      );
    });

    it("takes the first part of a huge clipboard, says so, and pastes what it shows", async () => {
      const huge = "开头" + "剪贴板里的字 abc\n".repeat(5_000_000);
      vi.mocked(readText).mockResolvedValueOnce(huge);
      await openForm();
      const shown = preview()!;
      const taken = shown.slice("把代码重构为简洁风格，无：".length);
      expect(huge.startsWith(taken)).toBe(true);
      expect(taken.length).toBe(FORM_CLIPBOARD_LIMIT);
      expect(screen.getByRole("note").textContent).toContain(`前 ${FORM_CLIPBOARD_LIMIT} 个字符`);
      fireEvent.keyDown(control("语言"), { key: "Enter", ctrlKey: true });
      await waitFor(() => expect(insertPrompt).toHaveBeenCalledTimes(1));
      expect(vi.mocked(insertPrompt).mock.calls[0]![0].content).toBe(shown);
    });

    it("opens the form of the prompt the tray chose", async () => {
      vi.mocked(getPaletteEntry).mockImplementation(async (id) =>
        id === templated.id ? templated : undefined,
      );
      vi.mocked(getTemplateValues).mockResolvedValue(new Map([["语言", "Go"]]));
      render(<Palette />);
      await waitFor(() => expect(listen).toHaveBeenCalled());
      const [, handler] = vi.mocked(listen).mock.lastCall!;
      handler({ event: "palette-opened", payload: "t1" });
      await waitFor(() => expect(labels()).toEqual(["语言", "风格", "备注"]));
      expect(document.activeElement).toBe(control("语言"));
      expect(readText).toHaveBeenCalled();
    });
  });
});
