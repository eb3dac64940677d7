// Paste on GNOME's Wayland session (headless mutter): the compositor offers no virtual keyboard,
// so the paste keys go through the desktop portal once the user allowed it in the desktop's
// dialog; refused, the text waits on the clipboard and the user is told.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { eventually } from "./lib/desktop.mjs";
import { seedLibrary } from "./lib/library.mjs";
import { startNotifications } from "./lib/notifications.mjs";
import { accessible, holdsFocus } from "./lib/palette.mjs";
import { startPasteTarget } from "./lib/paste_target.mjs";
import { answerPortalDialog, startPortalKeyboard } from "./lib/portal.mjs";
import { startProgram } from "./lib/program.mjs";
import { clickEntry, menuEntries, startWatcher } from "./lib/tray.mjs";
import { startGnomeDesktop } from "./lib/wayland.mjs";

const prompts = [
  { id: "p1", title: "周报", content: "本周完成了 alpha 模块的重构 ✨\n下周：测试" },
  { id: "p2", title: "Review", content: "Review this code for bugs: giraffe" },
].map((prompt, i) => ({ ...prompt, updatedAt: `2026-12-0${i + 1}T08:00:00.000Z` }));

describe("GNOME on Wayland", () => {
  let desktop;
  let notifications;
  let watcher;
  let target;
  let keyboard;
  let program;
  let item;

  // `quillory palette`, a word and Enter on the prompt titled `title`, as the user chooses it;
  // the program copies it while its palette has the focus, which GNOME requires of a program
  // that sets the clipboard.
  async function choose(word, title) {
    const palette = startProgram(desktop, { args: ["palette"] });
    assert.deepEqual(await palette.exited, { code: 0, signal: null });
    await holdsFocus(desktop);
    await keyboard.type(word);
    await holdsFocus(desktop, title);
    await keyboard.enter();
  }

  before(async () => {
    desktop = await startGnomeDesktop();
    await seedLibrary(desktop, { prompts });
    notifications = await startNotifications(desktop);
    watcher = await startWatcher(desktop);
    target = await startPasteTarget(desktop);
    keyboard = await startPortalKeyboard(desktop);
    program = startProgram(desktop, { args: ["--hidden"], env: accessible });
    item = await watcher.item();
    await eventually(async () => assert.ok((await menuEntries(desktop, item)).includes("  周报")));
  });
  after(async () => {
    keyboard?.stop();
    target?.stop();
    await program?.stop();
    watcher?.stop();
    notifications?.stop();
    await desktop?.stop();
  });

  test("refused in the dialog: the text waits on the clipboard and the user is told", async () => {
    const reason = "无法自动粘贴：远程桌面门户不可用（在系统对话框中被拒绝，下次粘贴时将再次询问）";
    await choose("giraffe", "Review");
    await answerPortalDialog(desktop, "refuse");
    await eventually(() =>
      assert.deepEqual(notifications.shown(), [
        { app: "Quillory", summary: "已复制「Review」，请按 Ctrl+V 粘贴", body: reason },
      ]),
    );
    await program.output.waitFor(reason);
    assert.equal(target.text(), "");
    // The user presses Ctrl+V, as told.
    await keyboard.paste();
    await eventually(() => assert.equal(target.text(), prompts[1].content));
  });

  test("allowed once: the prompt lands where the user was, and later pastes ask no more", async () => {
    const before = target.text();
    await choose("alpha", "周报");
    await answerPortalDialog(desktop, "allow");
    await eventually(() => assert.equal(target.text(), before + prompts[0].content));
    // The session stays: no dialog waits to be answered this time.
    await choose("giraffe", "Review");
    await eventually(() =>
      assert.equal(target.text(), before + prompts[0].content + prompts[1].content),
    );
    assert.equal(notifications.shown().length, 1);
  });

  // GNOME takes a clipboard text only from the program whose window has the keyboard focus, which
  // a tray menu never gives: the choice is copied in the palette's window, shown for a moment.
  // Nor would it take the user's earlier text back while the target has the focus; the clipboard
  // keeps the prompt, whole.
  test("a tray choice pastes the chosen prompt, not the text the clipboard held", async () => {
    const earlier = "the user's own copy";
    await target.copy(earlier);
    await keyboard.paste();
    let expected = target.text();
    assert.ok(expected.endsWith(earlier), "the target's copy is on the clipboard");
    await clickEntry(desktop, item, "  周报");
    expected += prompts[0].content;
    await eventually(() => assert.equal(target.text(), expected), { timeout: 15000 });
    await new Promise((done) => setTimeout(done, 2500));
    await keyboard.paste();
    expected += prompts[0].content;
    await eventually(() => assert.equal(target.text(), expected));
    assert.equal(notifications.shown().length, 1);
  });
});
