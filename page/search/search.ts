// The readings' dictionary is most of the page's script, and evaluating it took some 70 ms of
// every start: it is loaded once the page has painted, and until then words are found as written.
let reader: typeof import("pinyin-pro") | null = null;
let loading: Promise<void> | null = null;
const readingsListeners = new Set<() => void>();

/** Loads the pinyin readings, once; searches after it find Chinese titles and tags by pinyin. */
export function loadReadings(): Promise<void> {
  loading ??= import("pinyin-pro").then((module) => {
    reader = module;
    readingsListeners.forEach((listener) => listener());
    readingsListeners.clear();
  });
  return loading;
}

export const readingsLoaded = () => reader !== null;

/** Calls the listener when the readings come, unless the returned function stops it first. */
export function onReadings(listener: () => void): () => void {
  readingsListeners.add(listener);
  return () => readingsListeners.delete(listener);
}

/** The texts of one prompt that a search looks in. */
export interface SearchFields {
  title: string;
  tags: string[];
  content: string;
}

/** A piece of shown text; `marked` when it matched the query. */
export interface Segment {
  text: string;
  marked: boolean;
}

interface Folded {
  text: string;
  // The original index of each folded index.
  origin: number[];
}

// NFKC makes full-width letters and digits their half-width selves; toLowerCase, not
// toLocaleLowerCase, gives the same result whatever the system's language.
function foldText(text: string): string {
  return text.normalize("NFKC").toLowerCase();
}

// Each character's folding, once: marking folds every character of every drawn card at every
// keystroke, and there are only so many characters.
const foldedChars = new Map<string, string>();
function foldChar(char: string): string {
  let folded = foldedChars.get(char);
  if (folded === undefined) {
    folded = foldText(char);
    foldedChars.set(char, folded);
  }
  return folded;
}

// The same folding one character at a time, with a map back to the original text: a few
// characters grow when folded ("İ", "ﬁ"), and marks found in the folded text must land on the
// characters shown.
function foldMapped(text: string): Folded {
  const origin: number[] = [];
  let folded = "";
  let index = 0;
  for (const char of text) {
    const piece = foldChar(char);
    for (let i = 0; i < piece.length; i++) {
      origin.push(index);
    }
    folded += piece;
    index += char.length;
  }
  origin.push(index);
  return { text: folded, origin };
}

/** The query's words, folded; every word must be found for a prompt to match. */
export function queryTerms(query: string): string[] {
  return foldText(query).split(/\s+/u).filter(Boolean);
}

const HAN = /\p{Script=Han}/u;
// Readings hold only these letters, so a word with any other character is never found in them.
const LATIN_WORD = /^[a-z]+$/u;

// A text's readings as one line of full pinyin and one of initials ("周报" gives "zhoubao\nzb"),
// empty when it holds no Chinese.
function readings(text: string): string {
  if (reader === null || !HAN.test(text)) {
    return "";
  }
  const syllables = reader.pinyin(text, {
    toneType: "none",
    type: "array",
    nonZh: "removed",
    v: true,
  });
  // Joined, not added: one flat string, where an addition leaves a rope until first searched.
  return [syllables.join(""), syllables.map((syllable) => syllable[0] ?? "").join("")].join("\n");
}

// One prompt's index: four strings and an offset, whatever its number of tags. Fields are kept
// apart, not joined: folding gives back the very string it was given when it changes nothing, as
// for most Chinese text, and such a field then costs the index nothing.
interface Indexed {
  title: string;
  // The folded tag names, one line each: a word holds no white space, so it is never found across
  // two of them.
  tags: string;
  content: string;
  // The readings of the title, then of each tag; empty when none holds Chinese.
  readings: string;
  // Where the title's readings end in `readings`.
  titleReadingsEnd: number;
}

function index({ title, tags, content }: SearchFields): Indexed {
  const titleReadings = readings(title);
  const tagReadings = tags.map(readings).filter(Boolean);
  return {
    title: foldText(title),
    tags: tags.map(foldText).join("\n"),
    content: foldText(content),
    readings: tagReadings.length === 0 ? titleReadings : [titleReadings, ...tagReadings].join("\n"),
    titleReadingsEnd: titleReadings.length,
  };
}

const WORD_CHAR = /[\p{L}\p{N}]/u;

/** One word of a query, with whether it may be found in readings. */
interface Term {
  text: string;
  latin: boolean;
}

const toTerms = (words: string[]): Term[] =>
  words.map((text) => ({ text, latin: LATIN_WORD.test(text) }));

