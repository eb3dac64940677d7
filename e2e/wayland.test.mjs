// Paste on a Wayland desktop (headless sway): the program pastes with Wayland's means only, and
// where it has none the user is told and the text waits on the clipboard.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { eventually } from "./lib/desktop.mjs";
import { seedLibrary } from "./lib/library.mjs";
import { startNotifications } from "./lib/notifications.mjs";
import { accessible, holdsFocus } from "./lib/palette.mjs";
import { startPasteTarget } from "./lib/paste_target.mjs";
import { startProgram } from "./lib/program.mjs";
import { clickEntry, menuEntries, startWatcher } from "./lib/tray.mjs";
import { startWaylandDesktop } from "./lib/wayland.mjs";

const prompts = [
  { id: "p1", title: "周报", content: "本周完成了 alpha 模块的重构 ✨\n下周：测试" },
  { id: "p2", title: "Review", content: "Review this code for bugs: giraffe" },
].map((prompt, i) => ({ ...prompt, updatedAt: `2026-12-0${i + 1}T08:00:00.000Z` }));

async function clipboard(desktop) {
  const { stdout } = await desktop.exec("wl-paste", ["--no-newline"]);
  return stdout;
}

// A Wayland session started with the display variables of GNOME or KDE (an X server for
// XWayland named in DISPLAY too, which takes synthetic keys), on a compositor that offers the
// program no way to send keys: wtype is not installed.
describe("a Wayland session offering no way to send keys", () => {
  let desktop;
  let notifications;
  let watcher;
  let target;
  let program;
  let item;

  before(async () => {
    desktop = await startWaylandDesktop({ x11: true });
    await seedLibrary(desktop, { prompts });
    const bin = join(desktop.home, "bin");
    await mkdir(bin);
    notifications = await startNotifications(desktop);
    watcher = await startWatcher(desktop);
    target = await startPasteTarget(desktop);
    program = startProgram(desktop, { args: ["--hidden"], env: { PATH: bin } });
    item = await watcher.item();
    await eventually(async () => assert.ok((await menuEntries(desktop, item)).includes("  周报")));
  });
  after(async () => {
    target?.stop();
    await program?.stop();
    watcher?.stop();
    notifications?.stop();
    await desktop?.stop();
  });

  test("a tray choice leaves the text on the clipboard and tells the user why", async () => {
    // The desktop portal's own words for why it offers no remote desktop follow.
    const reason =
      /^无法自动粘贴：Wayland 虚拟键盘不可用（找不到 wtype）；远程桌面门户不可用（.+）$/;
    await clickEntry(desktop, item, "  周报");
    await eventually(
      () => {
        const [shown, ...more] = notifications.shown();
        assert.deepEqual(more, []);
        assert.equal(shown.app, "Quillory");
        assert.equal(shown.summary, "已复制「周报」，请按 Ctrl+V 粘贴");
        assert.match(shown.body, reason);
      },
      { timeout: 30000 },
    );
    assert.equal(await clipboard(desktop), prompts[0].content);
    await program.output.waitFor(reason);
    await new Promise((done) => setTimeout(done, 300));
    assert.equal(target.text(), "");
  });
});

// wlroots compositors offer the virtual keyboard protocol, which wtype speaks.
describe("sway", () => {
  let desktop;
  let watcher;
  let target;
  let program;
  let item;

  before(async () => {
    desktop = await startWaylandDesktop();
    await seedLibrary(desktop, { prompts });
    watcher = await startWatcher(desktop);
    target = await startPasteTarget(desktop);
    program = startProgram(desktop, { args: ["--hidden"], env: accessible });
    item = await watcher.item();
    await eventually(async () => assert.ok((await menuEntries(desktop, item)).includes("  周报")));
    assert.equal(await desktop.focusedTitle(), "paste target");
  });
  after(async () => {
    target?.stop();
    await program?.stop();
    watcher?.stop();
    await desktop?.stop();
  });

  test("`quillory palette`, a word and Enter paste the prompt where the user was", async () => {
    const second = startProgram(desktop, { args: ["palette"] });
    assert.deepEqual(await second.exited, { code: 0, signal: null });
    await eventually(async () => assert.equal(await desktop.focusedTitle(), "Quillory 快速粘贴"));
    await holdsFocus(desktop);
    await desktop.exec("wtype", ["-d", "20", "giraffe"]);
    await holdsFocus(desktop, "Review");
    await desktop.exec("wtype", ["-k", "Return"]);
    await eventually(() => assert.equal(target.text(), prompts[1].content));
    assert.equal(await desktop.focusedTitle(), "paste target");
    assert.equal(await clipboard(desktop), prompts[1].content);
  });

  test("a tray choice pastes the prompt into the window in front", async () => {
    const before = target.text();
    await clickEntry(desktop, item, "  周报");
    await eventually(() => assert.equal(target.text(), before + prompts[0].content));
  });
});
