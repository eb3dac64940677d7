// The palette at scale, in the real program under a virtual display: from the key combination,
// sent as a real X input event, to the first frame painted with the palette focused and its
// search field holding the focus, with 0 and 10,000 prompts; beside the same key path into a
// plain X client in the same run. Then, from Enter on a prompt with blanks to the first frame
// painted with its fill-in form's first field focused. See README.md for what each figure is.
//
//   node bench/palette_bench.mjs [--runs N] [--sizes 0,10000]
import { cpus, loadavg, totalmem } from "node:os";
import { parseArgs } from "node:util";
import { eventually, startDesktop } from "../e2e/lib/desktop.mjs";
import { generateLibrary } from "../e2e/lib/large_library.mjs";
import { seedLibrary } from "../e2e/lib/library.mjs";
import { startPasteTarget } from "../e2e/lib/paste_target.mjs";
import { startSession } from "../e2e/lib/program.mjs";

const { values: options } = parseArgs({
  options: {
    runs: { type: "string", default: "9" },
    sizes: { type: "string", default: "0,10000" },
  },
});
const RUNS = Number(options.runs);
const SIZES = options.sizes.split(",").map(Number);
const TARGET_MS = 150;
const MARK = "quillory:palette-focused";
const FORM_MARK = "quillory:form-focused";
// First in the palette's list, which puts the most recently used first.
const TEMPLATED = {
  id: "bench-template",
  title: "{{语言}} 重构",
  content: "把{{语言}}代码重构为{{风格|简洁|详细}}风格：{{剪贴板}}",
  updatedAt: "2026-12-01T08:00:00.000Z",
  lastUsedAt: "2999-01-01 00:00:00",
};

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
// Wall-clock milliseconds with sub-millisecond steps, the same clock as the page's
// performance.timeOrigin + startTime.
const now = () => performance.timeOrigin + performance.now();
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;
const spread = (values) => `${ms(Math.min(...values))}–${ms(Math.max(...values))}`;

// The first time the page marked `name` after the wall-clock time `after`.
async function markedAfter(driver, name, after) {
  return eventually(
    async () => {
      const times = await driver.executeScript(
        `return performance.getEntriesByName(arguments[0])
                  .map((entry) => performance.timeOrigin + entry.startTime)`,
        name,
      );
      const fresh = times.filter((time) => time > after);
      if (fresh.length === 0) throw new Error(`${name} not marked yet`);
      return fresh[0];
    },
    { interval: 100, timeout: 10000 },
  );
}

async function paletteHandle(driver) {
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    if ((await driver.executeScript("return location.pathname")) === "/palette.html") {
      return handle;
    }
  }
  throw new Error("no palette page");
}

async function measure(size) {
  const desktop = await startDesktop();
  const session = await (async () => {
    const library = generateLibrary(size);
    await seedLibrary(desktop, { ...library, prompts: [...library.prompts, TEMPLATED] });
    return startSession(desktop);
  })();
  const target = await startPasteTarget(desktop);
  const focusTarget = () => desktop.exec("xdotool", ["windowfocus", "--sync", target.window]);
  try {
    const { driver } = session;
    // Made once the main window has painted.
    await eventually(() => paletteHandle(driver), { timeout: 120000 });
    // Loaded: the list sized for its rows, or the empty library's notice. The rows themselves
    // are drawn once the window is shown and has a size.
    await eventually(
      async () => {
        const ready = await driver.executeScript(
          `return parseFloat(document.getElementById("palette-list")?.style.height) > 0 ||
                  document.body.textContent.includes("还没有提示词")`,
        );
        if (!ready) throw new Error("palette not loaded");
      },
      { timeout: 120000 },
    );
    const palette = [];
    const plain = [];
    const form = [];
    for (let run = 0; run < RUNS; run++) {
      // Reference: the same xdotool key press into a plain X client, seen by this process.
      await focusTarget();
      await sleep(200);
      const before = target.text().length;
      const typed = now();
      await desktop.exec("xdotool", ["key", "a"]);
      await eventually(
        () => {
          if (target.text().length === before) throw new Error("not typed yet");
        },
        { interval: 1 },
      );
      plain.push(now() - typed);

      await sleep(200);
      const sent = now();
      await desktop.exec("xdotool", ["key", "ctrl+alt+space"]);
      // Read once the palette has long been up, so that no script of ours runs in its page
      // while it opens.
      await sleep(1000);
      palette.push((await markedAfter(driver, MARK, sent)) - sent);

      // The prompt with blanks, first in the list: Enter opens its form.
      const chosen = now();
      await desktop.exec("xdotool", ["key", "Return"]);
      await sleep(1000);
      form.push((await markedAfter(driver, FORM_MARK, chosen)) - chosen);
      // Escape cancels the form and closes the palette: nothing is pasted or recorded.
      await desktop.exec("xdotool", ["key", "Escape"]);
      await sleep(300);
    }
    return { palette, plain, form };
  } finally {
    target.stop();
    await session.stop();
    await desktop.stop();
  }
}

console.log(
  `machine: ${cpus().length} × ${cpus()[0]?.model}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB`,
);
console.log(
  `runs per size: ${RUNS}; load average at start: ${loadavg()
    .map((v) => v.toFixed(2))
    .join(" ")}`,
);
for (const size of SIZES) {
  const { palette, plain, form } = await measure(size);
  const figure = median(palette);
  const reference = median(plain);
  const formFigure = median(form);
  console.log(
    `${size.toLocaleString("en-US")} prompts: shortcut → palette focused ${ms(figure)} ` +
      `(${spread(palette)}; first ${ms(palette[0])}); key → plain X client ${ms(reference)} (${spread(plain)}), ` +
      `ratio ${(figure / reference).toFixed(2)}×; target ${TARGET_MS} ms, ` +
      `${(figure / TARGET_MS).toFixed(2)}× of it (medians of ${RUNS})`,
  );
  console.log(
    `${size.toLocaleString("en-US")} prompts and one with blanks: Enter on it → form focused ` +
      `${ms(formFigure)} (${spread(form)}); palette opening ${ms(figure)}, ` +
      `ratio ${(formFigure / figure).toFixed(2)}× (medians of ${RUNS})`,
  );
}
