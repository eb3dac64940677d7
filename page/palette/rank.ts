/** One prompt as the palette searches and shows it. */
export interface PaletteEntry {
  id: string;
  title: string;
  content: string;
  tags: string[];
}

/** A piece of shown text; `marked` when it matched the query. */
export interface Segment {
  text: string;
  marked: boolean;
}

interface Folded {
  text: string;
  // The original index of each folded index; absent when lower-casing kept every length.
  origin?: number[];
}

// toLowerCase, not toLocaleLowerCase: the same result whatever the system's language. A few
// characters grow when lower-cased ("İ" becomes two code units), so marks found in the folded
// text are carried back through a map in that case.
function fold(text: string): Folded {
  const lower = text.toLowerCase();
  if (lower.length === text.length) {
    return { text: lower };
  }
  const origin: number[] = [];
  let folded = "";
  let index = 0;
  for (const char of text) {
    const piece = char.toLowerCase();
    for (let i = 0; i < piece.length; i++) {
      origin.push(index);
    }
    folded += piece;
    index += char.length;
  }
  origin.push(index);
  return { text: folded, origin };
}

/** The query's words, lower-cased; every word must be found for a prompt to match. */
export function queryTerms(query: string): string[] {
  return query.toLowerCase().split(/\s+/u).filter(Boolean);
}

interface Searchable {
  title: string;
  tags: string[];
  content: string;
}

// Entries are replaced, never changed, so each one's folded texts are kept with it.
const searchables = new WeakMap<PaletteEntry, Searchable>();

function searchable(entry: PaletteEntry): Searchable {
  let found = searchables.get(entry);
  if (!found) {
    found = {
      title: fold(entry.title).text,
      tags: entry.tags.map((tag) => fold(tag).text),
      content: fold(entry.content).text,
    };
    searchables.set(entry, found);
  }
  return found;
}

const WORD_CHAR = /[\p{L}\p{N}]/u;

// A word found in the title counts most, more at the start of a word there; then in a tag; then
// in the body. 0 when the word is nowhere.
function termScore(text: Searchable, term: string): number {
  const at = text.title.indexOf(term);
  if (at >= 0) {
    return at === 0 || !WORD_CHAR.test(text.title[at - 1]!) ? 4 : 3;
  }
  if (text.tags.some((tag) => tag.includes(term))) {
    return 2;
  }
  return text.content.includes(term) ? 1 : 0;
}

/**
 * The entries that match the query, best first. `entries` come most recently used first, and
 * that order stands among equal matches and for an empty query.
 */
export function rankEntries(entries: PaletteEntry[], query: string): PaletteEntry[] {
  const terms = queryTerms(query);
  if (terms.length === 0) {
    return entries;
  }
  const scored: { entry: PaletteEntry; score: number }[] = [];
  for (const entry of entries) {
    const text = searchable(entry);
    let score = 0;
    for (const term of terms) {
      const points = termScore(text, term);
      if (points === 0) {
        score = 0;
        break;
      }
      score += points;
    }
    if (score > 0) {
      scored.push({ entry, score });
    }
  }
  // Array.prototype.sort is stable: equal scores keep the recent-first order.
  scored.sort((a, b) => b.score - a.score);
  return scored.map(({ entry }) => entry);
}

/** The text cut into plain and marked pieces, every occurrence of every term marked. */
export function markMatches(text: string, terms: string[]): Segment[] {
  const folded = fold(text);
  const ranges: [number, number][] = [];
  for (const term of terms) {
    for (let at = folded.text.indexOf(term); at >= 0; at = folded.text.indexOf(term, at + 1)) {
      ranges.push([at, at + term.length]);
    }
  }
  ranges.sort((a, b) => a[0] - b[0]);
  const toOriginal = (index: number) => folded.origin?.[index] ?? index;
  const segments: Segment[] = [];
  let shown = 0;
  for (const [start, end] of ranges) {
    const from = Math.max(toOriginal(start), shown);
    const to = toOriginal(end);
    if (to <= from) {
      continue;
    }
    if (from > shown) {
      segments.push({ text: text.slice(shown, from), marked: false });
    }
    const last = segments[segments.length - 1];
    if (last?.marked && from === shown) {
      last.text += text.slice(from, to);
    } else {
      segments.push({ text: text.slice(from, to), marked: true });
    }
    shown = to;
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
  const folded = fold(content);
  let first = -1;
  for (const term of terms) {
    const at = folded.text.indexOf(term);
    if (at >= 0 && (first < 0 || at < first)) {
      first = at;
    }
  }
  const anchor = first < 0 ? 0 : (folded.origin?.[first] ?? first);
  const start = anchor <= SNIPPET_BEFORE ? 0 : anchor - SNIPPET_BEFORE;
  const line = content
    .slice(start, start + SNIPPET_LENGTH)
    .replace(/\s+/gu, " ")
    .trim();
  return start > 0 ? "…" + line : line;
}
