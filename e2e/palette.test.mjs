// The quick-paste palette: called up by the global key combination or `quillory palette` over
// another X client, a prompt found by a word of its body and pasted back into that client.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { collectLines, eventually, monitorSize, startDesktop, tools } from "./lib/desktop.mjs";
import { seedLibrary } from "./lib/library.mjs";
import {
  accessible,
  focusedWindow,
  holdsFocus,
  paletteFocused,
  paletteHidden,
  pasteDesktop,
} from "./lib/palette.mjs";
import { startPasteTarget } from "./lib/paste_target.mjs";
import { processName, processTree } from "./lib/processes.mjs";
import { startProgram, startSession } from "./lib/program.mjs";
import { menuEntries } from "./lib/tray.mjs";
import { mainWindow, windowBox } from "./lib/window.mjs";

const sqliteTime = (ms) => new Date(ms).toISOString().replace("T", " ").slice(0, 19);

// Points the WebDriver session at the palette's page, made once the main window has painted.
async function toPalettePage(driver) {
  await eventually(async () => {
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      if ((await driver.executeScript("return location.pathname")) === "/palette.html") return;
    }
    throw new Error("no palette page");
  });
}

const prompts = [
  { id: "p1", title: "周报", content: "本周完成了 alpha 模块的重构 ✨" },
  { id: "p2", title: "Translate", content: "Translate the following text into English" },
  { id: "p3", title: "Review", content: "Review this code for bugs: giraffe" },
].map((prompt, i) => ({
  ...prompt,
  updatedAt: `2026-12-0${i + 1}T08:00:00.000Z`,
  lastUsedAt: sqliteTime(Date.now() - (4 - i) * 3600_000),
}));

describe("the palette over another window", () => {
  const setup = pasteDesktop();
  let desktop;
  let item;
  let target;
  let program;

  before(async () => {
    ({ desktop, item, target, program } = await setup.start(prompts, "Review"));
  });
  after(() => setup.stop());

  const focusTarget = () => desktop.exec("xdotool", ["windowfocus", "--sync", target.window]);

  test("Escape closes it without a paste and gives the focus back", async () => {
    await focusTarget();
    await desktop.exec("xdotool", ["key", "ctrl+alt+space"]);
    await paletteFocused(desktop);
    await desktop.exec("xdotool", ["type", "--delay", "20", "giraffe"]);
    await desktop.exec("xdotool", ["key", "Escape"]);
    await paletteHidden(desktop);
    assert.equal(await focusedWindow(desktop), target.window);
    // Nothing arrives late either.
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(target.text(), "");
  });

  test("a body word and Enter paste that prompt where the user was typing", async () => {
    await focusTarget();
    await desktop.exec("xdotool", ["key", "ctrl+alt+space"]);
    await paletteFocused(desktop);
    // A word of the body of the prompt used longest ago: ranking, not the recent order, finds it.
    await desktop.exec("xdotool", ["type", "--delay", "20", "alpha"]);
    await holdsFocus(desktop, prompts[0].title);
    await desktop.exec("xdotool", ["key", "Return"]);
    await eventually(() => assert.equal(target.text(), prompts[0].content));
    await paletteHidden(desktop);
    assert.equal(await focusedWindow(desktop), target.window);
    const { stdout } = await desktop.exec("xclip", ["-o", "-selection", "clipboard"]);
    assert.equal(stdout, prompts[0].content);
    await eventually(async () =>
      assert.deepEqual((await menuEntries(desktop, item)).slice(3, 6), [
        "  周报",
        "  Review",
        "  Translate",
      ]),
    );
  });

  test("losing the focus closes it", async () => {
    await focusTarget();
    await desktop.exec("xdotool", ["key", "ctrl+alt+space"]);
    await paletteFocused(desktop);
    await focusTarget();
    await paletteHidden(desktop);
    assert.equal(target.text(), prompts[0].content);
  });

  test("its page runs in the main window's web process", async () => {
    const names = await Promise.all(
      (await processTree(program.child.pid)).map((pid) => processName(pid).catch(() => "")),
    );
    assert.equal(names.filter((name) => name === "WebKitWebProces").length, 1, names.join(", "));
  });

  test("`quillory palette` opens it in the running program", async () => {
    await focusTarget();
    const second = startProgram(desktop, { args: ["palette"] });
    assert.deepEqual(await second.exited, { code: 0, signal: null });
    await paletteFocused(desktop);
    await desktop.exec("xdotool", ["key", "Escape"]);
    await paletteHidden(desktop);
    assert.equal(await focusedWindow(desktop), target.window);
  });
});

