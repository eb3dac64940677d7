// The page's figures: its embedded size, and the time from a keystroke in the search field to
// the updated list with 10,000 prompts, measured in the real program's web view. See README.md.
import { spawn } from "node:child_process";
import { cpus, loadavg, totalmem } from "node:os";
import { mkdir, readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { constants, brotliCompressSync } from "node:zlib";
import { build, eventually, root, startDesktop } from "../e2e/lib/desktop.mjs";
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

async function seed(dataDir) {
  await mkdir(dataDir, { recursive: true });
  const harness = spawn(join(build, "quillory-harness"), ["--data-dir", dataDir], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const answers = createInterface({ input: harness.stdout });
  const pending = new Map();
  answers.on("line", (line) => {
    const answer = JSON.parse(line);
    pending.get(answer.id)(answer);
  });
  let next = 0;
  const call = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = ++next;
      pending.set(id, (answer) => ("err" in answer ? reject(new Error(answer.err)) : resolve()));
      harness.stdin.write(
        JSON.stringify({ id, cmd, args: { db: "sqlite:quillory.db", ...args } }) + "\n",
      );
    });
  await call("sql.load", {});
  const statements = [];
  for (let t = 0; t < TAGS; t++) {
    statements.push({
      query: "INSERT INTO tags (id, name, color) VALUES ($1, $2, $3)",
      values: [`t-${t}`, `标签${t}`, "#3B82F6"],
    });
  }
  const now = Date.now();
  for (let p = 0; p < PROMPTS; p++) {
    const time = new Date(now - p * 60000).toISOString();
    statements.push({
      query:
        "INSERT INTO prompts (id, title, content, is_favorite, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $5)",
      values: [
        `p-${p}`,
        `Prompt ${p} 提示词`,
        `Write a short answer about topic ${p}. 请用三句话回答第 ${p} 个问题，并给出一个例子。`,
        p % 7 === 0 ? 1 : 0,
        time,
      ],
    });
    for (let k = 0; k < 3; k++) {
      statements.push({
        query: "INSERT INTO prompt_tags (prompt_id, tag_id) VALUES ($1, $2)",
        values: [`p-${p}`, `t-${(p + k * 7) % TAGS}`],
      });
    }
  }
  await call("sql.batch", { statements });
  harness.stdin.end();
  await new Promise((done) => harness.on("exit", done));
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
    await seed(desktop.dataDir);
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
