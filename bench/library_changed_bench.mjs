// How soon the running window shows what `quillory import` changed: the real program under a
// virtual display with a library of N prompts, and the command line run beside it, several times.
// See README.md for what each figure is.
//
//   node bench/library_changed_bench.mjs [--runs N] [--size N]
import { spawn } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { cpus, loadavg, tmpdir, totalmem } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { build, eventually, startDesktop } from "../e2e/lib/desktop.mjs";
import { generateLibrary } from "../e2e/lib/large_library.mjs";
import { seedLibrary } from "../e2e/lib/library.mjs";
import { startSession } from "../e2e/lib/program.mjs";

const { values: options } = parseArgs({
  options: {
    runs: { type: "string", default: "9" },
    size: { type: "string", default: "1000" },
  },
});
const RUNS = Number(options.runs);
const SIZE = Number(options.size);
const GOAL_MS = 1000;
const SHOWN_TIMEOUT_MS = 30000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (values) =>
  `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`;
const load = () =>
  loadavg()
    .map((value) => value.toFixed(2))
    .join(" ");

// Runs the command line with the desktop's environment; resolves with its epoch start and end.
function importFile(desktop, file) {
  return new Promise((done, failed) => {
    const started = Date.now();
    const child = spawn(join(build, "quillory"), ["import", file], {
      env: desktop.env,
      stdio: "ignore",
    });
    child.on("error", failed);
    child.on("exit", (code) =>
      code === 0
        ? done({ started, ended: Date.now() })
        : failed(new Error(`import exited ${code}`)),
    );
  });
}

const cpu = cpus();
console.log(`machine: ${cpu.length} × ${cpu[0]?.model}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB`);
console.log(`load average at start: ${load()}`);

const desktop = await startDesktop();
const folder = await mkdtemp(join(tmpdir(), "quillory-bench-"));
let session;
try {
  await seedLibrary(desktop, generateLibrary(SIZE));
  session = await startSession(desktop);
  const { driver } = session;
  await eventually(
    async () => {
      const cards = await driver.executeScript(
        "return document.querySelectorAll('article h3').length",
      );
      if (cards === 0) throw new Error("no cards yet");
    },
    { timeout: 120000 },
  );
  // The page notes, in epoch milliseconds, when a card title first appears in the document.
  await driver.executeScript(`
    window.__shownAt = {};
    new MutationObserver(() => {
      for (const title of document.querySelectorAll("article h3")) {
        window.__shownAt[title.textContent] ??= Date.now();
      }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });`);

  const shown = [];
  const command = [];
  for (let run = 0; run < RUNS; run++) {
    const title = `bench-${run}`;
    const file = join(folder, `${title}.json`);
    // Newer than every stored prompt, so it is drawn at the top of the list.
    await writeFile(
      file,
      JSON.stringify([
        { title, content: "x", updated_at: new Date(Date.now() + 3600e3).toISOString() },
      ]),
    );
    const { started, ended } = await importFile(desktop, file);
    const at = await eventually(
      async () => {
        const seen = await driver.executeScript("return window.__shownAt[arguments[0]]", title);
        if (seen === undefined || seen === null) throw new Error(`${title} not shown`);
        return seen;
      },
      { timeout: SHOWN_TIMEOUT_MS, interval: 20 },
    );
    shown.push(at - started);
    command.push(ended - started);
    process.stderr.write(`run ${run + 1}/${RUNS}: shown after ${at - started} ms\n`);
  }
  console.log(`library: ${SIZE} prompts; ${RUNS} imports of one prompt each, median (min–max)`);
  console.log(`command start → command exit (reference): ${spread(command)}`);
  console.log(
    `command start → prompt in the window: ${spread(shown)}, ` +
      `${(median(shown) / median(command)).toFixed(2)}× the command, ` +
      `${(median(shown) / GOAL_MS).toFixed(2)}× the goal of ${GOAL_MS} ms`,
  );
  console.log(`load average at end: ${load()}`);
} finally {
  await session?.stop();
  await desktop.stop();
  await rm(folder, { recursive: true, force: true });
}