describe("the palette asked for by the start", () => {
  test("opens before the main window would have painted, and pastes", async () => {
    const desktop = await startDesktop();
    let target;
    let program;
    try {
      await seedLibrary(desktop, { prompts });
      target = await startPasteTarget(desktop);
      await desktop.exec("xdotool", ["windowfocus", "--sync", target.window]);
      program = startProgram(desktop, { args: ["palette"], env: accessible });
      // Its first row, the prompt used last, once its page has loaded the list.
      await paletteFocused(desktop, prompts[2].title);
      await desktop.exec("xdotool", ["key", "Return"]);
      await eventually(() => assert.equal(target.text(), prompts[2].content));
      await paletteHidden(desktop);
      assert.equal(await focusedWindow(desktop), target.window);
    } finally {
      target?.stop();
      await program?.stop();
      await desktop.stop();
    }
  });
});

describe("the palette on a desktop of two monitors", () => {
  test("opens centred on the monitor that holds the pointer, its middle a third of the way down", async () => {
    const desktop = await startDesktop({ windowManager: true, monitors: 2 });
    // The first `quillory palette` starts the program; the next one hands over to it and ends.
    const openers = [];
    try {
      await seedLibrary(desktop, { prompts });
      const { width, height } = monitorSize;
      // The second monitor first: a palette that opens on the first one whatever the pointer
      // says fails there.
      for (const monitor of [1, 0]) {
        const left = monitor * width;
        await desktop.exec("xdotool", ["mousemove", String(left + 50), String(height - 50)]);
        openers.push(startProgram(desktop, { args: ["palette"], env: accessible }));
        const box = await windowBox(desktop, await paletteFocused(desktop));
        const middle = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        assert.ok(Math.abs(middle.x - (left + width / 2)) <= 1, `middle across at ${middle.x}`);
        assert.ok(Math.abs(middle.y - height / 3) <= 1, `middle down at ${middle.y}`);
        await desktop.exec("xdotool", ["key", "Escape"]);
        await paletteHidden(desktop);
      }
    } finally {
      await Promise.all(openers.map((opener) => opener.stop()));
      await desktop.stop();
    }
  });
});

describe("a key combination another program holds", () => {
  test("is reported, and the command line still opens the palette", async () => {
    const desktop = await startDesktop();
    const holder = spawn("/usr/bin/python3", [join(tools, "grab_key.py"), "ctrl+alt+space"], {
      env: desktop.env,
      stdio: ["ignore", "pipe", "inherit"],
    });
    const held = collectLines(holder.stdout);
    let program;
    try {
      await eventually(() => assert.deepEqual(held, ["grabbed"]));
      program = startProgram(desktop, { args: ["palette"], env: accessible });
      await program.output.waitFor(/^快速粘贴快捷键不可用: 快捷键 .+ 已被其他程序占用/);
      await paletteFocused(desktop);
    } finally {
      await program?.stop();
      holder.kill();
      await desktop.stop();
    }
  });
});

describe("the palette's list", () => {
  let desktop;
  let session;

  before(async () => {
    desktop = await startDesktop();
    // More prompts than the palette's window shows.
    const many = Array.from({ length: 20 }, (_, i) => ({
      id: `q${i}`,
      title: `Prompt ${i}`,
      content: `body ${i}`,
      updatedAt: "2026-12-01T08:00:00.000Z",
    }));
    await seedLibrary(desktop, { prompts: many });
    session = await startSession(desktop, { env: accessible });
  });
  after(async () => {
    await session?.stop();
    await desktop?.stop();
  });

  test("draws every row its window shows, though it loaded while hidden", async () => {
    const { driver } = session;
    await toPalettePage(driver);
    await eventually(async () =>
      assert.ok(await driver.executeScript("return document.getElementById('palette-list')")),
    );
    await desktop.exec("xdotool", ["key", "ctrl+alt+space"]);
    await paletteFocused(desktop);
    await eventually(async () => {
      const { drawnTo, shown } = await driver.executeScript(
        `const rows = Array.from(document.querySelectorAll("[role=option]"));
         return {
           drawnTo: Math.max(0, ...rows.map((row) => row.offsetTop + row.offsetHeight)),
           shown: document.getElementById("palette-list").parentElement.clientHeight,
         };`,
      );
      assert.ok(shown > 0, `the list is ${shown}px tall`);
      assert.ok(drawnTo >= shown, `rows drawn down to ${drawnTo}px of ${shown}px`);
    });
    await desktop.exec("xdotool", ["key", "Escape"]);
    await paletteHidden(desktop);
  });
});

