// A tray choice to its text in the window in front, in the real program, per way of sending the
// paste keys this machine offers: X11 keys (XTEST, from the program itself) under a virtual X
// display, into a GTK 3 window and into xterm (through its PRIMARY selection), the Wayland
// virtual keyboard (wtype) under headless sway, and the desktop portal under headless mutter (a
// palette choice there: GNOME takes a clipboard only from the program with the focus), one after
// the other in the same run. Beside the X11 figure, the reference: the `xdotool key
// --clearmodifiers ctrl+v` child that earlier versions ran for each X11 paste, timed alone on the
// same display. See README.md for what each figure is.
//
//   node bench/paste_bench.mjs [--runs N]
import { spawn } from "node:child_process";
import { cpus, loadavg } from "node:os";
import { parseArgs } from "node:util";
import { eventually, startDesktop } from "../e2e/lib/desktop.mjs";
import { seedLibrary } from "../e2e/lib/library.mjs";
import { startPasteTarget } from "../e2e/lib/paste_target.mjs";
import { startXtermTarget } from "../e2e/lib/xterm_target.mjs";
import { startProgram } from "../e2e/lib/program.mjs";
import { answerPortalDialog, startPortalKeyboard } from "../e2e/lib/portal.mjs";
import { clickEntry, menuEntries, startWatcher } from "../e2e/lib/tray.mjs";
import { startGnomeDesktop, startWaylandDesktop } from "../e2e/lib/wayland.mjs";

const { values: options } = parseArgs({ options: { runs: { type: "string", default: "15" } } });
const RUNS = Number(options.runs);
const PROMPT = { id: "p1", title: "周报", content: "本周完成了 alpha 模块的重构 ✨" };

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const now = () => performance.timeOrigin + performance.now();
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;
const spread = (values) => `${ms(Math.min(...values))}–${ms(Math.max(...values))}`;

// Milliseconds from each tray choice to the prompt's text in each target in turn, which `focus`
// gives the focus first.
async function trayChoices(desktop, targets, focus = async () => {}) {
  await seedLibrary(desktop, {
    prompts: [{ ...PROMPT, updatedAt: "2026-12-01T08:00:00.000Z" }],
  });
  const watcher = await startWatcher(desktop);
  const program = startProgram(desktop, { args: ["--hidden"] });
  try {
    const item = await watcher.item();
    await eventually(async () => {
      if (!(await menuEntries(desktop, item)).includes("  周报")) throw new Error("no prompt");
    });
    const times = [];
    for (const target of targets) {
      await focus(target);
      const taken = [];
      // The first choice is a warm-up: it picks the mechanism and, on a headless compositor,
      // gives the seat its keyboard.
      for (let run = 0; run <= RUNS; run += 1) {
        const before = target.changes();
        const sent = await clickEntry(desktop, item, "  周报");
        const arrived = await target.changedAfter(before);
        if (run > 0) taken.push(arrived - sent);
        // The restore of the clipboard's earlier text is done before the next choice.
        await sleep(300);
      }
      times.push(taken);
    }
    return times;
  } finally {
    await program.stop();
    watcher.stop();
  }
}

// Milliseconds the xdotool child that earlier versions ran for an X11 paste takes, from its start
// to its exit.
async function xdotoolRuns(desktop, target) {
  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    const before = target.changes();
    const started = now();
    const child = spawn(...desktop.command("xdotool", ["key", "--clearmodifiers", "ctrl+v"]), {
      env: desktop.env,
      stdio: "ignore",
    });
    await new Promise((done) => child.on("exit", done));
    times.push(now() - started);
    await target.changedAfter(before);
    await sleep(100);
  }
  return times;
}

