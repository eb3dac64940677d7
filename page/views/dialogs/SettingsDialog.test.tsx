import { act, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import contract from "../../../src/bridge/contract.json";
import { SettingsDialog } from "./SettingsDialog";

vi.mock("../../shell", () => ({ invoke: vi.fn() }));
const { invoke } = await import("../../shell");

const X11 = { mechanism: "X11 键盘模拟", reason: null, restoreUnavailable: null };
const NONE = {
  mechanism: "无法自动粘贴：只复制到剪贴板",
  reason: "Wayland 虚拟键盘不可用（找不到 wtype）",
  restoreUnavailable: null,
};

// The host's answers by command; a function answer is called each time.
let answers: Record<string, unknown>;

beforeEach(() => {
  localStorage.clear();
  answers = {
    paste_mechanism: X11,
    "autostart.is_enabled": false,
    "autostart.enable": null,
    "autostart.disable": null,
    palette_shortcut: { accelerator: "<Control><Alt>space", problem: null, note: null },
    set_palette_shortcut: null,
  };
  vi.mocked(invoke).mockImplementation(async (cmd: string) => {
    const answer = answers[cmd];
    return typeof answer === "function" ? answer() : answer;
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetAllMocks();
  vi.restoreAllMocks();
});

const settle = () => act(() => new Promise<void>((done) => setTimeout(done, 0)));

async function openSettings() {
  const onClose = vi.fn();
  const view = render(<SettingsDialog isOpen onClose={onClose} />);
  await settle();
  const reopen = async () => {
    view.rerender(<SettingsDialog isOpen={false} onClose={onClose} />);
    view.rerender(<SettingsDialog isOpen onClose={onClose} />);
    await settle();
  };
  return { onClose, reopen };
}

const toggle = () => screen.getByRole<HTMLInputElement>("checkbox", { name: "自动插入提示词" });
const loginToggle = () => screen.getByRole<HTMLInputElement>("checkbox", { name: "登录时启动" });
const calls = () => vi.mocked(invoke).mock.calls.map(([cmd]) => cmd);
// The paste mechanism's command; the autostart and palette ones are checked on their own below.
const commands = () =>
  calls().filter((cmd) => !cmd.startsWith("autostart.") && !cmd.includes("palette_shortcut"));
const autostartCommands = () => calls().filter((cmd) => cmd.startsWith("autostart."));

async function click(name: string) {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
}

describe("SettingsDialog", () => {
  it("draws nothing and asks nothing while closed", () => {
    const { container } = render(<SettingsDialog isOpen={false} onClose={vi.fn()} />);
    expect(container.innerHTML).toBe("");
    expect(invoke).not.toHaveBeenCalled();
  });

  const mechanismLine = () => screen.queryByRole("note", { name: "粘贴方式" })?.textContent ?? null;
  const keySelect = () => screen.getByRole<HTMLSelectElement>("combobox", { name: "粘贴按键" });
  const restoreToggle = () =>
    screen.getByRole<HTMLInputElement>("checkbox", { name: "粘贴后恢复剪贴板" });

  it.each([
    [null, true],
    ["true", true],
    ["TRUE", true],
    ["False", true],
    ["", true],
    ["false", false],
  ])("reads the stored value %j as %s", async (stored, on) => {
    if (stored !== null) localStorage.setItem("trayAutoInsert", stored);
    await openSettings();
    expect(toggle().checked).toBe(on);
    expect(mechanismLine() !== null).toBe(on);
  });

  // One line names the way pastes go out here; where none can, it says so and why.
  it("says where the clipboard cannot be restored, and offers no switch that would pretend", async () => {
    const why = "此桌面只在本程序的窗口有焦点时接受剪贴板内容，粘贴后无法恢复原来的内容";
    answers.paste_mechanism = { ...X11, restoreUnavailable: why };
    await openSettings();
    expect(restoreToggle().checked).toBe(false);
    expect(restoreToggle().disabled).toBe(true);
    expect(screen.getByText(why)).toBeTruthy();
  });

  it.each([
    ["a mechanism", X11, "粘贴方式：X11 键盘模拟"],
    ["none", NONE, "粘贴方式：无法自动粘贴：只复制到剪贴板Wayland 虚拟键盘不可用（找不到 wtype）"],
    ["a failed probe", () => Promise.reject("worker gone"), "粘贴方式：无法检查"],
  ])("names the paste mechanism for %s", async (_, answer, shown) => {
    answers.paste_mechanism = answer;
    await openSettings();
    expect(mechanismLine()).toBe(shown);
  });

  it("probes at every opening and shows the previous answer until the new one comes", async () => {
    answers.paste_mechanism = NONE;
    const { reopen } = await openSettings();
    let answer!: (found: typeof X11) => void;
    answers.paste_mechanism = () => new Promise((done) => (answer = done));
    await reopen();
    expect(mechanismLine()).toContain("找不到 wtype");
    answer(X11);
    await settle();
    expect(mechanismLine()).toBe("粘贴方式：X11 键盘模拟");
    expect(commands()).toEqual(["paste_mechanism", "paste_mechanism"]);
  });

  it("hides the paste choices while the switch is off", async () => {
    await openSettings();
    fireEvent.click(toggle());
    expect(toggle().checked).toBe(false);
    expect(mechanismLine()).toBeNull();
    expect(screen.queryByRole("combobox", { name: "粘贴按键" })).toBeNull();
  });

  it.each([
    [{}, "auto", true],
    [{ pasteKey: "ctrl+shift+v", restoreClipboard: "false" }, "ctrl+shift+v", false],
    [{ pasteKey: "alt+v", restoreClipboard: "no" }, "auto", true],
  ])("reads the stored paste settings %j", async (stored, key, restore) => {
    for (const [name, value] of Object.entries(stored)) localStorage.setItem(name, value);
    await openSettings();
    expect(keySelect().value).toBe(key);
    expect([...keySelect().options].map((option) => option.text)).toEqual([
      "自动",
      "Ctrl+V",
      "Ctrl+Shift+V",
      "Shift+Insert",
    ]);
    expect(restoreToggle().checked).toBe(restore);
  });

  it.each([
    ["on", "true"],
    ["off", "false"],
  ])("saves the switch %s with the paste settings and closes", async (position, stored) => {
    const { onClose } = await openSettings();
    fireEvent.change(keySelect(), { target: { value: "shift+insert" } });
    fireEvent.click(restoreToggle());
    if (position === "off") fireEvent.click(toggle());
    await click("保存");
    expect(localStorage.getItem("trayAutoInsert")).toBe(stored);
    expect(localStorage.getItem("pasteKey")).toBe("shift+insert");
    expect(localStorage.getItem("restoreClipboard")).toBe("false");
    expect(commands()).toEqual(["paste_mechanism"]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(["取消", "关闭"])("drops a change on %s", async (button) => {
    const { onClose, reopen } = await openSettings();
    fireEvent.change(keySelect(), { target: { value: "ctrl+v" } });
    fireEvent.click(restoreToggle());
    fireEvent.click(toggle());
    await click(button);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("trayAutoInsert")).toBeNull();
    expect(localStorage.getItem("pasteKey")).toBeNull();
    await reopen();
    expect(toggle().checked).toBe(true);
    expect(keySelect().value).toBe("auto");
    expect(restoreToggle().checked).toBe(true);
  });

  it("offers 外观 with 跟随系统 first, and shows a saved choice at once and at the next opening", async () => {
    document.documentElement.className = "";
    const appearance = (name: string) => screen.getByRole<HTMLInputElement>("radio", { name });
    const { reopen } = await openSettings();
    expect(
      screen
        .getAllByRole<HTMLInputElement>("radio")
        .map((radio) => radio.parentElement?.textContent),
    ).toEqual(["跟随系统", "浅色", "深色"]);
    expect(appearance("跟随系统").checked).toBe(true);

    fireEvent.click(appearance("深色"));
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    await click("取消");
    await reopen();
    expect(appearance("跟随系统").checked).toBe(true);
    expect(localStorage.getItem("appearance")).toBeNull();

    fireEvent.click(appearance("深色"));
    await click("保存");
    expect(localStorage.getItem("appearance")).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    await reopen();
    expect(appearance("深色").checked).toBe(true);

    fireEvent.click(appearance("浅色"));
    await click("保存");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });

  it("stays open and stores nothing when writing fails", async () => {
    const { onClose } = await openSettings();
    vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    fireEvent.click(toggle());
    await click("保存");
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("keeps the switch and skips the probe when reading fails", async () => {
    const { reopen } = await openSettings();
    fireEvent.click(toggle());
    vi.spyOn(localStorage, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    await reopen();
    expect(toggle().checked).toBe(false);
    expect(commands()).toEqual(["paste_mechanism"]);
  });

  it.each([true, false])("shows the autostart entry found at opening (%s)", async (enabled) => {
    answers["autostart.is_enabled"] = enabled;
    await openSettings();
    expect(loginToggle().checked).toBe(enabled);
    expect(loginToggle().disabled).toBe(false);
  });

  it("keeps the login switch off and unusable when the entry cannot be read", async () => {
    answers["autostart.is_enabled"] = () => Promise.reject("HOME is unset");
    await openSettings();
    expect(loginToggle().checked).toBe(false);
    expect(loginToggle().disabled).toBe(true);
  });

  it.each([
    [false, true, ["autostart.is_enabled", "autostart.enable"]],
    [true, false, ["autostart.is_enabled", "autostart.disable"]],
  ])("writes the change of the login switch from %s to %s on saving", async (from, to, sent) => {
    answers["autostart.is_enabled"] = from;
    const { onClose } = await openSettings();
    fireEvent.click(loginToggle());
    expect(loginToggle().checked).toBe(to);
    await click("保存");
    expect(autostartCommands()).toEqual(sent);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("leaves the entry alone when the login switch is unchanged or the change cancelled", async () => {
    const { reopen } = await openSettings();
    await click("保存");
    await reopen();
    fireEvent.click(loginToggle());
    await click("取消");
    expect(autostartCommands()).toEqual(["autostart.is_enabled", "autostart.is_enabled"]);
  });

  it("stays open when the entry cannot be written", async () => {
    answers["autostart.enable"] = () => Promise.reject("cannot write the entry");
    const { onClose } = await openSettings();
    fireEvent.click(loginToggle());
    await click("保存");
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  describe("the palette's key combination", () => {
    const field = () => screen.getByRole("button", { name: "快速粘贴快捷键" });
    const pressCombination = async (code: string, held: object) => {
      fireEvent.click(field());
      expect(field().textContent).toBe("请按下新的组合键…");
      fireEvent.keyDown(field(), { key: "x", code, ...held });
      await settle();
    };
    const setCalls = () =>
      vi.mocked(invoke).mock.calls.filter(([cmd]) => cmd === "set_palette_shortcut");

    it("shows the one in force, and binds a pressed one only on saving", async () => {
      const { onClose } = await openSettings();
      expect(field().textContent).toBe("Ctrl+Alt+Space");
      await pressCombination("KeyP", { ctrlKey: true, shiftKey: true });
      expect(field().textContent).toBe("Ctrl+Shift+P");
      expect(setCalls()).toEqual([]);
      await click("保存");
      expect(setCalls()).toEqual([["set_palette_shortcut", { accelerator: "<Control><Shift>p" }]]);
      expect(onClose).toHaveBeenCalledTimes(1);
    });

    it("says so and stays open when another program holds the pressed one", async () => {
      answers.set_palette_shortcut = () =>
        Promise.reject("快捷键 Ctrl+Shift+P 已被其他程序占用，请换一个组合");
      const { onClose } = await openSettings();
      await pressCombination("KeyP", { ctrlKey: true, shiftKey: true });
      await click("保存");
      expect(screen.getByRole("alert").textContent).toBe(
        "快捷键 Ctrl+Shift+P 已被其他程序占用，请换一个组合",
      );
      expect(onClose).not.toHaveBeenCalled();
    });

    it("shows why the one in force could not be taken, and cancelling binds nothing", async () => {
      answers.palette_shortcut = {
        accelerator: "<Control><Alt>space",
        problem: "此桌面不允许程序占用全局快捷键",
        note: null,
      };
      await openSettings();
      expect(screen.getByRole("alert").textContent).toBe("此桌面不允许程序占用全局快捷键");
      await pressCombination("ControlLeft", { ctrlKey: true });
      expect(field().textContent).toBe("请按下新的组合键…");
      await click("取消");
      expect(setCalls()).toEqual([]);
    });

    it("says how the desktop holds a combination it bound, as no problem", async () => {
      const note = "已由桌面绑定（Ctrl+Alt+Space），可在桌面的键盘设置中更改";
      answers.palette_shortcut = { accelerator: "<Control><Alt>space", problem: null, note };
      await openSettings();
      expect(screen.getByText(note)).toBeTruthy();
      expect(screen.queryByRole("alert")).toBeNull();
    });

    // The host's rule, so the recorder never offers what saving would refuse.
    it.each([
      ["Ctrl+V", "KeyV", { ctrlKey: true }, "Ctrl+V 是各程序的编辑快捷键"],
      ["Ctrl+Shift+Z", "KeyZ", { ctrlKey: true, shiftKey: true }, "Ctrl+Z 是各程序的编辑快捷键"],
      ["a bare letter", "KeyA", {}, "快捷键需要 Ctrl、Alt 或 Super，或者是功能键"],
      [
        "Shift and a digit",
        "Digit2",
        { shiftKey: true },
        "快捷键需要 Ctrl、Alt 或 Super，或者是功能键",
      ],
    ])(
      "refuses %s in the recorder, saying why, and keeps recording",
      async (_, code, held, why) => {
        await openSettings();
        await pressCombination(code, held);
        expect(screen.getByRole("alert").textContent).toBe(why);
        expect(field().textContent).toBe("请按下新的组合键…");

        fireEvent.keyDown(field(), { key: "x", code: "KeyV", ctrlKey: true, altKey: true });
        await settle();
        expect(field().textContent).toBe("Ctrl+Alt+V");
        expect(screen.queryByRole("alert")).toBeNull();
        await click("保存");
        expect(setCalls()).toEqual([["set_palette_shortcut", { accelerator: "<Control><Alt>v" }]]);
      },
    );

    it("keeps the one in force when a refused press is followed by saving", async () => {
      const { onClose } = await openSettings();
      await pressCombination("KeyC", { ctrlKey: true });
      await click("保存");
      expect(setCalls()).toEqual([]);
      expect(onClose).toHaveBeenCalledTimes(1);
    });

    it("ends a recording on Escape and closes the dialog on the next one, binding nothing", async () => {
      const { onClose } = await openSettings();
      fireEvent.click(field());
      fireEvent.keyDown(field(), { key: "Escape" });
      expect(field().textContent).toBe("Ctrl+Alt+Space");
      expect(onClose).not.toHaveBeenCalled();

      fireEvent.keyDown(field(), { key: "Escape" });
      expect(onClose).toHaveBeenCalledTimes(1);
      expect(setCalls()).toEqual([]);
    });
  });
});

describe("SettingsDialog library actions", () => {
  it("shows what the host did and reports a changed library; a cancelled chooser says nothing", async () => {
    const onLibraryChanged = vi.fn();
    answers.import_library = { message: "导入完成：新增 2 条", libraryChanged: true };
    answers.export_library = { message: "已导出 2 条提示词", libraryChanged: false };
    answers.restore_library = null;
    render(<SettingsDialog isOpen onClose={vi.fn()} onLibraryChanged={onLibraryChanged} />);
    await settle();

    await click("导入…");
    expect(screen.getByRole("status").textContent).toBe("导入完成：新增 2 条");
    expect(onLibraryChanged).toHaveBeenCalledTimes(1);

    await click("导出…");
    expect(screen.getByRole("status").textContent).toBe("已导出 2 条提示词");
    await click("从备份恢复…");
    expect(screen.getByRole("status").textContent).toBe("已导出 2 条提示词");
    expect(onLibraryChanged).toHaveBeenCalledTimes(1);
    expect(calls()).toEqual(
      expect.arrayContaining(["import_library", "export_library", "restore_library"]),
    );
  });

  it("shows each outcome at the top of the dialog, above the part that scrolls", async () => {
    answers.export_library = { message: "已导出 2 条提示词", libraryChanged: false };
    render(<SettingsDialog isOpen onClose={vi.fn()} />);
    await settle();
    await click("导出…");
    const notice = screen.getByRole("status");
    expect(notice.closest(".overflow-y-auto")).toBeNull();
    const heading = screen.getByRole("heading", { name: "设置" });
    const data = screen.getByRole("heading", { name: "数据" });
    expect(heading.compareDocumentPosition(notice) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(notice.compareDocumentPosition(data) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "关闭提示" }));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("asks before a restore, naming the backup's date and prompts, and restores only on 恢复", async () => {
    const onLibraryChanged = vi.fn();
    answers.restore_library = {
      question: {
        id: 7,
        file: "quillory-2026-03-01.db",
        written: "2026-03-01 08:00",
        prompts: 42,
        tags: 5,
        currentPrompts: 50,
      },
    };
    answers.confirm_restore = { message: "已从备份恢复提示词库", libraryChanged: true };
    render(<SettingsDialog isOpen onClose={vi.fn()} onLibraryChanged={onLibraryChanged} />);
    await settle();

    await click("从备份恢复…");
    const question = screen.getByRole("alertdialog");
    expect(screen.getByRole("heading", { name: "从备份恢复？" })).toBeTruthy();
    expect(question.textContent).toContain(
      "备份「quillory-2026-03-01.db」写于 2026-03-01 08:00，含 42 条提示词、5 个标签。",
    );
    expect(question.textContent).toContain("当前提示词库（50 条提示词）将被它替换");
    fireEvent.click(within(question).getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(calls()).not.toContain("confirm_restore");

    await click("从备份恢复…");
    await click("恢复");
    expect(vi.mocked(invoke)).toHaveBeenCalledWith("confirm_restore", { id: 7 });
    expect(screen.getByRole("status").textContent).toBe("已从备份恢复提示词库");
    expect(onLibraryChanged).toHaveBeenCalledTimes(1);
  });

  it("shows the host's refusal and keeps the buttons usable", async () => {
    answers.restore_library = () => Promise.reject("恢复被拒绝：notes.db 不是 SQLite 数据库");
    render(<SettingsDialog isOpen onClose={vi.fn()} />);
    await settle();
    await click("从备份恢复…");
    expect(screen.getByRole("status").textContent).toBe("恢复被拒绝：notes.db 不是 SQLite 数据库");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "导入…" }).disabled).toBe(false);
  });
});

// The host makes these answers from the same list (tests/app/contract_test.cpp checks its own).
describe("SettingsDialog reads the host's answers by the listed fields", () => {
  // Every listed field holding its own name (a number: its place), so that a field read under
  // another name shows nothing.
  const answerOf = (name: keyof typeof contract.answers) =>
    Object.fromEntries(
      contract.answers[name].map((entry, place) => {
        const [field, type] = entry.split(": ");
        return [field, type === "number" ? place + 1 : `${name}.${field}`];
      }),
    );

  it("shows the paste mechanism's and the palette shortcut's texts", async () => {
    answers.paste_mechanism = answerOf("PasteMechanism");
    answers.palette_shortcut = answerOf("PaletteShortcut");
    const { reopen } = await openSettings();
    for (const text of [
      "PasteMechanism.mechanism",
      "PasteMechanism.reason",
      "PasteMechanism.restoreUnavailable",
      "PaletteShortcut.accelerator",
      "PaletteShortcut.problem",
    ]) {
      expect(document.body.textContent).toContain(text);
    }
    answers.palette_shortcut = { ...answerOf("PaletteShortcut"), problem: null };
    await reopen();
    expect(document.body.textContent).toContain("PaletteShortcut.note");
  });

  it("asks about the backup of the restore question and confirms it by its id", async () => {
    const question = answerOf("RestoreQuestion");
    answers.restore_library = { question };
    answers.confirm_restore = { message: "已从备份恢复提示词库", libraryChanged: true };
    await openSettings();
    await click("从备份恢复…");
    expect(screen.getByRole("alertdialog").textContent).toContain(
      `备份「${question.file}」写于 ${question.written}，含 ${question.prompts} 条提示词、` +
        `${question.tags} 个标签。恢复后，当前提示词库（${question.currentPrompts} 条提示词）`,
    );
    await click("恢复");
    expect(vi.mocked(invoke)).toHaveBeenCalledWith("confirm_restore", { id: question.id });
  });
});
