// The page's figures: its embedded size, and the time from a keystroke in the search field to
// the updated list with 10,000 prompts, measured in the real program's web view. See README.md.
import { cpus, loadavg, totalmem } from "node:os";
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { constants, brotliCompressSync } from "node:zlib";
import { eventually, root, startDesktop } from "../e2e/lib/desktop.mjs";
import { seedLibrary } from "../e2e/lib/library.mjs";
import { startSession } from "../e2e/lib/program.mjs";

const PROMPTS = 10000;
const TAGS = 30;
const SAMPLES = 15;

async function files(folder) {
  const found = [];
  for (const entry of await readdir(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    found.push(...(entry.isDirectory() ? await files(path) : [path]));
  }
  return found;
}

// The same settings as the build's asset embedder: quality 11, 16 MiB window, text mode.
async function embeddedSize() {
  const rows = [];
  for (const path of await files(join(root, "dist"))) {
    const raw = await readFile(path);
    const compressed = brotliCompressSync(raw, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: 11,
        [constants.BROTLI_PARAM_LGWIN]: 24,
        [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
      },
    });
    rows.push({ file: path.slice(root.length + 1), raw: raw.length, brotli: compressed.length });
  }
  return rows;
}

// 10,000 prompts a minute apart, newest first, each with 3 of the 30 tags.
function library() {
  const now = Date.now();
  return {
    tags: Array.from({ length: TAGS }, (_, t) => ({
      id: `t-${t}`,
      name: `标签${t}`,
      color: "#3B82F6",
    })),
    prompts: Array.from({ length: PROMPTS }, (_, p) => ({
      id: `p-${p}`,
      title: `Prompt ${p} 提示词`,
      content: `Write a short answer about topic ${p}. 请用三句话回答第 ${p} 个问题，并给出一个例子。`,
      favorite: p % 7 === 0,
      updatedAt: new Date(now - p * 60000).toISOString(),
      tags: [0, 1, 2].map((k) => `t-${(p + k * 7) % TAGS}`),
    })),
  };
}

// One keystroke: the field's text changes and an input event is sent, as typing does. The
// times are from that event to the list's DOM being updated, and to the end of the next frame.
const KEYSTROKE = `
  const [text, done] = arguments;
  const field = document.querySelector("header input");
  const list = document.querySelector("main > div:last-child");
  let updated = null;
  const observer = new MutationObserver(() => { updated ??= performance.now(); });
  observer.observe(list, { childList: true, subtree: true, characterData: true });
  const start = performance.now();
  field.value = text;
  field.dispatchEvent(new InputEvent("input", { bubbles: true, data: text.slice(-1) }));
  requestAnimationFrame(() => setTimeout(() => {
    observer.disconnect();
    done({
      dom: (updated ?? performance.now()) - start,
      frame: performance.now() - start,
      shown: list.querySelectorAll("article, tbody tr").length,
    });
  }, 0));
`;

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
}

async function searchTimes() {
  const desktop = await startDesktop();
  let session;
  try {
    await seedLibrary(desktop, library());
    session = await startSession(desktop);
    const { driver } = session;
    const loadStart = Date.now();
    await eventually(
      async () => {
        const count = await driver.executeScript(
          "return document.querySelectorAll('article').length",
        );
        if (count === 0) throw new Error("no cards shown yet");
      },
      { timeout: 300000, interval: 200 },
    );
    console.log(
      `first load of ${PROMPTS} prompts until cards show: about ${Date.now() - loadStart} ms`,
    );

    // Narrowing keystrokes ("Prompt 12" → 111 prompts, then fewer), and the widening one that
    // brings all 10,000 back.
    const cases = [
      [
        "narrow to about 1 %",
        ["P", "Pr", "Pro", "Prom", "Promp", "Prompt", "Prompt ", "Prompt 1", "Prompt 12"],
      ],
      ["narrow further", ["Prompt 123", "Prompt 1234"]],
      ["clear: all back", [""]],
    ];
    for (const view of ["grid", "list"]) {
      if (view === "list") {
        await driver.executeScript("document.querySelector('[aria-label=列表视图]').click()");
      }
      for (const [name, texts] of cases) {
        const dom = [];
        const frame = [];
        let shown = 0;
        for (let sample = 0; sample < SAMPLES; sample++) {
          for (const text of texts) {
            const result = await driver.executeAsyncScript(KEYSTROKE, text);
            dom.push(result.dom);
            frame.push(result.frame);
            shown = result.shown;
          }
          if (texts.at(-1) !== "") {
            await driver.executeAsyncScript(KEYSTROKE, "");
          }
        }
        console.log(
          `${view}, ${name} (${shown} shown): to DOM ${summary(dom)}; to next frame ${summary(frame)}`,
        );
      }
    }
  } finally {
    await session?.stop();
    await desktop.stop();
  }
}

const cpu = cpus();
console.log(
  `machine: ${cpu.length} × ${cpu[0]?.model}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB, load ${loadavg()
    .map((value) => value.toFixed(2))
    .join(" ")}`,
);
const sizes = await embeddedSize();
for (const row of sizes) {
  console.log(`${row.file}: ${row.raw} bytes, ${row.brotli} bytes Brotli`);
}
console.log(`embedded page: ${sizes.reduce((sum, row) => sum + row.brotli, 0)} bytes Brotli`);
await searchTimes();
