// The page at scale, in the real program under a virtual display: start-up to the first cards
// and to the whole list with 0, 1,000 and 10,000 prompts and idle memory, beside a bare
// WebKitGTK window measured in the same rounds, and the SQLite floor; search keystrokes and wheel
// scrolling at 10,000. See README.md for what each figure is.
//
//   node bench/page_bench.mjs [--runs N] [--sizes 0,1000,10000]
import { execFile, spawn } from "node:child_process";
import { cp, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { cpus, loadavg, tmpdir, totalmem } from "node:os";
import { join } from "node:path";
import { parseArgs, promisify } from "node:util";
import { constants, brotliCompressSync } from "node:zlib";
import { By, Key } from "selenium-webdriver";
import { build, eventually, root, startDesktop } from "../e2e/lib/desktop.mjs";
import { codeWord, generateLibrary } from "../e2e/lib/large_library.mjs";
import { seedLibrary } from "../e2e/lib/library.mjs";
import { startSession } from "../e2e/lib/program.mjs";
import { processName, processTree } from "../e2e/lib/processes.mjs";
import { mainWindow } from "../e2e/lib/window.mjs";
import { withSearchModule } from "./search_module.mjs";

const { values: options } = parseArgs({
  options: {
    runs: { type: "string", default: "5" },
    sizes: { type: "string", default: "0,1000,10000" },
  },
});
const RUNS = Number(options.runs);
const SIZES = options.sizes.split(",").map(Number);
const LARGE = 10000;

const LOAD_TIMEOUT_MS = 300000;
// Idle memory is sampled once a second from the load on, and taken once the PSS of the last
// SETTLE_SAMPLES samples stays within SETTLE_SPREAD of each other, after at least SETTLE_MIN_MS
// (the main process frees tens of MiB for seconds after a load) and at most SETTLE_MAX_MS.
const SETTLE_MIN_MS = 20000;
const SETTLE_MAX_MS = 60000;
const SETTLE_SAMPLES = 5;
const SETTLE_SPREAD = 0.01;
const SEARCH_WORDS = 4;
// Each key waits for the list to be still for half a second: a run of keys takes minutes under
// load, past the end-to-end commands' usual bound.
const KEYS_TIMEOUT_MS = 600000;
// The grid at 10,000 prompts is over a million pixels high: the wheel turns fast (about 400
// clicks a second, some 40,000 px/s, as a flick or a drag of a scroll bar would move) so that
// the run stays within minutes, and gives up after this long.
const SCROLL_TIMEOUT_MS = 180000;
const WHEEL_DELAY_MS = 2;
// The wheel turns for this long, then rests as long, in turns.
const SPAN_MS = 1000;

const LIST = "main > div:last-child";
// The bare window's page: the header's height; its cards fill the rest of the 800 × 600 window.
const BARE_HEADER = 56;
const BARE_SIZE = { width: 800, height: 600 };
// Overlay scroll bars fade in and out for a second after a list changes: the strip at the right
// edge of a list is left out of what a keystroke is timed by.
const SCROLL_BAR_STRIP = 24;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const run = promisify(execFile);

// ---- figures ----

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
// A copy of the list in random order (Fisher–Yates).
function shuffled(list) {
  for (let index = list.length - 1; index > 0; index--) {
    const other = Math.floor(Math.random() * (index + 1));
    [list[index], list[other]] = [list[other], list[index]];
  }
  return list;
}
const ms = (value, digits = 0) => `${value.toFixed(digits)} ms`;
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
const ratio = (value, reference) => `${(value / reference).toFixed(2)}×`;
const count = (value) => value.toLocaleString("en-US");
const spread = (values, digits = 0) =>
  values.length > 1
    ? `${ms(median(values), digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`
    : ms(values[0], digits);
const distribution = (values, digits = 1) =>
  `median ${ms(median(values), digits)}, p95 ${ms(quantile(values, 0.95), digits)}, max ${ms(Math.max(...values), digits)}`;

function machine() {
  const cpu = cpus();
  return `${cpu.length} × ${cpu[0]?.model}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB`;
}
const load = () =>
  loadavg()
    .map((value) => value.toFixed(2))
    .join(" ");

// ---- the embedded page ----

async function files(folder) {
  const found = [];
  for (const entry of await readdir(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    found.push(...(entry.isDirectory() ? await files(path) : [path]));
  }
  return found;
}

// The bytes the program carries: dist/ at the asset embedder's settings (quality 11, 16 MiB
// window, text mode).
async function embeddedSize() {
  let total = 0;
  for (const path of await files(join(root, "dist"))) {
    total += brotliCompressSync(await readFile(path), {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: 11,
        [constants.BROTLI_PARAM_LGWIN]: 24,
        [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
      },
    }).length;
  }
  return total;
}

// ---- libraries and the floor ----

// Each size is seeded once through the store harness; every run starts from a copy.
async function seedLibraries(folder) {
  const seeds = new Map();
  for (const size of SIZES) {
    const dataDir = join(folder, `library-${size}`);
    const library = generateLibrary(size);
    // Seeded by the harness as this process's own child, as a desktop without a wrapper runs it.
    await seedLibrary({ dataDir, command: (file, args) => [file, args] }, library);
    seeds.set(size, { dataDir, library });
  }
  return seeds;
}

async function floor(dataDir) {
  const { stdout } = await run(join(build, "bench", "quillory_list_floor"), [
    join(dataDir, "quillory.db"),
  ]);
  const total = stdout.match(/total ([\d.]+) ms/);
  if (!total) throw new Error(`quillory_list_floor printed no total: ${stdout}`);
  return { line: stdout.trim(), ms: Number(total[1]) };
}

// ---- one start of the program ----

// WebKitWebDriver starts this script instead of the program: it writes its pid and the epoch
// time in microseconds, then becomes the program (same pid) with the driver's arguments.
async function timedBinary(folder) {
  const startFile = join(folder, "exec-start");
  const script = join(folder, "quillory-timed");
  await writeFile(
    script,
    `#!/bin/bash\necho "$$ \${EPOCHREALTIME/./}" > '${startFile}'\nexec '${join(build, "quillory-automation")}' "$@"\n`,
    { mode: 0o755 },
  );
  return {
    script,
    // The driver answers the new session before it has started the program.
    async read() {
      const [pid, micros] = (await eventually(() => readFile(startFile, "utf8"))).trim().split(" ");
      return { pid: Number(pid), epochMs: Number(micros) / 1000 };
    },
  };
}

const MARKS = `
  const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
  const first = document.querySelector('${LIST} [data-prompt-id]');
  return {
    origin: performance.timeOrigin,
    firstCards: at("quillory:first-cards"),
    listLoaded: at("quillory:list-loaded"),
    firstShown: first ? first.dataset.promptId : null,
  };`;

// The page's marks, as milliseconds since the program's exec.
async function loadTimes(driver, size, start) {
  const waited = Date.now();
  const marks = await eventually(
    async () => {
      const found = await driver.executeScript(MARKS);
      if (found.listLoaded === null || (size > 0 && found.firstCards === null)) {
        throw new Error(
          `waited ${Math.round((Date.now() - waited) / 1000)} s for the page's performance marks ` +
            `"quillory:list-loaded"${size > 0 ? ' and "quillory:first-cards"' : ""} with ` +
            `${count(size)} prompts; found ${JSON.stringify(found)}`,
        );
      }
      return found;
    },
    { timeout: LOAD_TIMEOUT_MS, interval: 100 },
  );
  const expected = size > 0 ? "p-0" : null;
  if (marks.firstShown !== expected) {
    throw new Error(`after the load the list starts with ${marks.firstShown}, not ${expected}`);
  }
  const since = (mark) => (mark === null ? null : marks.origin + mark - start.epochMs);
  return { firstCards: since(marks.firstCards), listLoaded: since(marks.listLoaded) };
}

// PSS, and the private part of it (USS): PSS splits shared pages among all the processes that
// map them, other programs on the machine included, so it moves with what else runs.
async function memoryKib(pid) {
  const memory = { pss: 0, private: 0, names: [] };
  for (const member of await processTree(pid)) {
    const rollup = await readFile(`/proc/${member}/smaps_rollup`, "utf8").catch(() => "");
    const field = (name) =>
      Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))?.[1] ?? 0);
    if (rollup) {
      memory.pss += field("Pss");
      memory.private += field("Private_Clean") + field("Private_Dirty");
      memory.names.push(await processName(member));
    }
  }
  return memory;
}

