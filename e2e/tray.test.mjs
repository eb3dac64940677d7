// The tray icon over D-Bus and paste automation, against the real programs.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFile, mkdir, mkdtemp, readdir, readlink, stat, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { eventually, startDesktop } from "./lib/desktop.mjs";
import { storeCalls } from "./lib/library.mjs";
import { startNotifications } from "./lib/notifications.mjs";
import { startPasteTarget } from "./lib/paste_target.mjs";
import { startProgram, startSession } from "./lib/program.mjs";
import { clickEntry, menuEntries, startWatcher } from "./lib/tray.mjs";
import { startXtermTarget } from "./lib/xterm_target.mjs";

const RECENT = ["显示主窗口", "-", "最近使用的提示词 (disabled)"];

describe("the tray menu", () => {
  let desktop;
  let watcher;
  let session;
  let item;
  before(async () => {
    desktop = await startDesktop();
    // An unreadable library stops the page's start-up before it syncs the tray, so the menu is
    // the host's own first menu and then only what these tests send.
    await mkdir(desktop.dataDir, { recursive: true });
    await writeFile(join(desktop.dataDir, "quillory.db"), "not a database ".repeat(256));
    watcher = await startWatcher(desktop);
    session = await startSession(desktop);
    item = await watcher.item();
  });
  after(async () => {
    await session?.stop();
    watcher?.stop();
    await desktop?.stop();
  });

  test("registers with the title Quillory and starts with quit alone", async () => {
    assert.equal(item.props.Title, "Quillory");
    assert.equal(item.props.IconName, "quillory-tray");
    assert.deepEqual(await menuEntries(desktop, item), ["退出"]);
  });

  test("is rebuilt from the list the page sends", async () => {
    const items = [
      { id: "p-1", title: "snake_case title" },
      { id: "p-2", title: "一".repeat(31), content: "extra keys are ignored" },
    ];
    assert.deepEqual(await session.invoke("update_tray_menu", { items }), { ok: null });
    await eventually(async () =>
      assert.deepEqual(await menuEntries(desktop, item), [
        ...RECENT,
        "  snake_case title",
        `  ${"一".repeat(27)}...`,
        "-",
        "退出",
      ]),
    );
    assert.deepEqual(await session.invoke("update_tray_menu", { items: [] }), { ok: null });
    await eventually(async () =>
      assert.deepEqual(await menuEntries(desktop, item), [
        ...RECENT,
        "  无记录 (disabled)",
        "-",
        "退出",
      ]),
    );
    const refused = await session.invoke("update_tray_menu", { items: [{ id: 5, title: "x" }] });
    assert.equal(refused.type, "string");
    assert.match(refused.err, /`items`.*`update_tray_menu`/);
    assert.equal((await menuEntries(desktop, item)).length, 6);
  });

  test("sends a chosen prompt to the page’s listener", async () => {
    await session.invoke("update_tray_menu", { items: [{ id: "prompt-42", title: "Chosen" }] });
    await session.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.trayEvents = [];
      window.__QUILLORY__
        .listen('paste-prompt-content', (event) => window.trayEvents.push(event.payload))
        .then(() => done());`);
    await eventually(async () =>
      assert.ok((await menuEntries(desktop, item)).includes("  Chosen")),
    );
    await clickEntry(desktop, item, "  Chosen");
    await session.output.waitFor("Clicked prompt menu item ID: prompt-42");
    await session.output.waitFor("已发送插入提示词内容事件");
    await eventually(async () =>
      assert.deepEqual(await session.driver.executeScript("return window.trayEvents"), [
        "prompt-42",
      ]),
    );
  });

  test("ignores clicks on disabled entries", async () => {
    await session.invoke("update_tray_menu", { items: [] });
    await eventually(async () =>
      assert.ok((await menuEntries(desktop, item)).includes("  无记录 (disabled)")),
    );
    const before = session.output.lines.length;
    await clickEntry(desktop, item, "  无记录");
    await clickEntry(desktop, item, "最近使用的提示词");
    await new Promise((done) => setTimeout(done, 500));
    assert.deepEqual(session.output.lines.slice(before), []);
  });
});

// Whether the process has the file open (the page's store connections).
async function holdsOpen(pid, file) {
  for (const fd of await readdir(`/proc/${pid}/fd`)) {
    if ((await readlink(`/proc/${pid}/fd/${fd}`).catch(() => "")) === file) return true;
  }
  return false;
}

// Writes three tags through the store while the program holds the library open (so the writes
// stay in the write-ahead log), ends the program with `end`, and answers what the database file
// alone holds then, read from a copy without its log.
async function libraryAfterEnding(desktop, program, end) {
  const file = join(desktop.dataDir, "quillory.db");
  await eventually(async () => assert.ok(await holdsOpen(program.child.pid, file)), {
    timeout: 15000,
  });
  await storeCalls(
    desktop,
    [["sql.load", {}]].concat(
      ["t1", "t2", "t3"].map((id) => [
        "sql.execute",
        { query: "INSERT INTO tags VALUES ($1, 'kept ' || $1, '#000000')", values: [id] },
      ]),
    ),
  );
  await end();
  assert.deepEqual(await program.exited, { code: 0, signal: null });
  await assert.rejects(stat(`${file}-wal`), { code: "ENOENT" });
  const copy = join(await mkdtemp(join(desktop.home, "copy-")), "quillory.db");
  await copyFile(file, copy);
  const { stdout } = await desktop.exec("sqlite3", [copy, "SELECT id FROM tags ORDER BY id"]);
  return stdout.trim().split("\n");
}

describe("quitting from the tray", () => {
  test("ends the process with status 0 while the window is shown", async () => {
    const desktop = await startDesktop();
    const watcher = await startWatcher(desktop);
    const program = startProgram(desktop);
    try {
      const item = await watcher.item().catch((error) => {
        throw new Error(`${error.message}\nprogram output:\n${program.output.lines.join("\n")}`);
      });
      // The page replaces the first menu once it has loaded; a click on an entry of the replaced
      // menu would reach nothing.
      await eventually(async () =>
        assert.equal((await menuEntries(desktop, item))[0], "显示主窗口"),
      );
      await clickEntry(desktop, item, "退出");
      assert.deepEqual(await program.exited, { code: 0, signal: null });
    } finally {
      watcher.stop();
      await program.stop();
      await desktop.stop();
    }
  });
  test("leaves the whole library in the database file, as a signal to end does", async () => {
    for (const ending of ["退出", "SIGTERM"]) {
      const desktop = await startDesktop();
      const watcher = await startWatcher(desktop);
      const program = startProgram(desktop);
      try {
        const item = await watcher.item();
        const end =
          ending === "SIGTERM"
            ? async () => program.child.kill("SIGTERM")
            : async () => clickEntry(desktop, item, "退出");
        assert.deepEqual(await libraryAfterEnding(desktop, program, end), ["t1", "t2", "t3"]);
      } finally {
        watcher.stop();
        await program.stop();
        await desktop.stop();
      }
    }
  });
});

// The core modifier state the X server reports now, as XQueryPointer's mask.
const SHIFT = 1;
const LOCK = 2;
const CONTROL = 4;
const ALT = 8;
const QUERY_STATE = `
import ctypes as c
x = c.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = c.c_void_p
x.XDefaultRootWindow.restype = c.c_ulong
x.XDefaultRootWindow.argtypes = [c.c_void_p]
x.XQueryPointer.argtypes = [c.c_void_p, c.c_ulong] + [c.c_void_p] * 7
d = x.XOpenDisplay(None)
w, i, mask = c.c_ulong(), c.c_int(), c.c_uint()
x.XQueryPointer(d, x.XDefaultRootWindow(d), *[c.byref(w)] * 2, *[c.byref(i)] * 4, c.byref(mask))
print(mask.value)`;
async function modifierState(desktop) {
  const { stdout } = await desktop.exec("python3", ["-c", QUERY_STATE]);
  return Number(stdout) & (SHIFT | LOCK | CONTROL | ALT);
}

describe("paste automation", () => {
  // Ctrl+Alt still down from a shortcut would make Ctrl+V Ctrl+Alt+V, which pastes nothing; the
  // keys the user holds are down again afterwards, and Caps Lock is on again.
  test("pastes the clipboard into the focused application exactly, whatever the user holds", async () => {
    const desktop = await startDesktop();
    const session = await startSession(desktop);
    const target = await startPasteTarget(desktop);
    try {
      assert.deepEqual(await session.invoke("check_accessibility_permission"), { ok: true });
      const text = "Prompt: 翻译成中文 ✨😀\nsecond line";
      await session.invoke("clipboard.write_text", { text });
      await desktop.exec("xdotool", ["windowfocus", "--sync", target.window]);
      await desktop.exec("xdotool", ["key", "Caps_Lock"]);
      await desktop.exec("xdotool", ["keydown", "ctrl+alt"]);
      assert.equal(await modifierState(desktop), LOCK | CONTROL | ALT);
      assert.deepEqual(await session.invoke("simulate_paste"), { ok: null });
      await eventually(() => assert.equal(target.text(), text));
      assert.equal(await modifierState(desktop), LOCK | CONTROL | ALT);
    } finally {
      await desktop.exec("xdotool", ["keyup", "ctrl+alt"]).catch(() => {});
      target.stop();
      await session.stop();
      await desktop.stop();
    }
  });
  // The target asks for the text a second after the keys: a restore that did not wait for that
  // read would have it paste the user's old text.
  test("puts the user's clipboard text back once the target has read the pasted one", async () => {
    const desktop = await startDesktop();
    const session = await startSession(desktop);
    const target = await startPasteTarget(desktop, { late: 1 });
    try {
      const earlier = "用户原来复制的文本";
      await desktop.exec("sh", [
        "-c",
        `printf '%s' '${earlier}' | xclip -selection clipboard >/dev/null 2>&1`,
      ]);
      const text = "提示词第一行 ✨\n第二行";
      await session.invoke("clipboard.write_text", { text });
      await desktop.exec("xdotool", ["windowfocus", "--sync", target.window]);
      assert.deepEqual(
        await session.invoke("simulate_paste", { title: "t", text, restore: earlier }),
        { ok: null },
      );
      await eventually(() => assert.equal(target.text(), text));
      await eventually(async () => {
        const { stdout } = await desktop.exec("xclip", ["-o", "-selection", "clipboard"]);
        assert.equal(stdout, earlier);
      });
    } finally {
      target.stop();
      await session.stop();
      await desktop.stop();
    }
  });

  // xterm pastes no clipboard from a key; its Shift+Insert inserts the PRIMARY selection, which
  // holds the text until xterm has read it and then the user's selection again.
  test("pastes into xterm through its PRIMARY selection, then gives the selection back", async () => {
    const desktop = await startDesktop();
    const session = await startSession(desktop);
    let xterm;
    try {
      xterm = await startXtermTarget(desktop);
      const selected = "用户选中的文本";
      await desktop.exec("sh", [
        "-c",
        `printf '%s' '${selected}' | xclip -selection primary >/dev/null 2>&1`,
      ]);
      const text = "Prompt: 翻译成中文 ✨\n第二行\n第三行";
      await session.invoke("clipboard.write_text", { text });
      await desktop.exec("xdotool", ["windowfocus", "--sync", xterm.window]);
      assert.deepEqual(
        await session.invoke("simulate_paste", { title: "t", text, restore: "剪贴板原来的文本" }),
        { ok: null },
      );
      await eventually(async () => assert.equal(await xterm.text(), text));
      await eventually(async () => {
        const { stdout } = await desktop.exec("xclip", ["-o", "-selection", "primary"]);
        assert.equal(stdout, selected);
      });
    } finally {
      xterm?.stop();
      await session.stop();
      await desktop.stop();
    }
  });

  // An X server that takes no synthetic keys: the probe is false, nothing is reported pasted and
  // the user is told why.
  test("without synthetic keys the user is told why nothing was pasted", async () => {
    const desktop = await startDesktop({ xtest: false });
    const notifications = await startNotifications(desktop);
    const session = await startSession(desktop);
    const reason =
      "无法自动粘贴：X11 键盘模拟不可用" +
      `（X 服务器 ${desktop.display} 没有 XTEST 扩展，不接受模拟按键）`;
    try {
      assert.deepEqual(await session.invoke("check_accessibility_permission"), { ok: false });
      assert.deepEqual(await session.invoke("simulate_paste", { title: "周报" }), {
        err: reason,
        type: "string",
      });
      await eventually(() =>
        assert.deepEqual(notifications.shown(), [
          { app: "Quillory", summary: "已复制「周报」，请按 Ctrl+V 粘贴", body: reason },
        ]),
      );
    } finally {
      await session.stop();
      notifications.stop();
      await desktop.stop();
    }
  });
});
