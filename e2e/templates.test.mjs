// Prompts with blanks: chosen in the palette or the tray, filled in in the palette's window, pasted
// into the X client the user came from; the values typed are offered again the next time.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { eventually } from "./lib/desktop.mjs";
import { selectRows } from "./lib/library.mjs";
import {
  focusedWindow,
  holdsFocus,
  paletteFocused,
  paletteHidden,
  pasteDesktop,
} from "./lib/palette.mjs";
import { clickEntry } from "./lib/tray.mjs";

const sqliteTime = (ms) => new Date(ms).toISOString().replace("T", " ").slice(0, 19);
const OLD_USE = sqliteTime(Date.now() - 3600_000);

const prompts = [
  {
    id: "t1",
    title: "重构",
    content: "把{{语言}}代码重构为{{风格|简洁|详细}}风格",
    updatedAt: "2026-12-01T08:00:00.000Z",
    lastUsedAt: OLD_USE,
  },
];

const lastUsed = async (desktop) =>
  (await selectRows(desktop, "SELECT last_used_at FROM prompts WHERE id = 't1'"))[0].last_used_at;

const remembered = (desktop) =>
  selectRows(desktop, "SELECT name, value FROM template_values ORDER BY name");

describe("a prompt with blanks", () => {
  const setup = pasteDesktop();
  let desktop;
  let item;
  let target;

  before(async () => {
    ({ desktop, item, target } = await setup.start(prompts, "重构"));
  });
  after(() => setup.stop());

  const focusTarget = () => desktop.exec("xdotool", ["windowfocus", "--sync", target.window]);
  const type = (text) => desktop.exec("xdotool", ["type", "--delay", "20", text]);

  test("Escape in its form pastes nothing and records no use", async () => {
    await focusTarget();
    await desktop.exec("xdotool", ["key", "ctrl+alt+space"]);
    await paletteFocused(desktop, "重构");
    await desktop.exec("xdotool", ["key", "Return"]);
    await holdsFocus(desktop, "语言");
    await type("Go");
    await desktop.exec("xdotool", ["key", "Escape"]);
    await paletteHidden(desktop);
    assert.equal(await focusedWindow(desktop), target.window);
    // Nothing is pasted or written late either.
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(target.text(), "");
    assert.equal(await lastUsed(desktop), OLD_USE);
    assert.deepEqual(await remembered(desktop), []);
  });

  test("chosen in the palette: the value typed is pasted where the user was, and remembered", async () => {
    await focusTarget();
    await desktop.exec("xdotool", ["key", "ctrl+alt+space"]);
    await paletteFocused(desktop, "重构");
    await desktop.exec("xdotool", ["key", "Return"]);
    await holdsFocus(desktop, "语言");
    await type("Rust");
    // To the choice of style, its first option kept, then paste from the last field.
    await desktop.exec("xdotool", ["key", "Return"]);
    await desktop.exec("xdotool", ["key", "Return"]);
    await eventually(() => assert.equal(target.text(), "把Rust代码重构为简洁风格"));
    assert.equal(await focusedWindow(desktop), target.window);
    await eventually(async () =>
      assert.deepEqual(await remembered(desktop), [
        { name: "语言", value: "Rust" },
        { name: "风格", value: "简洁" },
      ]),
    );
    assert.notEqual(await lastUsed(desktop), OLD_USE);
  });

  test("chosen in the tray: the form opens in the palette's window with the last values", async () => {
    await focusTarget();
    const before = target.text();
    await clickEntry(desktop, item, "  重构");
    await paletteFocused(desktop, "语言");
    // The remembered values are there: Ctrl+Enter pastes them unchanged after one more letter.
    await desktop.exec("xdotool", ["key", "End"]);
    await type("!");
    await desktop.exec("xdotool", ["key", "ctrl+Return"]);
    const pasted = "把Rust!代码重构为简洁风格";
    await eventually(() => assert.equal(target.text(), before + pasted));
    assert.equal(await focusedWindow(desktop), target.window);
    await eventually(async () =>
      assert.deepEqual(await remembered(desktop), [
        { name: "语言", value: "Rust!" },
        { name: "风格", value: "简洁" },
      ]),
    );
  });
});
