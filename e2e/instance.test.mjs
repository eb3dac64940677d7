// The program as one application on the desktop: a second start hands over to the running one,
// a start at login stays in the tray, the window keeps its size, and programs that start at the
// same moment on a new library (each on its own session bus) all load it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { build, eventually, startDesktop, tools } from "./lib/desktop.mjs";
import { pageHelpers } from "./lib/page.mjs";
import { startProgram, startSession } from "./lib/program.mjs";
import { menuEntries, startWatcher } from "./lib/tray.mjs";
import { mainWindow, windowInfo } from "./lib/window.mjs";

const python = "/usr/bin/python3";

// Resolves with the exit of a program that must end by itself.
async function ended(program, timeout = 15000) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error("the program did not end")), timeout);
  });
  try {
    return await Promise.race([program.exited, late]);
  } finally {
    clearTimeout(timer);
  }
}

async function visibleWindows(desktop) {
  try {
    const { stdout } = await desktop.exec("xdotool", [
      "search",
      "--onlyvisible",
      "--name",
      "^Quillory$",
    ]);
    return stdout.trim().split("\n");
  } catch {
    return []; // xdotool ends with status 1 when it finds none
  }
}

describe("a second start while the program runs", () => {
  let desktop;
  let watcher;
  let first;
  before(async () => {
    desktop = await startDesktop();
    watcher = await startWatcher(desktop);
    first = startProgram(desktop);
    await first.output.waitFor(/^数据库路径: /);
    await watcher.item();
  });
  after(async () => {
    await first?.stop();
    watcher?.stop();
    await desktop?.stop();
  });

  test("ends with status 0 and shows the hidden window of the first, which keeps running", async () => {
    const id = await mainWindow(desktop);
    await desktop.exec(python, [join(tools, "wm_delete.py"), id]);
    await eventually(async () => assert.equal((await windowInfo(desktop, id)).state, "IsUnMapped"));

    const second = startProgram(desktop);
    assert.deepEqual(await ended(second), { code: 0, signal: null });
    // It set nothing up: no data folder line, so no database and no tray of its own.
    assert.equal(second.output.lines.filter((line) => line.startsWith("数据库路径")).length, 0);

    await eventually(async () => assert.equal((await windowInfo(desktop, id)).state, "IsViewable"));
    assert.deepEqual(await visibleWindows(desktop), [id]);
    assert.equal(first.child.exitCode, null);
    // The indicator library may register its one item more than once.
    const items = new Set(watcher.registered().map(({ service, path }) => service + path));
    assert.equal(items.size, 1);
  });
});

describe("a start at login", () => {
  let desktop;
  let watcher;
  let program;
  before(async () => {
    desktop = await startDesktop();
    watcher = await startWatcher(desktop);
    program = startProgram(desktop, { args: ["--hidden"] });
  });
  after(async () => {
    await program?.stop();
    watcher?.stop();
    await desktop?.stop();
  });

  test("comes up in the tray with its page loaded and shows no window until asked", async () => {
    const item = await watcher.item();
    // The page has run: it sent the recent prompts, which brings the full menu.
    await eventually(async () =>
      assert.deepEqual((await menuEntries(desktop, item)).slice(0, 1), ["显示主窗口"]),
    );
    assert.deepEqual(await visibleWindows(desktop), []);

    const again = startProgram(desktop, { args: ["--hidden"] });
    assert.deepEqual(await ended(again), { code: 0, signal: null });
    await new Promise((done) => setTimeout(done, 500));
    assert.deepEqual(await visibleWindows(desktop), []);

    const asked = startProgram(desktop);
    assert.deepEqual(await ended(asked), { code: 0, signal: null });
    const id = await mainWindow(desktop);
    assert.deepEqual(await windowInfo(desktop, id), {
      width: 800,
      height: 600,
      state: "IsViewable",
    });
  });
});

describe("the settings switch 登录时启动", () => {
  let desktop;
  let session;
  before(async () => {
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.stop();
    await desktop?.stop();
  });

  test("writes the session's autostart entry and removes it again", async () => {
    const view = pageHelpers(session);
    const entry = join(desktop.env.XDG_CONFIG_HOME, "autostart", "app.quillory.Quillory.desktop");
    const settings = "//*[@role='dialog'][.//h2[normalize-space(.)='设置']]";
    const row = `${settings}//label[input[@aria-labelledby=//p[text()='登录时启动']/@id]]`;
    const setLoginStart = async (on) => {
      await eventually(() => view.click("//aside//button[normalize-space(.)='设置']"));
      const toggle = await eventually(() => view.find(`${row}/input`));
      await eventually(async () => assert.equal(await toggle.isEnabled(), true));
      assert.equal(await toggle.isSelected(), !on);
      // The checkbox is visually hidden; a person clicks the track drawn for it.
      await view.click(`${row}/span`);
      await view.click(`${settings}//button[normalize-space(.)='保存']`);
      await eventually(async () =>
        assert.equal((await view.driver.findElements(By.xpath(settings))).length, 0),
      );
    };

    await setLoginStart(true);
    const text = await readFile(entry, "utf8");
    assert.match(text, /^\[Desktop Entry\]\n/);
    assert.equal(text.match(/^Exec=(.*)$/m)[1], `${join(build, "quillory-automation")} --hidden`);

    await setLoginStart(false);
    await assert.rejects(readFile(entry), { code: "ENOENT" });
  });
});

describe("the window size", () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(async () => {
    await desktop?.stop();
  });

  const sizeAfterStart = async () => {
    const program = startProgram(desktop);
    try {
      const info = await windowInfo(desktop, await mainWindow(desktop));
      return [info.width, info.height];
    } finally {
      await program.stop();
    }
  };

  test("is kept across restarts in the data folder", async () => {
    const program = startProgram(desktop);
    try {
      const id = await mainWindow(desktop);
      await desktop.exec("xdotool", ["windowsize", id, "1000", "700"]);
      await eventually(async () =>
        assert.deepEqual(
          JSON.parse(await readFile(join(desktop.dataDir, "window-state.json"), "utf8")).main,
          { width: 1000, height: 700, maximized: false },
        ),
      );
    } finally {
      await program.stop();
    }
    assert.deepEqual(await sizeAfterStart(), [1000, 700]);
  });

  test("is reduced to fit a screen smaller than it", async () => {
    await mkdir(desktop.dataDir, { recursive: true });
    await writeFile(
      join(desktop.dataDir, "window-state.json"),
      JSON.stringify({ main: { width: 2600, height: 900, maximized: false } }),
    );
    assert.deepEqual(await sizeAfterStart(), [1920, 900]);
  });
});

describe("two first starts at the same moment on a new library", () => {
  test("both load it", async () => {
    const desktops = [await startDesktop(), await startDesktop()];
    const shared = { XDG_DATA_HOME: desktops[0].env.XDG_DATA_HOME };
    let sessions = [];
    try {
      sessions = await Promise.all(
        desktops.map((desktop) => startSession(desktop, { env: shared })),
      );
      for (const { driver } of sessions) {
        await eventually(async () => {
          const empty = await driver.findElements(By.xpath("//p[text()='没有提示词']"));
          assert.equal(empty.length, 1);
        });
        assert.deepEqual(await driver.findElements(By.css("[role=alert]")), []);
      }
    } finally {
      await Promise.all(sessions.map((session) => session.stop()));
      await Promise.all(desktops.map((desktop) => desktop.stop()));
    }
  });
});