function found(text: Indexed, term: Term): boolean {
  return (
    text.content.includes(term.text) ||
    text.title.includes(term.text) ||
    text.tags.includes(term.text) ||
    (term.latin && text.readings.includes(term.text))
  );
}

// A word found in the title counts most, more at the start of a word there; then in a tag; then
// in the body. Pinyin finds titles and tags, not bodies: a few initials would be found in almost
// any long Chinese text. 0 when the word is nowhere.
function termScore(text: Indexed, term: Term): number {
  const at = text.title.indexOf(term.text);
  if (at >= 0) {
    return at === 0 || !WORD_CHAR.test(text.title[at - 1]!) ? 4 : 3;
  }
  const read = term.latin ? text.readings.indexOf(term.text) : -1;
  if (read >= 0 && read < text.titleReadingsEnd) {
    return 3;
  }
  if (read >= 0 || text.tags.includes(term.text)) {
    return 2;
  }
  return text.content.includes(term.text) ? 1 : 0;
}

/** A search over items of one kind, each read through `fields`. */
export interface Search<T> {
  /** Builds the index of these items ahead of the first keystroke. */
  prepare(items: T[]): void;
  /** The items that match the query, best first; equal matches keep the order given. */
  rank(items: T[], query: string): T[];
  /** The items that match the query, in the order given. */
  filter(items: T[], query: string): T[];
}

// One query answered over a list of items: its matches in the order given, and what it returned.
interface Answered<T> {
  key: string;
  words: string[];
  matched: T[];
  answer: T[];
}

// Queries remembered per list: a word typed and then deleted letter by letter meets each of its
// shorter forms again, and a typo taken back meets the query before it.
const REMEMBERED = 16;

// The answers of the last queries over one list. Every item a query matches is matched by a
// query whose every word is part of one of its words (a word is found wherever a longer word
// holding it is), so a query need only search the fewest matches of such an earlier one; a query
// met again is not searched at all. A new list or an empty query forgets them, so no list
// outlives the search that read it.
function createMemory<T>() {
  let list: T[] | null = null;
  // Answers given without the readings find less than the same queries with them.
  let withReadings = false;
  let answered: Answered<T>[] = [];
  return {
    recall(items: T[], words: string[]): { known: Answered<T> | undefined; candidates: T[] } {
      if (items !== list || withReadings !== (reader !== null)) {
        list = items;
        withReadings = reader !== null;
        answered = [];
      }
      const key = words.join(" ");
      let candidates = items;
      for (const earlier of answered) {
        if (earlier.key === key) {
          return { known: earlier, candidates };
        }
        if (
          earlier.matched.length < candidates.length &&
          earlier.words.every((old) => words.some((word) => word.includes(old)))
        ) {
          candidates = earlier.matched;
        }
      }
      return { known: undefined, candidates };
    },
    keep(words: string[], matched: T[], answer: T[]) {
      answered.push({ key: words.join(" "), words, matched, answer });
      if (answered.length > REMEMBERED) {
        answered.shift();
      }
    },
    forget() {
      list = null;
      answered = [];
    },
  };
}

export function createSearch<T extends object>(fields: (item: T) => SearchFields): Search<T> {
  // Items are replaced, never changed, so each one's index is kept with it.
  const indexes = new WeakMap<T, Indexed>();
  const indexed = (item: T) => {
    let found = indexes.get(item);
    if (!found) {
      found = index(fields(item));
      // One made before the readings came is made again after.
      if (reader !== null) {
        indexes.set(item, found);
      }
    }
    return found;
  };
  const matches = (items: T[], terms: Term[]) => {
    const matched: T[] = [];
    // Plain loops: nothing is allocated per item.
    outer: for (const item of items) {
      const text = indexed(item);
      for (const term of terms) {
        if (!found(text, term)) {
          continue outer;
        }
      }
      matched.push(item);
    }
    return matched;
  };
  // Filter and rank remember apart: the main window filters, the palette ranks.
  const filtered = createMemory<T>();
  const ranked = createMemory<T>();
  return {
    prepare(items) {
      for (const item of items) {
        indexed(item);
      }
    },
    rank(items, query) {
      const words = queryTerms(query);
      if (words.length === 0) {
        ranked.forget();
        return items;
      }
      const { known, candidates } = ranked.recall(items, words);
      if (known) {
        return known.answer;
      }
      const terms = toTerms(words);
      const matched = matches(candidates, terms);
      const scored = matched.map((item) => {
        const text = indexed(item);
        let points = 0;
        for (const term of terms) {
          points += termScore(text, term);
        }
        return { item, points };
      });
      // Array.prototype.sort is stable: equal scores keep the order given.
      scored.sort((a, b) => b.points - a.points);
      const answer = scored.map(({ item }) => item);
      ranked.keep(words, matched, answer);
      return answer;
    },
    filter(items, query) {
      const words = queryTerms(query);
      if (words.length === 0) {
        filtered.forget();
        return items;
      }
      const { known, candidates } = filtered.recall(items, words);
      if (known) {
        return known.answer;
      }
      const matched = matches(candidates, toTerms(words));
      filtered.keep(words, matched, matched);
      return matched;
    },
  };
}