// The memory once it has stopped moving (see SETTLE_MIN_MS), and how long that took.
async function settledMemoryKib(pid) {
  const started = Date.now();
  const samples = [];
  for (;;) {
    samples.push(await memoryKib(pid));
    const last = samples.slice(-SETTLE_SAMPLES).map((sample) => sample.pss);
    const elapsed = Date.now() - started;
    const stable =
      last.length === SETTLE_SAMPLES &&
      Math.max(...last) - Math.min(...last) <= SETTLE_SPREAD * Math.max(...last);
    if ((elapsed >= SETTLE_MIN_MS && stable) || elapsed >= SETTLE_MAX_MS) {
      return { ...samples.at(-1), settledMs: elapsed, stable };
    }
    await sleep(1000);
  }
}

// ---- the bare window ----

// The reference's page: a search field and twelve cards of the size the program's grid shows,
// painted at once; its first frame with content sets the title the bare window prints. Each
// change of the field swaps the cards' texts, the least a search can draw.
const BARE_PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><style>
  body { margin: 0; font: 14px sans-serif; }
  header { box-sizing: border-box; height: ${BARE_HEADER}px; padding: 12px; border-bottom: 1px solid #ddd; }
  main { display: grid; grid-template-columns: repeat(3, 1fr); gap: 12px; padding: 12px; }
  article { box-sizing: border-box; height: 229px; border: 1px solid #ddd; border-radius: 8px; padding: 12px; overflow: hidden; }
</style></head><body><header><input autofocus></header><main></main><script>
  const main = document.querySelector("main");
  const fill = (query) => {
    let index = 0;
    for (const card of main.children) {
      card.firstChild.textContent = "提示词 " + query + " " + index;
      card.lastChild.textContent = (query + " 写一段简洁的说明，帮我把这个想法讲清楚。 ").repeat(6);
      index++;
    }
  };
  for (let i = 0; i < 12; i++) {
    const card = document.createElement("article");
    card.append(document.createElement("h3"), document.createElement("p"));
    main.append(card);
  }
  fill("");
  document.querySelector("input").addEventListener("input", (event) => fill(event.target.value));
  requestAnimationFrame(() => setTimeout(() => {
    document.title = "painted " + (performance.timeOrigin + performance.now());
  }));
</script></body></html>
`;

// One start of the bare window on its own desktop, under WebKitWebDriver as the program starts:
// start → first frame with content, then its settled memory, then, when words are given, the
// keystrokes that type and delete them.
async function bareRun(folder, words) {
  const desktop = await startDesktop();
  const page = join(folder, "bare.html");
  await writeFile(page, BARE_PAGE);
  const startFile = join(desktop.home, "exec-start");
  const script = join(desktop.home, "bare-timed");
  await writeFile(
    script,
    `#!/bin/bash\necho "$$ \${EPOCHREALTIME/./}" > '${startFile}'\nexec '${join(build, "bench", "quillory_bare_window")}' "$@"\n`,
    { mode: 0o755 },
  );
  let session;
  try {
    session = await startSession(desktop, {
      binary: script,
      browserName: "bare",
      args: [page, "--automation"],
      // Drawn through shared memory, as the program draws on a machine without a GPU render node.
      env: { WEBKIT_DISABLE_DMABUF_RENDERER: "1" },
    });
    const painted = await eventually(
      async () => {
        const found = (await session.driver.getTitle()).match(/^painted ([\d.]+)$/);
        if (!found) throw new Error("the bare window has not painted");
        return Number(found[1]);
      },
      { timeout: LOAD_TIMEOUT_MS },
    );
    const [pid, micros] = (await eventually(() => readFile(startFile, "utf8"))).trim().split(" ");
    const memory = await settledMemoryKib(Number(pid));
    const keys = words ? await bareKeys(desktop, words, Number(pid)) : null;
    return { first: painted - Number(micros) / 1000, memory, keys };
  } finally {
    await session?.stop();
    await desktop.stop();
  }
}

