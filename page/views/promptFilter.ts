import type { Prompt } from "../data/types";

export type FilterMode = "all" | "favorites";

/** What the main view narrows its list by. */
export interface PromptFilter {
  filterMode: FilterMode;
  activeTagId: string | null;
  searchTerm: string;
}

// Records are replaced, never changed, when a prompt changes, so each one's searchable text is
// lower-cased once and kept for as long as the record lives; a keystroke then only compares.
// The fields are joined by line breaks, which the single-line search field never lets into a
// term, so a term found in the joined text is found in one of the fields.
const searchTexts = new WeakMap<Prompt, string>();

function searchText(prompt: Prompt): string {
  let text = searchTexts.get(prompt);
  if (text === undefined) {
    // toLowerCase, not toLocaleLowerCase: the same result whatever the system's language.
    text = [prompt.title, prompt.content, ...prompt.tags.map((tag) => tag.name)]
      .join("\n")
      .toLowerCase();
    searchTexts.set(prompt, text);
  }
  return text;
}

/** Lower-cases the prompts' texts ahead of the first keystroke. */
export function prepareSearch(prompts: Prompt[]): void {
  for (const prompt of prompts) {
    searchText(prompt);
  }
}

/** The prompts the filter leaves, in list order. */
export function filterPrompts(
  prompts: Prompt[],
  { filterMode, activeTagId, searchTerm }: PromptFilter,
): Prompt[] {
  const needle = searchTerm.toLowerCase().trim();
  return prompts.filter(
    (prompt) =>
      (filterMode !== "favorites" || prompt.isFavorite) &&
      (activeTagId === null || prompt.tags.some((tag) => tag.id === activeTagId)) &&
      (needle === "" || searchText(prompt).includes(needle)),
  );
}

/**
 * filterPrompts with a memory of its last answer: while the list, the mode and the tag stay and
 * the search term grows (as it does while the user types), every prompt the new term leaves was
 * in the last answer, so only that answer is searched, not the whole library.
 */
export function createPromptFilter(): (prompts: Prompt[], filter: PromptFilter) => Prompt[] {
  let last: { prompts: Prompt[]; filter: PromptFilter; needle: string; result: Prompt[] } | null =
    null;
  return (prompts, filter) => {
    const needle = filter.searchTerm.toLowerCase().trim();
    const same =
      last !== null &&
      last.prompts === prompts &&
      last.filter.filterMode === filter.filterMode &&
      last.filter.activeTagId === filter.activeTagId;
    if (same && last!.needle === needle) {
      return last!.result;
    }
    const result = filterPrompts(
      same && needle.includes(last!.needle) ? last!.result : prompts,
      filter,
    );
    last = { prompts, filter, needle, result };
    return result;
  };
}

/** The panel's heading: the view's name, plus the search term as typed while one is set. */
export function composeTitle(
  prompts: Prompt[],
  { filterMode, activeTagId, searchTerm }: PromptFilter,
): string {
  let base: string;
  if (activeTagId !== null) {
    // The name comes from the loaded prompts, so a tag no prompt carries has none.
    let name: string | undefined;
    for (const prompt of prompts) {
      name = prompt.tags.find((tag) => tag.id === activeTagId)?.name;
      if (name !== undefined) {
        break;
      }
    }
    base = name !== undefined ? `标签: ${name}` : "已过滤提示词";
  } else {
    base = filterMode === "favorites" ? "收藏提示词" : "所有提示词";
  }
  return searchTerm.trim() === "" ? base : `${base} (搜索: "${searchTerm}")`;
}
