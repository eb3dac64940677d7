// The search module at 10,000 prompts, in Node: building its index (folding and pinyin), and one
// keystroke's filter and ranking, beside the reference from the same run: the main window's
// search before the module (one lower-cased substring over the joined title, body and tag names).
// Keystrokes come as typed, so the module may search only the last matches; each whole query is
// also searched afresh over the whole library. Several runs, medians. See README.md.
//
//   node bench/search_bench.mjs [--runs N]
import { parseArgs } from "node:util";
import { generateLibrary } from "../e2e/lib/large_library.mjs";
import { withSearchModule } from "./search_module.mjs";

const { values: options } = parseArgs({ options: { runs: { type: "string", default: "7" } } });
const RUNS = Number(options.runs);
const SIZE = 10000;

// What a user types, one keystroke at a time: a code word (one prompt's), a Chinese word, an
// English word, two words out of order, pinyin.
const QUERIES = ["zaxoqi", "周报", "summary", "report 周报", "zhoubao", "zb"];
const keystrokes = QUERIES.flatMap((query) =>
  Array.from(query, (_, i) => query.slice(0, i + 1)).filter((text) => text.trim() !== ""),
);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(2)} ms`;

// The reference: the main window's search before the module, as it was.
function referenceSearch() {
  const texts = new WeakMap();
  const text = (prompt) => {
    let found = texts.get(prompt);
    if (found === undefined) {
      found = [prompt.title, prompt.content, ...prompt.tags].join("\n").toLowerCase();
      texts.set(prompt, found);
    }
    return found;
  };
  return {
    prepare: (prompts) => prompts.forEach(text),
    filter: (prompts, query) => {
      const needle = query.toLowerCase().trim();
      return needle === "" ? prompts : prompts.filter((prompt) => text(prompt).includes(needle));
    },
  };
}

function time(work) {
  const start = performance.now();
  const result = work();
  return { ms: performance.now() - start, result };
}

await withSearchModule(async ({ createSearch }) => {
  const library = generateLibrary(SIZE);
  const names = new Map(library.tags.map((tag) => [tag.id, tag.name]));
  const figures = {
    refIndex: [],
    index: [],
    refKey: [],
    filterKey: [],
    rankKey: [],
    refFresh: [],
    filterFresh: [],
    rankFresh: [],
  };
  let found = null;
  for (let run = 0; run < RUNS; run++) {
    // New records each run, as a load makes: no index carries over.
    const prompts = library.prompts.map((prompt) => ({
      title: prompt.title,
      content: prompt.content,
      tags: prompt.tags.map((id) => names.get(id)),
    }));
    const reference = referenceSearch();
    const search = createSearch((prompt) => prompt);
    // Alternated, so a change in the machine's load falls on both.
    figures.refIndex.push(time(() => reference.prepare(prompts)).ms);
    figures.index.push(time(() => search.prepare(prompts)).ms);
    for (const query of keystrokes) {
      figures.refKey.push(time(() => reference.filter(prompts, query)).ms);
      figures.filterKey.push(time(() => search.filter(prompts, query)).ms);
      figures.rankKey.push(time(() => search.rank(prompts, query)).ms);
    }
    // Another list of the same records: nothing of the last query carries over.
    for (const query of QUERIES) {
      const fresh = [...prompts];
      figures.refFresh.push(time(() => reference.filter(fresh, query)).ms);
      figures.filterFresh.push(time(() => search.filter(fresh, query)).ms);
      figures.rankFresh.push(time(() => search.rank([...prompts], query)).ms);
    }
    found ??= QUERIES.map(
      (query) =>
        `"${query}" ${search.filter(prompts, query).length} (before: ${reference.filter(prompts, query).length})`,
    );
  }
  const line = (label, values, reference) =>
    console.log(
      `  ${label}: median ${ms(median(values))}` +
        (reference ? ` = ${(median(values) / median(reference)).toFixed(2)}× the reference` : ""),
    );
  console.log(
    `search at ${SIZE.toLocaleString("en-US")} prompts, ${RUNS} runs, ${keystrokes.length} keystrokes a run`,
  );
  line("index built, before (lower-cased joined texts)", figures.refIndex);
  line(
    "index built, now (folded fields, pinyin of titles and tags)",
    figures.index,
    figures.refIndex,
  );
  line("keystroke, before (one substring)", figures.refKey);
  line("keystroke, now, main window (filter, every word)", figures.filterKey, figures.refKey);
  line("keystroke, now, palette (rank)", figures.rankKey, figures.refKey);
  line("whole query afresh, before", figures.refFresh);
  line("whole query afresh, now, main window (filter)", figures.filterFresh, figures.refFresh);
  line("whole query afresh, now, palette (rank)", figures.rankFresh, figures.refFresh);
  console.log(`  prompts found: ${found.join("; ")}`);
});
