import type { Prompt } from "../../data/types";

/** The orders the main view can list prompts in. */
export type PromptOrder = "modified" | "used" | "created" | "title";

export const ORDERS: { order: PromptOrder; label: string }[] = [
  { order: "modified", label: "修改时间" },
  { order: "used", label: "最近使用" },
  { order: "created", label: "创建时间" },
  { order: "title", label: "标题" },
];

// Chinese by pinyin, as Chinese readers look names up; other scripts as the language's rules put
// them. One collator for the whole page: making one is costly.
const collator = new Intl.Collator("zh-CN");

/** Compares names (titles, tags) as the lists order them. */
export const compareNames = (a: string, b: string) => collator.compare(a, b);

// Dates are ISO texts (or the store's "YYYY-MM-DD HH:MM:SS" for use), which sort as text.
const newestFirst = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);

const COMPARE: Record<PromptOrder, (a: Prompt, b: Prompt) => number> = {
  modified: (a, b) => newestFirst(a.dateModified, b.dateModified),
  // Never used ones after all used ones, newest change first among them.
  used: (a, b) =>
    newestFirst(a.dateUsed ?? "", b.dateUsed ?? "") || newestFirst(a.dateModified, b.dateModified),
  created: (a, b) => newestFirst(a.dateCreated, b.dateCreated),
  title: (a, b) => compareNames(a.title, b.title),
};

/** The prompts in the order; the list given is left as it is. */
export function sortPrompts(prompts: Prompt[], order: PromptOrder): Prompt[] {
  return [...prompts].sort(COMPARE[order]);
}

const ORDER_KEY = "quillory.promptOrder";

/** The order the user chose last time, or the default. */
export function storedOrder(): PromptOrder {
  const stored = localStorage.getItem(ORDER_KEY);
  return ORDERS.find(({ order }) => order === stored)?.order ?? "modified";
}

export function storeOrder(order: PromptOrder): void {
  localStorage.setItem(ORDER_KEY, order);
}
