import { describe, expect, it } from "vitest";
import { bodySnippet, markMatches, queryTerms, rankEntries, type PaletteEntry } from "./rank";

function entry(id: string, fields: Partial<PaletteEntry>): PaletteEntry {
  return { id, title: id, content: "", tags: [], ...fields };
}

// Most recently used first, as the store hands them over.
const library = [
  entry("recent-body", { title: "周报", content: "Write a friendly EMAIL reply" }),
  entry("tagged", { title: "Meeting notes", tags: ["Email", "工作"] }),
  entry("title-inside", { title: "Re-mail helper", content: "mail merge" }),
  entry("title-start", { title: "Email answer", content: "short" }),
  entry("chinese", { title: "翻译助手", content: "把下面的文字翻译成英文" }),
  entry("word-start", { title: "Quick email", content: "" }),
  entry("turkish", { title: "İstanbul trip", content: "" }),
];

describe("rankEntries", () => {
  it.each<[string, string, string[]]>([
    ["an empty query keeps the recent-first order", "", library.map((e) => e.id)],
    ["spaces alone are an empty query", "   ", library.map((e) => e.id)],
    [
      "title matches first (word starts above inner ones), then tags, then bodies",
      "email",
      ["title-start", "word-start", "tagged", "recent-body"],
    ],
    ["case does not matter", "EMAIL ANSWER", ["title-start"]],
    ["a tag alone finds its prompts", "工作", ["tagged"]],
    ["Chinese in the body, without spaces", "翻译成", ["chinese"]],
    ["Chinese title above Chinese body", "翻译", ["chinese"]],
    ["every word must be found somewhere", "email short", ["title-start"]],
    ["words may come from different fields", "meeting 工作", ["tagged"]],
    ["a word found nowhere leaves nothing", "email zebra", []],
    [
      "a word start after a hyphen counts; equal matches keep the recent-first order",
      "mail",
      ["title-inside", "title-start", "word-start", "tagged", "recent-body"],
    ],
    ["characters that grow when lower-cased", "i̇stanbul", ["turkish"]],
  ])("%s", (_case, query, ids) => {
    expect(rankEntries(library, query).map((e) => e.id)).toEqual(ids);
  });
});

describe("markMatches", () => {
  const marked = (text: string, query: string) =>
    markMatches(text, queryTerms(query))
      .map((s) => (s.marked ? `[${s.text}]` : s.text))
      .join("");

  it.each<[string, string, string]>([
    ["Email answer", "email", "[Email] answer"],
    ["Re-mail the mail", "MAIL", "Re-[mail] the [mail]"],
    ["Email answer", "answer email", "[Email] [answer]"],
    ["overlapping aaa", "aa", "overlapping [aaa]"],
    ["ababab", "ab ba", "[ababab]"],
    ["把下面的文字翻译成英文", "翻译", "把下面的文字[翻译]成英文"],
    ["İstanbul trip", "stan", "İ[stan]bul trip"],
    ["İstanbul trip", "i̇s", "[İs]tanbul trip"],
    ["no match here", "zebra", "no match here"],
    ["anything", "", "anything"],
  ])("%s / %s", (text, query, expected) => {
    expect(marked(text, query)).toBe(expected);
  });
});

describe("bodySnippet", () => {
  const long = "a".repeat(100) + " the needle is here\nand more" + "b".repeat(300);

  it("shows the start of the body when nothing in it matched", () => {
    expect(bodySnippet("first line\n  second   line", [])).toBe("first line second line");
    expect(bodySnippet(long, ["zebra"])).toBe(long.slice(0, 160).replace("\n", " "));
  });

  it("moves to the first match further in, on one line", () => {
    const snippet = bodySnippet(long, ["needle", "more"]);
    expect(snippet.startsWith("…")).toBe(true);
    expect(snippet).toContain("the needle is here and more");
    expect(snippet.indexOf("needle")).toBeLessThan(30);
  });
});
