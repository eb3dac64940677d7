// The palette's window as the desktop sees it: shown or not, whether it has the focus, and which
// of its page's elements the keys go to.
import assert from "node:assert/strict";
import { join } from "node:path";
import { eventually, startDesktop, tools } from "./desktop.mjs";
import { seedLibrary } from "./library.mjs";
import { startPasteTarget } from "./paste_target.mjs";
import { startProgram } from "./program.mjs";
import { menuEntries, startWatcher } from "./tray.mjs";

// The ids of the visible windows with the palette's title.
export async function visiblePalettes(desktop) {
  try {
    const { stdout } = await desktop.exec("xdotool", [
      "search",
      "--onlyvisible",
      "--name",
      "^Quillory 快速粘贴$",
    ]);
    return stdout.trim().split("\n").filter(Boolean);
  } catch {
    // xdotool search exits 1 when nothing matches.
    return [];
  }
}

export async function focusedWindow(desktop) {
  const { stdout } = await desktop.exec("xdotool", ["getwindowfocus"]);
  return stdout.trim();
}

// The environment a program needs for holdsFocus: its bridge to the accessibility bus on.
export const accessible = { NO_AT_BRIDGE: "0" };

// Resolves once the element of the palette's shown window whose accessible name begins with
// `name` holds the focus there, so that keys the window gets go to it: by default the search
// field, or a row of the list while it is the one Enter chooses. A window made by this opening
// shows and takes the focus before its page has loaded, the list comes after the field and the
// form after the choice, and keys typed before are lost or go elsewhere.
export async function holdsFocus(desktop, name = "搜索提示词") {
  await desktop.exec("/usr/bin/python3", [join(tools, "focused.py"), "Quillory 快速粘贴", name]);
}

// The palette's window id, once it is shown and has the focus, and holdsFocus(name).
export async function paletteFocused(desktop, name) {
  const palette = await eventually(async () => {
    const [shown] = await visiblePalettes(desktop);
    assert.ok(shown, "no palette shown");
    assert.equal(await focusedWindow(desktop), shown);
    return shown;
  });
  await holdsFocus(desktop, name);
  return palette;
}

export async function paletteHidden(desktop) {
  await eventually(async () => assert.deepEqual(await visiblePalettes(desktop), []));
}

// A desktop with the library seeded, the program in the tray and a second X client to paste
// into. `stop` ends whatever `start` got to, also after a failure.
export function pasteDesktop() {
  const parts = {};
  return {
    // Resolves with {desktop, item (the tray's), target} once the page has loaded the library:
    // the tray then lists `firstTitle` first.
    async start(prompts, firstTitle) {
      parts.desktop = await startDesktop();
      await seedLibrary(parts.desktop, { prompts });
      parts.watcher = await startWatcher(parts.desktop);
      parts.program = startProgram(parts.desktop, { args: ["--hidden"], env: accessible });
      parts.item = await parts.watcher.item();
      await eventually(async () =>
        assert.equal((await menuEntries(parts.desktop, parts.item))[3], `  ${firstTitle}`),
      );
      parts.target = await startPasteTarget(parts.desktop);
      return parts;
    },
    async stop() {
      parts.target?.stop();
      await parts.program?.stop();
      parts.watcher?.stop();
      await parts.desktop?.stop();
    },
  };
}
