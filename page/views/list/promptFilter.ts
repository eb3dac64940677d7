import type { Prompt } from "../../data/types";
import { createSearch, prepareLater } from "../../search/search";

export type FilterMode = "all" | "favorites";

/** What the main view narrows its list by. */
export interface PromptFilter {
  filterMode: FilterMode;
  activeTagId: string | null;
  searchTerm: string;
}

// Records are replaced, never changed, when a prompt changes, so the search's index of each one
// lives as long as the record.
const search = createSearch<Prompt>((prompt) => ({
  title: prompt.title,
  tags: prompt.tags.map((tag) => tag.name),
  content: prompt.content,
}));

/** Indexes the prompts for search after the list is drawn; returns a function that stops it. */
export function prepareSearch(prompts: Prompt[]): () => void {
  return prepareLater(search, prompts);
}

// The prompts of the mode and the tag, in list order.
function narrow(prompts: Prompt[], filterMode: FilterMode, activeTagId: string | null): Prompt[] {
  return filterMode === "all" && activeTagId === null
    ? prompts
    : prompts.filter(
        (prompt) =>
          (filterMode !== "favorites" || prompt.isFavorite) &&
          (activeTagId === null || prompt.tags.some((tag) => tag.id === activeTagId)),
      );
}

/** The prompts the filter leaves, in list order. */
export function filterPrompts(
  prompts: Prompt[],
  { filterMode, activeTagId, searchTerm }: PromptFilter,
): Prompt[] {
  return search.filter(narrow(prompts, filterMode, activeTagId), searchTerm);
}

/**
 * filterPrompts for one view: the prompts of the mode and the tag are kept while the list, the
 * mode and the tag stay, so that the search's memory of its recent queries over that same list
 * serves while the user types and deletes.
 */
export function createPromptFilter(): (prompts: Prompt[], filter: PromptFilter) => Prompt[] {
  let narrowed: {
    prompts: Prompt[];
    filterMode: FilterMode;
    activeTagId: string | null;
    result: Prompt[];
  } | null = null;
  return (prompts, { filterMode, activeTagId, searchTerm }) => {
    if (
      narrowed === null ||
      narrowed.prompts !== prompts ||
      narrowed.filterMode !== filterMode ||
      narrowed.activeTagId !== activeTagId
    ) {
      narrowed = {
        prompts,
        filterMode,
        activeTagId,
        result: narrow(prompts, filterMode, activeTagId),
      };
    }
    return search.filter(narrowed.result, searchTerm);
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
