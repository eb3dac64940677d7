import { describe, expect, it } from "vitest";
import type { Prompt, Tag } from "../../data/types";
import { composeTitle, createPromptFilter, filterPrompts, type PromptFilter } from "./promptFilter";
import { prompt } from "../testing/prompt";

const work: Tag = { id: "t-work", name: "Work", color: "#3B82F6" };
const draft: Tag = { id: "t-draft", name: "草稿", color: "#EF4444" };

// Each prompt is found by one field only, so a wrong field shows as a wrong id list.
const library = [
  prompt("a", { title: "Email Reply", isFavorite: true, tags: [work] }),
  prompt("b", { content: "Summarise the REPORT\nin three lines", tags: [draft] }),
  prompt("c", { isFavorite: true, tags: [draft, work] }),
  prompt("d", { content: "Ärger  mit   Leerzeichen" }),
];

const all: PromptFilter = { filterMode: "all", activeTagId: null, searchTerm: "" };

describe("filterPrompts", () => {
  it.each<[string, Partial<PromptFilter>, string[]]>([
    ["no filter keeps all, in order", {}, ["a", "b", "c", "d"]],
    ["favourites", { filterMode: "favorites" }, ["a", "c"]],
    ["a tag", { activeTagId: "t-draft" }, ["b", "c"]],
    ["favourites and a tag both apply", { filterMode: "favorites", activeTagId: "t-draft" }, ["c"]],
    ["a tag no prompt carries", { activeTagId: "t-gone" }, []],
    ["spaces only filter nothing", { searchTerm: "   " }, ["a", "b", "c", "d"]],
    ["title, case-insensitive", { searchTerm: "email" }, ["a"]],
    ["capitals find lower case", { searchTerm: "REPLY" }, ["a"]],
    ["content", { searchTerm: "report" }, ["b"]],
    ["tag names", { searchTerm: "WORK" }, ["a", "c"]],
    ["Chinese tag name", { searchTerm: "草" }, ["b", "c"]],
    ["surrounding spaces are trimmed", { searchTerm: "  email  " }, ["a"]],
    ["every word, in any order", { searchTerm: "leerzeichen  ärger" }, ["d"]],
    ["words from different fields", { searchTerm: "reply work" }, ["a"]],
    ["a word found nowhere leaves nothing", { searchTerm: "email zebra" }, []],
    ["accents are not folded", { searchTerm: "arger" }, []],
    ["non-ASCII lower-casing", { searchTerm: "ÄRGER" }, ["d"]],
    ["search within a tag", { activeTagId: "t-work", searchTerm: "reply" }, ["a"]],
    ["search within favourites", { filterMode: "favorites", searchTerm: "草稿" }, ["c"]],
  ])("%s", (_case, filter, ids) => {
    expect(filterPrompts(library, { ...all, ...filter }).map((p) => p.id)).toEqual(ids);
  });

  it("leaves the list it was given untouched", () => {
    const copy = structuredClone(library);
    filterPrompts(library, { ...all, filterMode: "favorites", searchTerm: "x" });
    expect(library).toEqual(copy);
  });
});

describe("createPromptFilter", () => {
  it("answers every step of a session as filterPrompts does, reusing only what still holds", () => {
    const reloaded = structuredClone(library);
    const steps: [Prompt[], Partial<PromptFilter>][] = [
      [library, { searchTerm: "e" }],
      [library, { searchTerm: "er" }],
      [library, { searchTerm: "erg" }],
      // Widening, and narrowing again from there.
      [library, { searchTerm: "e" }],
      [library, { searchTerm: "re" }],
      // The same term under another mode, another tag, and over a reloaded list.
      [library, { searchTerm: "re", filterMode: "favorites" }],
      [library, { searchTerm: "re", activeTagId: "t-draft" }],
      [library, { searchTerm: "rep", activeTagId: "t-draft" }],
      [reloaded, { searchTerm: "rep" }],
      [reloaded, { searchTerm: "" }],
    ];
    const filter = createPromptFilter();
    for (const [prompts, step] of steps) {
      const wanted = filterPrompts(prompts, { ...all, ...step });
      expect(filter(prompts, { ...all, ...step })).toEqual(wanted);
    }
  });

  it("keeps the view's prompts, so a term typed and deleted back is answered from memory", () => {
    const filter = createPromptFilter();
    const tagged = { ...all, activeTagId: "t-draft" };
    const first = filter(library, { ...tagged, searchTerm: "re" });
    filter(library, { ...tagged, searchTerm: "rep" });
    expect(filter(library, { ...tagged, searchTerm: "re" })).toBe(first);
  });
});

describe("composeTitle", () => {
  it.each<[string, Partial<PromptFilter>, string]>([
    ["all", {}, "所有提示词"],
    ["favourites", { filterMode: "favorites" }, "收藏提示词"],
    ["a tag, named from the prompts", { activeTagId: "t-draft" }, "标签: 草稿"],
    [
      "a tag wins over favourites",
      { filterMode: "favorites", activeTagId: "t-work" },
      "标签: Work",
    ],
    ["a tag no prompt carries", { activeTagId: "t-gone" }, "已过滤提示词"],
    ["spaces only add nothing", { searchTerm: "  " }, "所有提示词"],
    ["search, term as typed", { searchTerm: " Mail " }, '所有提示词 (搜索: " Mail ")'],
    [
      "search kept on favourites",
      { filterMode: "favorites", searchTerm: "x" },
      '收藏提示词 (搜索: "x")',
    ],
    ["search kept on a tag", { activeTagId: "t-work", searchTerm: "x" }, '标签: Work (搜索: "x")'],
    [
      "search on a gone tag",
      { activeTagId: "t-gone", searchTerm: "x" },
      '已过滤提示词 (搜索: "x")',
    ],
  ])("%s", (_case, filter, title) => {
    expect(composeTitle(library, { ...all, ...filter })).toBe(title);
  });

  it("takes the first name found in list order when a tag was renamed in one prompt only", () => {
    const renamed = [
      prompt("x", { tags: [{ ...work, name: "Old" }] }),
      prompt("y", { tags: [work] }),
    ];
    expect(composeTitle(renamed, { ...all, activeTagId: "t-work" })).toBe("标签: Old");
  });
});
