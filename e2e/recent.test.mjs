// Recent prompts in the tray and the tray's paste flow, from start-up to the database file.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { eventually, startDesktop } from "./lib/desktop.mjs";
import { seedLibrary, selectRows } from "./lib/library.mjs";
import { startPasteTarget } from "./lib/paste_target.mjs";
import { startSession } from "./lib/program.mjs";
import { clickEntry, menuEntries, startWatcher } from "./lib/tray.mjs";

// The form of SQLite's CURRENT_TIMESTAMP.
const sqliteTime = (ms) => new Date(ms).toISOString().replace("T", " ").slice(0, 19);

const HEAD = ["显示主窗口", "-", "最近使用的提示词 (disabled)"];
const TAIL = ["-", "退出"];

describe("a new library", () => {
  test("starts with the empty recent section", async () => {
    const desktop = await startDesktop();
    const watcher = await startWatcher(desktop);
    const session = await startSession(desktop);
    try {
      const item = await watcher.item();
      await eventually(async () =>
        assert.deepEqual(await menuEntries(desktop, item), [
          ...HEAD,
          "  无记录 (disabled)",
          ...TAIL,
        ]),
      );
    } finally {
      await session.stop();
      watcher.stop();
      await desktop.stop();
    }
  });
});

describe("a library of seven prompts", () => {
  let desktop;
  let watcher;
  let session;
  let item;
  let target;
  // Used an hour apart in the past, p1 longest ago.
  const prompts = Array.from({ length: 7 }, (_, i) => ({
    id: `p${i + 1}`,
    title: `Prompt ${i + 1}`,
    content: `内容 ${i + 1}: 请总结以下文字 ✨`,
    updatedAt: `2026-12-0${i + 1}T08:00:00.000Z`,
    lastUsedAt: sqliteTime(Date.now() - (8 - i) * 3600_000),
  }));

  before(async () => {
    desktop = await startDesktop();
    await seedLibrary(desktop, { prompts });
    watcher = await startWatcher(desktop);
    session = await startSession(desktop);
    item = await watcher.item();
    target = await startPasteTarget(desktop);
  });
  after(async () => {
    target?.stop();
    await session?.stop();
    watcher?.stop();
    await desktop?.stop();
  });

  test("lists the five most recently used in the tray", async () => {
    await eventually(async () =>
      assert.deepEqual(await menuEntries(desktop, item), [
        ...HEAD,
        "  Prompt 7",
        "  Prompt 6",
        "  Prompt 5",
        "  Prompt 4",
        "  Prompt 3",
        ...TAIL,
      ]),
    );
  });

  test("choosing one copies it, pastes it, records the use and moves it to the top", async () => {
    await desktop.exec("xdotool", ["windowfocus", "--sync", target.window]);
    await clickEntry(desktop, item, "  Prompt 4");
    await session.output.waitFor("Clicked prompt menu item ID: p4");
    const content = prompts[3].content;
    await eventually(() => assert.equal(target.text(), content));
    const { stdout } = await desktop.exec("xclip", ["-o", "-selection", "clipboard"]);
    assert.equal(stdout, content);
    await eventually(async () =>
      assert.deepEqual((await menuEntries(desktop, item)).slice(3, 8), [
        "  Prompt 4",
        "  Prompt 7",
        "  Prompt 6",
        "  Prompt 5",
        "  Prompt 3",
      ]),
    );
    const [row] = await selectRows(desktop, "SELECT last_used_at FROM prompts WHERE id = $1", [
      "p4",
    ]);
    assert.match(row.last_used_at, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.ok(row.last_used_at > prompts[6].lastUsedAt, row.last_used_at);
  });
});