async function bareKeys(desktop, words, pid) {
  const { stdout } = await desktop.exec("xdotool", ["search", "--onlyvisible", "--name", "^Bare$"]);
  const windowId = stdout.trim().split("\n")[0];
  await focusForKeys(desktop, windowId);
  const area = {
    x: 0,
    y: BARE_HEADER,
    width: BARE_SIZE.width,
    height: BARE_SIZE.height - BARE_HEADER,
  };
  const keys = words.flatMap(({ word }) => {
    const { typed, deleted } = wordKeys(word);
    return [...typed, ...deleted];
  });
  const { steps, cpu } = await typeKeys(desktop, windowId, area, keys, pid);
  return { steps, cpuPerKey: cpu / steps.length };
}

async function withProgram(seed, work) {
  const desktop = await startDesktop();
  let session;
  try {
    await cp(seed.dataDir, desktop.dataDir, { recursive: true });
    const timed = await timedBinary(desktop.home);
    session = await startSession(desktop, { binary: timed.script });
    return await work({ desktop, session, driver: session.driver, start: await timed.read() });
  } finally {
    await session?.stop();
    await desktop.stop();
  }
}

// ---- search ----

// Code words whose every prefix changes the head of the newest-first list, as the page's own
// search finds it (folding, every word, pinyin of titles and tags), so that each keystroke,
// typing or deleting, changes what the list shows; and the whole word finds its prompt alone.
async function searchWords(library, wanted) {
  const names = new Map(library.tags.map((tag) => [tag.id, tag.name]));
  const records = library.prompts.map((prompt) => ({
    id: prompt.id,
    title: prompt.title,
    content: prompt.content,
    tags: prompt.tags.map((id) => names.get(id)),
  }));
  return withSearchModule(({ createSearch }) => {
    const search = createSearch((record) => record);
    const found = (term) => search.filter(records, term);
    const words = [];
    for (let index = library.prompts.length >> 1; words.length < wanted; index++) {
      const word = codeWord(index);
      const heads = Array.from({ length: word.length + 1 }, (_, k) => found(word.slice(0, k))[0]);
      const alone = found(word);
      if (
        heads.every((head, k) => k === 0 || head !== heads[k - 1]) &&
        alone.length === 1 &&
        alone[0].id === library.prompts[index].id
      ) {
        words.push({ word, id: alone[0].id });
      }
    }
    return words;
  });
}