// Items indexed in one go between paints, a few milliseconds' work.
const PREPARE_CHUNK = 200;

/**
 * Loads the readings and indexes the items a chunk at a time after the next paint, so the list
 * shows first and the first keystroke finds the index built; an empty list loads nothing. Returns
 * a function that stops it.
 */
export function prepareLater<T>(search: Search<T>, items: T[]): () => void {
  // Nothing to index, as while the list loads: the readings wait for a list.
  if (items.length === 0) {
    return () => {};
  }
  let next = 0;
  let timer = 0;
  let stopped = false;
  const step = () => {
    search.prepare(items.slice(next, next + PREPARE_CHUNK));
    next += PREPARE_CHUNK;
    if (next < items.length) {
      timer = window.setTimeout(step);
    }
  };
  let frame = requestAnimationFrame(() => {
    frame = 0;
    void loadReadings().then(() => {
      if (!stopped) {
        timer = window.setTimeout(step);
      }
    });
  });
  return () => {
    stopped = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// Where each term is found in the folded text, and, with readings, for a term not found there,
// the Chinese characters whose readings it spells.
function matchedRanges(
  text: string,
  folded: Folded,
  terms: string[],
  readings: boolean,
): [number, number][] {
  const ranges: [number, number][] = [];
  const toOriginal = (at: number) => folded.origin[at]!;
  for (const term of terms) {
    let found = false;
    for (let at = folded.text.indexOf(term); at >= 0; at = folded.text.indexOf(term, at + 1)) {
      ranges.push([toOriginal(at), toOriginal(at + term.length)]);
      found = true;
    }
    if (!found && readings && reader !== null && HAN.test(text) && LATIN_WORD.test(term)) {
      for (const at of reader.match(text, term, { continuous: true }) ?? []) {
        ranges.push([at, at + 1]);
      }
    }
  }
  return ranges.sort((a, b) => a[0] - b[0]);
}

/**
 * The text cut into plain and marked pieces, every occurrence of every term marked; with
 * `readings`, also the Chinese characters whose pinyin a term spells, as the search finds titles
 * and tags (not bodies).
 */
export function markMatches(text: string, terms: string[], { readings = true } = {}): Segment[] {
  const segments: Segment[] = [];
  let shown = 0;
  for (const [start, end] of matchedRanges(text, foldMapped(text), terms, readings)) {
    const from = Math.max(start, shown);
    if (end <= from) {
      continue;
    }
    if (from > shown) {
      segments.push({ text: text.slice(shown, from), marked: false });
    }
    const last = segments[segments.length - 1];
    if (last?.marked && from === shown) {
      last.text += text.slice(from, end);
    } else {
      segments.push({ text: text.slice(from, end), marked: true });
    }
    shown = end;
  }
  if (shown < text.length) {
    segments.push({ text: text.slice(shown), marked: false });
  }
  return segments;
}

const SNIPPET_BEFORE = 24;
const SNIPPET_LENGTH = 160;

/**
 * One line of the body to show under the title: its start, or, when a term is found only further
 * in, the text around the first such place, so the match is in view.
 */
export function bodySnippet(content: string, terms: string[]): string {
  const folded = foldMapped(content);
  let first = -1;
  for (const term of terms) {
    const at = folded.text.indexOf(term);
    if (at >= 0 && (first < 0 || at < first)) {
      first = at;
    }
  }
  const anchor = first < 0 ? 0 : folded.origin[first]!;
  const start = anchor <= SNIPPET_BEFORE ? 0 : anchor - SNIPPET_BEFORE;
  const line = content
    .slice(start, start + SNIPPET_LENGTH)
    .replace(/\s+/gu, " ")
    .trim();
  return start > 0 ? "…" + line : line;
}