// What the palette's page shows: the list's box in the window, the rows drawn with their boxes,
// and the highlighted one.
async function paletteRows(driver) {
  return driver.executeScript(
    `const list = document.getElementById("palette-list").parentElement;
     const box = (element) => {
       const { top, bottom, left, right } = element.getBoundingClientRect();
       return { top, bottom, left, right };
     };
     return {
       list: box(list),
       scrollsSideways: list.scrollWidth > list.clientWidth,
       rows: Array.from(document.querySelectorAll("[role=option]"), (row) => ({
         id: row.dataset.promptId,
         selected: row.getAttribute("aria-selected") === "true",
         box: box(row),
         title: box(row.querySelector("[data-title]") ?? row),
       })).sort((a, b) => a.box.top - b.box.top),
     };`,
  );
}

describe("the palette over the main window, with a window manager", () => {
  let desktop;
  let session;
  let target;
  const tagIds = Array.from({ length: 20 }, (_, i) => `t${i}`);
  // The most recently used first, so the list's order is known; the first has twenty tags.
  const many = Array.from({ length: 30 }, (_, i) => ({
    id: `m${i}`,
    title: i === 0 ? "Many tags" : `Prompt ${i}`,
    content: `body of prompt ${i}`,
    updatedAt: "2026-12-01T08:00:00.000Z",
    lastUsedAt: sqliteTime(Date.now() - (i + 1) * 60_000),
    tags: i === 0 ? tagIds : [],
  }));
  const contentOf = (id) => many.find((prompt) => prompt.id === id).content;

  before(async () => {
    desktop = await startDesktop({ windowManager: true });
    await seedLibrary(desktop, {
      tags: tagIds.map((id, i) => ({ id, name: `标签名称${i}`, color: "#888888" })),
      prompts: many,
    });
    session = await startSession(desktop, { env: accessible });
    target = await startPasteTarget(desktop);
  });
  after(async () => {
    target?.stop();
    await session?.stop();
    await desktop?.stop();
  });

  const openOverTarget = async () => {
    await desktop.exec("xdotool", ["windowactivate", "--sync", target.window]);
    await desktop.exec("xdotool", ["key", "ctrl+alt+space"]);
    return paletteFocused(desktop);
  };

  test("rows fill it, a resting pointer selects nothing, ↓ to the last row shown and Enter paste that row", async () => {
    const { driver } = session;
    await mainWindow(desktop);
    await toPalettePage(driver);
    // Where the palette opens, so the pointer can rest over its list at the next opening.
    const box = await windowBox(desktop, await openOverTarget());
    await desktop.exec("xdotool", ["key", "Escape"]);
    await paletteHidden(desktop);

    await desktop.exec("xdotool", [
      "mousemove",
      String(box.x + box.width / 2),
      String(box.y + box.height / 2),
    ]);
    await openOverTarget();
    const shown = await eventually(async () => {
      const view = await paletteRows(driver);
      const drawnTo = Math.max(...view.rows.map((row) => row.box.bottom));
      assert.ok(drawnTo >= view.list.bottom, `rows drawn to ${drawnTo} of ${view.list.bottom}`);
      return view;
    });
    // The pointer has not moved: the first row stays highlighted.
    await new Promise((done) => setTimeout(done, 500));
    const rested = await paletteRows(driver);
    assert.deepEqual(
      rested.rows.filter((row) => row.selected).map((row) => row.id),
      [many[0].id],
    );
    // The twenty-tag prompt shows its title, and nothing scrolls sideways.
    const first = rested.rows[0];
    assert.ok(first.title.right - first.title.left > 40, "the title has no room");
    assert.ok(first.title.left >= rested.list.left && first.title.right <= rested.list.right);
    assert.equal(rested.scrollsSideways, false);

    const whole = shown.rows.filter(
      (row) => row.box.top >= shown.list.top && row.box.bottom <= shown.list.bottom,
    );
    assert.ok(whole.length >= 5, `${whole.length} rows shown`);
    for (let i = 1; i < whole.length; i++) {
      await desktop.exec("xdotool", ["key", "Down"]);
    }
    const last = await eventually(async () => {
      const view = await paletteRows(driver);
      const selected = view.rows.find((row) => row.selected);
      assert.equal(selected?.id, whole[whole.length - 1].id);
      assert.ok(selected.box.top >= view.list.top && selected.box.bottom <= view.list.bottom);
      return selected;
    });
    await desktop.exec("xdotool", ["key", "Return"]);
    await eventually(() => assert.equal(target.text(), contentOf(last.id)));
  });
});