// CPU time (user and system) of a process and the processes under it so far, in milliseconds.
async function cpuMs(pid) {
  let ticks = 0;
  for (const member of await processTree(pid)) {
    const stat = await readFile(`/proc/${member}/stat`, "utf8").catch(() => null);
    if (stat === null) continue;
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks * 10; // USER_HZ is 100 on Linux
}

// Keys typed with XTest into a window, each timed from its press to the first and the last
// drawing that the X server sees in the area (bench/key_frames.c), with the CPU time per key of
// the processes under pid: the same measure for the program and the bare window.
async function typeKeys(desktop, windowId, area, keys, pid) {
  const cpuBefore = await cpuMs(pid);
  const box = [area.x, area.y, area.width - SCROLL_BAR_STRIP, area.height].map((value) =>
    String(Math.round(value)),
  );
  const { stdout } = await desktop.exec(
    join(build, "bench", "quillory_key_frames"),
    [windowId, ...box, ...keys],
    { timeout: KEYS_TIMEOUT_MS },
  );
  const cpu = (await cpuMs(pid)) - cpuBefore;
  const steps = stdout
    .trim()
    .split("\n")
    .map((line) => {
      const [key, first, last, frames] = line.split(" ");
      return { key, ms: Number(first), last: Number(last), paints: Number(frames) };
    });
  const silent = steps.find((step) => step.paints === 0);
  if (silent) throw new Error(`nothing was drawn in the list after the key ${silent.key}`);
  return { steps, cpu };
}

// The window takes the keys; the pointer rests in its corner, away from what reacts to it.
async function focusForKeys(desktop, windowId) {
  await desktop.exec("xdotool", ["windowfocus", "--sync", windowId]);
  await desktop.exec("xdotool", ["mousemove", "--window", windowId, "2", "2"]);
}

// Each word typed and then deleted key by key, with the keysym names the keys are sent by.
const wordKeys = (word) => ({ typed: [...word], deleted: Array(word.length).fill("BackSpace") });

// Typing each word leaves its prompt alone in the list; deleting it brings the newest first.
async function searchRun(desktop, driver, words, pid) {
  const windowId = await mainWindow(desktop);
  await driver.findElement(By.css("header input")).click();
  await focusForKeys(desktop, windowId);
  const area = await driver.executeScript(
    `return document.querySelector("${LIST}").getBoundingClientRect().toJSON()`,
  );
  const shown = () =>
    driver.executeScript(
      `return Array.from(document.querySelectorAll("${LIST} [data-prompt-id]"), (e) => e.dataset.promptId)`,
    );
  const steps = [];
  let cpu = 0;
  for (const { word, id } of words) {
    const { typed, deleted } = wordKeys(word);
    const typing = await typeKeys(desktop, windowId, area, typed, pid);
    if ((await shown()).join() !== id) {
      throw new Error(`"${word}" shows ${(await shown()).join(", ")}, not only ${id}`);
    }
    const deleting = await typeKeys(desktop, windowId, area, deleted, pid);
    if ((await shown())[0] !== "p-0") {
      throw new Error(`the cleared search shows ${(await shown())[0]} first, not p-0`);
    }
    steps.push(
      ...typing.steps,
      ...deleting.steps.map((step, index) => ({ ...step, cleared: index === word.length - 1 })),
    );
    cpu += typing.cpu + deleting.cpu;
  }
  return { steps, cpuPerKey: cpu / steps.length };
}

// ---- scrolling ----

// rAF timestamps from now on; the scroll's start and the moment the end is reached, which is
// the bottom of the list with the oldest prompt in the document.
const FRAME_RECORDER = `
  const [oldest] = arguments;
  const list = document.querySelector("${LIST}");
  const record = { frames: [], firstScroll: null, end: null, stopped: false };
  const onScroll = () => {
    record.firstScroll ??= performance.now();
    if (
      record.end === null &&
      list.scrollTop + list.clientHeight >= list.scrollHeight - 2 &&
      list.querySelector('[data-prompt-id="' + oldest + '"]')
    ) {
      record.end = performance.now();
    }
  };
  list.addEventListener("scroll", onScroll, { passive: true });
  const tick = (time) => {
    if (record.stopped) return;
    record.frames.push(time);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  record.stop = () => { record.stopped = true; list.removeEventListener("scroll", onScroll); };
  window.__benchFrames = record;`;

const FRAMES_DONE = `
  const record = window.__benchFrames;
  record.stop();
  const list = document.querySelector("${LIST}");
  return { frames: record.frames, firstScroll: record.firstScroll, end: record.end,
    scrollTop: list.scrollTop, scrollHeight: list.scrollHeight, clientHeight: list.clientHeight };`;

const deltas = (frames, from = -Infinity, to = Infinity) => {
  const inside = frames.filter((time) => time >= from && time <= to);
  return inside.slice(1).map((time, index) => time - inside[index]);
};

// Wheel clicks (button 5) from xdotool over the middle of the list, a span at a time with a span
// of no input after each, until the list's end is reached: the frames while it scrolls beside
// the frames of the same page at rest, taken in turns so that the machine's load weighs alike.
async function scrollRun(desktop, driver, oldest) {
  const windowId = await mainWindow(desktop);
  const box = await driver.executeScript(
    `const list = document.querySelector("${LIST}");
     list.scrollTop = 0;
     return list.getBoundingClientRect().toJSON();`,
  );
  await sleep(1000);
  await desktop.exec("xdotool", [
    "mousemove",
    "--window",
    windowId,
    String(Math.round(box.x + box.width / 2)),
    String(Math.round(box.y + box.height / 2)),
  ]);
  await driver.executeScript(FRAME_RECORDER, oldest);
  const now = () => driver.executeScript("return performance.now()");
  const spans = { scroll: [], idle: [] };
  const deadline = Date.now() + SCROLL_TIMEOUT_MS;
  let scrolled;
  let wheel = null;
  try {
    while (Date.now() < deadline) {
      wheel = spawn(
        "xdotool",
        ["click", "--repeat", "1000000", "--delay", `${WHEEL_DELAY_MS}`, "5"],
        {
          env: desktop.env,
          stdio: "ignore",
        },
      );
      const from = await now();
      await sleep(SPAN_MS);
      wheel.kill();
      await new Promise((done) => wheel.once("exit", done));
      wheel = null;
      spans.scroll.push([from, await now()]);
      if (await driver.executeScript("return window.__benchFrames.end !== null")) break;
      // The wheel's last clicks are still being handled for a moment.
      await sleep(SPAN_MS / 4);
      const restFrom = await now();
      await sleep(SPAN_MS);
      spans.idle.push([restFrom, await now()]);
    }
  } finally {
    wheel?.kill();
    scrolled = await driver.executeScript(FRAMES_DONE);
  }
  if (scrolled.firstScroll === null) {
    throw new Error("the list did not scroll under the wheel");
  }
  const framesIn = (list) => list.flatMap(([from, to]) => deltas(scrolled.frames, from, to));
  const duration = spans.scroll.reduce((sum, [from, to]) => sum + to - from, 0);
  return {
    reached: scrolled.end !== null,
    duration,
    distance: scrolled.scrollTop,
    height: scrolled.scrollHeight - scrolled.clientHeight,
    frames: framesIn(spans.scroll),
    idle: framesIn(spans.idle),
  };
}

// ---- the run ----

async function interactive(desktop, driver, library, words, pid) {
  const oldest = library.prompts.at(-1).id;
  const views = [];
  for (const view of ["grid", "table"]) {
    if (view === "table") {
      await driver.findElement(By.css('[aria-label="列表视图"]')).click();
      await driver.executeScript(`document.querySelector("${LIST}").scrollTop = 0`);
      await sleep(1000);
    }
    const { steps, cpuPerKey } = await searchRun(desktop, driver, words, pid);
    const scroll = await scrollRun(desktop, driver, oldest);
    views.push({ view, steps, cpuPerKey, scroll, load: loadavg()[0] });
  }
  return views;
}

async function main() {
  console.log(`machine: ${machine()}; load average at start ${load()}`);
  console.log(`embedded page: ${count(await embeddedSize())} bytes Brotli`);
  const folder = await mkdtemp(join(tmpdir(), "quillory-bench-"));
  try {
    const seeds = await seedLibraries(folder);
    const floors = new Map();
    for (const [size, seed] of seeds) {
      floors.set(size, await floor(seed.dataDir));
      console.log(`floor, ${count(size)}: ${floors.get(size).line}`);
    }

    const loads = new Map(
      SIZES.map((size) => [size, { first: [], loaded: [], pss: [], private: [], load: [] }]),
    );
    const bare = { first: [], pss: [], private: [], load: [] };
    let views = null;
    let processes = [];
    let bareProcesses = [];
    // The keystrokes, in the program at the largest size and in the bare window, in the last round.
    const words = seeds.has(LARGE)
      ? await searchWords(seeds.get(LARGE).library, SEARCH_WORDS)
      : null;
    let bareKeys = null;
    for (let round = 1; round <= RUNS; round++) {
      // Every size and the bare window once a round, in an order drawn anew, so that a change in
      // the machine's load falls on all of them alike.
      const order = shuffled([...SIZES, "bare"]);
      process.stderr.write(`run ${round}/${RUNS}: ${order.join(", ")}\n`);
      for (const size of order) {
        if (size === "bare") {
          const run = await bareRun(folder, round === RUNS ? words : null);
          bareKeys ??= run.keys;
          bare.first.push(run.first);
          bare.pss.push(run.memory.pss);
          bare.private.push(run.memory.private);
          bare.load.push(loadavg()[0]);
          bareProcesses = run.memory.names;
          continue;
        }
        const seed = seeds.get(size);
        await withProgram(seed, async ({ desktop, driver, start }) => {
          const times = await loadTimes(driver, size, start);
          const figures = loads.get(size);
          if (times.firstCards !== null) figures.first.push(times.firstCards);
          figures.loaded.push(times.listLoaded);
          figures.load.push(loadavg()[0]);
          if (size === 0 || size === LARGE) {
            const memory = await settledMemoryKib(start.pid);
            figures.pss.push(memory.pss);
            figures.private.push(memory.private);
            processes = memory.names;
          }
          if (size === LARGE && round === RUNS) {
            views = await interactive(desktop, driver, seed.library, words, start.pid);
          }
        });
      }
    }

    const bareFirst = median(bare.first);
    console.log(
      `\nstart = exec of the program (build/quillory-automation under WebKitWebDriver) or of ` +
        `the bare window (build/bench/quillory_bare_window under WebKitWebDriver); median ` +
        `(min–max) of ${RUNS} runs, each a fresh process and library copy, in random order`,
    );
    console.log(
      `  bare window: start → first frame with 12 cards ${spread(bare.first)}; idle PSS ` +
        `${mib(median(bare.pss))} (USS ${mib(median(bare.private))}); load ${median(bare.load).toFixed(2)}`,
    );
    if (bareProcesses.length)
      console.log(`  bare window PSS summed over: ${bareProcesses.join(", ")}`);
    for (const size of SIZES) {
      const { first, loaded, pss, private: own, load: loads1 } = loads.get(size);
      const parts =
        size === 0
          ? [
              `start → empty state shown ${spread(loaded)}, ${ratio(median(loaded), bareFirst)} the bare window`,
            ]
          : [
              `start → first cards ${spread(first)}, ${ratio(median(first), bareFirst)} the bare window`,
              `start → list loaded ${spread(loaded)}`,
            ];
      if (pss.length) {
        parts.push(
          `idle PSS ${mib(median(pss))}, ${ratio(median(pss), median(bare.pss))} the bare ` +
            `window's (USS ${mib(median(own))}, ${ratio(median(own), median(bare.private))})`,
        );
      }
      parts.push(`load ${median(loads1).toFixed(2)}`);
      console.log(`  ${count(size).padStart(6)} prompts: ${parts.join("; ")}`);
    }
    if (processes.length) console.log(`  PSS summed over: ${processes.join(", ")}`);

    console.log("\ngoals, against the bare window of the same run:");
    const goal = (label, value, reference, limit) =>
      console.log(
        `  ${label}: ${ratio(value, reference)} (goal ≤ ${limit}×) ${value / reference <= limit ? "met" : "NOT met"}`,
      );
    if (loads.has(0)) {
      goal("start → empty state shown", median(loads.get(0).loaded), bareFirst, 1.2);
      goal("idle PSS, empty", median(loads.get(0).pss), median(bare.pss), 1.15);
    }
    if (loads.has(LARGE)) {
      const large = loads.get(LARGE);
      goal(`start → first cards, ${count(LARGE)}`, median(large.first), bareFirst, 1.4);
      goal(`idle PSS, ${count(LARGE)}`, median(large.pss), median(bare.pss), 1.5);
      const budget = 5 * floors.get(LARGE).ms + median(loads.get(0)?.loaded ?? [0]);
      console.log(
        `  list loaded at ${count(LARGE)} ${ms(median(large.loaded))} against 5 × floor ` +
          `${ms(floors.get(LARGE).ms, 2)} + empty start = ${ms(budget)}: ${ratio(median(large.loaded), budget)}`,
      );
    }

    const keyLine = (who, { steps, cpuPerKey }) => {
      const paints = steps.map((step) => step.paints);
      return (
        `  ${who}, ${steps.length} keys: press → first drawing in the list ` +
        `${distribution(steps.map((step) => step.ms))}; → last drawing ` +
        `${distribution(steps.map((step) => step.last))}; drawings per key median ` +
        `${median(paints)}, max ${Math.max(...paints)}; CPU per key ${ms(cpuPerKey, 1)}`
      );
    };
    if (bareKeys) {
      console.log(
        `\nkeystrokes: XTest key → drawings the X server sees in the list area (the strip of ` +
          `the scroll bar aside), the same ${bareKeys.steps.length} keys in each`,
      );
      console.log(keyLine("bare window, static 12-card page", bareKeys));
    }
    for (const { view, steps, cpuPerKey, scroll, load: viewLoad } of views ?? []) {
      const cleared = steps.filter((step) => step.cleared).map((step) => step.ms);
      console.log(`\n${view}, ${count(LARGE)} prompts (load ${viewLoad.toFixed(2)}):`);
      console.log(
        `${keyLine("search", { steps, cpuPerKey })}; the ${cleared.length} that clear the field ` +
          `(all back): first drawing median ${ms(median(cleared), 1)}`,
      );
      if (bareKeys) {
        const last = median(steps.map((step) => step.last));
        const bareLast = median(bareKeys.steps.map((step) => step.last));
        console.log(
          `  key → last drawing ${ms(last, 1)}, ${ratio(last, bareLast)} the bare window's ` +
            `${ms(bareLast, 1)} (goal ≤ 1.3×) ${last / bareLast <= 1.3 ? "met" : "NOT met"}; CPU ` +
            `per key ${ratio(cpuPerKey, bareKeys.cpuPerKey)}; drawings per key ` +
            `${Math.max(...steps.map((step) => step.paints)) === 1 ? "1 for every key" : "more than 1 for some keys"}`,
        );
      }
      console.log(
        `  scroll top → bottom by wheel in ${SPAN_MS / 1000} s spans, ` +
          `${count(Math.round(scroll.distance))} of ${count(Math.round(scroll.height))} px in ` +
          `${(scroll.duration / 1000).toFixed(1)} s of wheel ` +
          `(${count(Math.round(scroll.distance / (scroll.duration / 1000)))} px/s), ` +
          `end ${scroll.reached ? "reached" : "NOT reached"}: ${scroll.frames.length} frames, ` +
          `${distribution(scroll.frames)}`,
      );
      console.log(
        `  the page at rest in the spans between: ${scroll.idle.length} frames, ` +
          `${distribution(scroll.idle)}; scroll p95 / rest p95 = ` +
          `${ratio(quantile(scroll.frames, 0.95), quantile(scroll.idle, 0.95))}`,
      );
    }
    console.log(`\nload average at end ${load()}`);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
