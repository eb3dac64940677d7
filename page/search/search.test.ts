import { describe, expect, it, vi } from "vitest";
import { bodySnippet, createSearch, markMatches, queryTerms, type SearchFields } from "./search";

interface Entry extends SearchFields {
  id: string;
}

function entry(id: string, fields: Partial<Entry>): Entry {
  return { id, title: id, content: "", tags: [], ...fields };
}

const search = createSearch<Entry>((item) => item);

// Most recently used first, as the store hands them over.
const library = [
  entry("recent-body", { title: "日报", content: "Write a friendly EMAIL reply" }),
  entry("tagged", { title: "Meeting notes", tags: ["Email", "工作"] }),
  entry("title-inside", { title: "Re-mail helper", content: "mail merge" }),
  entry("title-start", { title: "Email answer", content: "short" }),
  entry("chinese", { title: "翻译助手", content: "把下面的文字翻译成英文" }),
  entry("word-start", { title: "Quick email", content: "" }),
  entry("turkish", { title: "İstanbul trip", content: "" }),
  entry("weekly", { title: "周报 Weekly report", content: "本周完成" }),
  entry("wide", { title: "ＧＰＴ４ 提示", content: "" }),
  entry("pinyin-tag", { title: "Standup", tags: ["会议"] }),
];

describe("rank", () => {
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
    ["words in any order", "report weekly", ["weekly"]],
    ["Chinese and Latin words together", "周报 REPORT", ["weekly"]],
    ["full-width letters and digits match half-width", "gpt4", ["wide"]],
    ["half-width query finds full-width, and the other way", "ｗｅｅｋｌｙ", ["weekly"]],
    ["full pinyin", "zhoubao", ["weekly"]],
    ["pinyin initials", "zb", ["weekly"]],
    ["part of the full pinyin", "zhoub", ["weekly"]],
    ["pinyin of a tag", "huiyi", ["pinyin-tag"]],
    ["pinyin beside a plain word", "zb weekly", ["weekly"]],
    ["pinyin does not read bodies", "bzwc", []],
  ])("%s", (_case, query, ids) => {
    expect(search.rank(library, query).map((e) => e.id)).toEqual(ids);
  });

  it("ranks a pinyin title above a plain tag, and keeps the given order among equals", () => {
    const items = [
      entry("body", { title: "x", content: "zb inside" }),
      entry("tag", { title: "y", tags: ["zb"] }),
      entry("reading-a", { title: "周报" }),
      entry("reading-b", { title: "值班" }),
    ];
    expect(search.rank(items, "zb").map((e) => e.id)).toEqual([
      "reading-a",
      "reading-b",
      "tag",
      "body",
    ]);
  });
});

describe("filter", () => {
  it("keeps the order given and applies every rule rank does", () => {
    expect(search.filter(library, "mail").map((e) => e.id)).toEqual([
      "recent-body",
      "tagged",
      "title-inside",
      "title-start",
      "word-start",
    ]);
    expect(search.filter(library, "weekly zb").map((e) => e.id)).toEqual(["weekly"]);
    expect(search.filter(library, "  ")).toBe(library);
  });
});

describe("a query typed on", () => {
  // Each query of the sequence is searched by one search in turn and by a new one: the one that
  // remembers its last matches must find what a fresh search finds.
  it.each<[string, string[]]>([
    ["a word growing at its end", ["e", "em", "ema", "email"]],
    ["a word growing at its start", ["mail", "email"]],
    ["a second word", ["weekly", "weekly ", "weekly z", "weekly zb"]],
    ["pinyin growing into its full form", ["z", "zh", "zho", "zhoubao"]],
    ["initials becoming a word", ["zb", "zbx"]],
    ["a word shortened", ["email", "emai", "ema"]],
    ["a word typed and deleted back", ["e", "em", "ema", "em", "e"]],
    ["a typo taken back", ["emx", "em", "ema"]],
    ["a word replaced", ["email", "report"]],
    ["words swapped", ["report weekly", "weekly report"]],
    ["a word dropped", ["weekly zb", "zb"]],
    ["back to no query", ["email", "", "mail"]],
  ])("%s", (_case, queries) => {
    const typed = createSearch<Entry>((item) => item);
    for (const query of queries) {
      const fresh = createSearch<Entry>((item) => item);
      expect(typed.rank(library, query)).toEqual(fresh.rank(library, query));
      expect(typed.filter(library, query)).toEqual(fresh.filter(library, query));
    }
  });

  it("answers a query met again over the same list from memory, not by searching again", () => {
    const typed = createSearch<Entry>((item) => item);
    const filtered = typed.filter(library, "em");
    const ranked = typed.rank(library, "em");
    typed.filter(library, "ema");
    typed.rank(library, "ema");
    expect(typed.filter(library, "em")).toBe(filtered);
    expect(typed.rank(library, "em")).toBe(ranked);
    // An empty query forgets.
    typed.filter(library, "");
    expect(typed.filter(library, "em")).not.toBe(filtered);
  });

  it("finds words as written until the readings come, and forgets what it found before them", async () => {
    vi.resetModules();
    const fresh: typeof import("./search") = await import("./search");
    const typed = fresh.createSearch<Entry>((item) => item);
    expect(typed.filter(library, "zb")).toEqual([]);
    expect(typed.filter(library, "weekly").map((e) => e.id)).toEqual(["weekly"]);
    await fresh.loadReadings();
    expect(typed.filter(library, "zb").map((e) => e.id)).toEqual(["weekly"]);
    expect(typed.rank(library, "zhoubao").map((e) => e.id)).toEqual(["weekly"]);
  });

  it("searches a new list whole, not the last matches of another", () => {
    const typed = createSearch<Entry>((item) => item);
    const added = [entry("new", { title: "Email draft" }), ...library];
    expect(typed.rank(library, "ema").map((e) => e.id)).not.toContain("new");
    expect(typed.rank(added, "emai").map((e) => e.id)).toContain("new");
    expect(typed.filter(library, "ema").map((e) => e.id)).not.toContain("new");
    expect(typed.filter(added, "emai").map((e) => e.id)).toContain("new");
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
    ["周报 Weekly report", "weekly report", "周报 [Weekly] [report]"],
    ["周报 Weekly report", "zb", "[周报] Weekly report"],
    ["每周周报", "zhoubao", "每周[周报]"],
    ["ＧＰＴ４ 提示", "gpt4", "[ＧＰＴ４] 提示"],
  ])("%s / %s", (text, query, expected) => {
    expect(marked(text, query)).toBe(expected);
  });

  it("marks a body as the search reads it: its words, not the readings of its Chinese", () => {
    const body = (text: string, query: string) =>
      markMatches(text, queryTerms(query), { readings: false })
        .map((s) => (s.marked ? `[${s.text}]` : s.text))
        .join("");
    expect(body("写周报 zb", "zb")).toBe("写周报 [zb]");
    expect(body("写周报", "zb")).toBe("写周报");
    expect(body("ＧＰＴ４ 提示", "gpt4")).toBe("[ＧＰＴ４] 提示");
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
