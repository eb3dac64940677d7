import { afterEach, describe, expect, it } from "vitest";
import { sortPrompts, storedOrder, storeOrder, type PromptOrder } from "./promptOrder";
import { prompt } from "../testing/prompt";

const library = [
  prompt("a", {
    title: "周报",
    dateCreated: "2024-01-03T00:00:00.000Z",
    dateModified: "2024-02-01T00:00:00.000Z",
  }),
  prompt("b", {
    title: "Apple",
    dateCreated: "2024-01-01T00:00:00.000Z",
    dateModified: "2024-03-01T00:00:00.000Z",
    dateUsed: "2024-01-05 00:00:00",
  }),
  prompt("c", {
    title: "翻译",
    dateCreated: "2024-01-02T00:00:00.000Z",
    dateModified: "2024-01-01T00:00:00.000Z",
    dateUsed: "2024-04-01 00:00:00",
  }),
  prompt("d", { title: "啊", dateModified: "2024-01-15T00:00:00.000Z" }),
];

describe("sortPrompts", () => {
  it.each<[PromptOrder, string[]]>([
    ["modified", ["b", "a", "d", "c"]],
    // Never used ones follow, newest change first.
    ["used", ["c", "b", "a", "d"]],
    ["created", ["a", "c", "b", "d"]],
    // Chinese by pinyin, a (啊), fan (翻), zhou (周), not by code point; then Latin.
    ["title", ["d", "c", "a", "b"]],
  ])("%s", (order, ids) => {
    expect(sortPrompts(library, order).map((p) => p.id)).toEqual(ids);
  });
});

describe("the chosen order", () => {
  afterEach(() => localStorage.clear());

  it("is remembered, and a stored value that names no order gives the default", () => {
    expect(storedOrder()).toBe("modified");
    storeOrder("title");
    expect(storedOrder()).toBe("title");
    localStorage.setItem("quillory.promptOrder", "sideways");
    expect(storedOrder()).toBe("modified");
  });
});