async function x11() {
  const desktop = await startDesktop();
  let target;
  let xterm;
  try {
    target = await startPasteTarget(desktop);
    xterm = await startXtermTarget(desktop);
    const [choices, xtermChoices] = await trayChoices(desktop, [target, xterm], (window) =>
      desktop.exec("xdotool", ["windowfocus", "--sync", window.window]),
    );
    await desktop.exec("xdotool", ["windowfocus", "--sync", target.window]);
    // The program, which held the clipboard, has ended: another owner serves the text.
    await desktop.exec("sh", [
      "-c",
      `printf '%s' '${PROMPT.content}' | xclip -selection clipboard >/dev/null 2>&1`,
    ]);
    const child = await xdotoolRuns(desktop, target);
    return { choices, xtermChoices, child };
  } finally {
    xterm?.stop();
    target?.stop();
    await desktop.stop();
  }
}

async function wayland() {
  const desktop = await startWaylandDesktop();
  const target = await startPasteTarget(desktop);
  try {
    return (await trayChoices(desktop, [target]))[0];
  } finally {
    target.stop();
    await desktop.stop();
  }
}

// Milliseconds from Enter in the palette to the prompt's text in the target, which had the focus
// before the palette opened. The first choice is a warm-up, in which the user allows the portal.
async function portal() {
  const desktop = await startGnomeDesktop();
  let target;
  let keyboard;
  let program;
  let watcher;
  try {
    await seedLibrary(desktop, {
      prompts: [{ ...PROMPT, updatedAt: "2026-12-01T08:00:00.000Z" }],
    });
    target = await startPasteTarget(desktop);
    keyboard = await startPortalKeyboard(desktop);
    watcher = await startWatcher(desktop);
    program = startProgram(desktop, { args: ["--hidden"] });
    const item = await watcher.item();
    await eventually(async () => {
      if (!(await menuEntries(desktop, item)).includes("  周报")) throw new Error("no prompt");
    });
    const times = [];
    for (let run = 0; run <= RUNS; run += 1) {
      await startProgram(desktop, { args: ["palette"] }).exited;
      // The palette takes the keyboard once shown, which a loaded machine takes a while to do; the
      // list follows the typing a frame later.
      await sleep(2000);
      await keyboard.type("alpha");
      await sleep(300);
      const before = target.changes();
      const sent = now();
      await keyboard.enter();
      if (run === 0) await answerPortalDialog(desktop, "allow");
      const arrived = await target.changedAfter(before);
      if (run > 0) times.push(arrived - sent);
      await sleep(300);
    }
    return times;
  } finally {
    await program?.stop();
    watcher?.stop();
    keyboard?.stop();
    target?.stop();
    await desktop.stop();
  }
}

const { choices: x11Choices, xtermChoices, child } = await x11();
const waylandChoices = await wayland();
const portalChoices = await portal();
console.log(`${cpus().length} × ${cpus()[0].model}, load ${loadavg().map((l) => l.toFixed(2))}`);
console.log(`${RUNS} runs each, medians (spread)`);
const x11Median = median(x11Choices);
console.log(
  `X11 键盘模拟 (XTEST in the program): tray choice → text in GTK 3 ${ms(x11Median)} ` +
    `(${spread(x11Choices)})`,
);
console.log(
  `  reference: the xdotool key ctrl+v child of earlier versions alone ${ms(median(child))} ` +
    `(${spread(child)}), ${(median(child) / x11Median).toFixed(2)}× the X11 figure`,
);
const xtermMedian = median(xtermChoices);
console.log(
  `X11 键盘模拟 into xterm (PRIMARY, Shift+Insert): tray choice → text ${ms(xtermMedian)} ` +
    `(${spread(xtermChoices)}), ${(xtermMedian / x11Median).toFixed(2)}× the X11 figure`,
);
const waylandMedian = median(waylandChoices);
console.log(
  `Wayland 虚拟键盘 (wtype, headless sway): tray choice → text ${ms(waylandMedian)} ` +
    `(${spread(waylandChoices)}), ${(waylandMedian / x11Median).toFixed(2)}× the X11 figure`,
);
const portalMedian = median(portalChoices);
console.log(
  `远程桌面门户 (headless mutter): palette Enter → text ${ms(portalMedian)} ` +
    `(${spread(portalChoices)}), ${(portalMedian / x11Median).toFixed(2)}× the X11 figure`,
);
