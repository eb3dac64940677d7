import { describe, expect, it } from "vitest";
import { createTaggedPrompt, useDataLayer } from "./testing/dataLayer";

const t = useDataLayer();

const MISSING_ID = "0190a1b2-0000-7000-8000-000000000099";

async function storedTags() {
  return t.harness.select("SELECT id, name, color FROM tags ORDER BY id");
}

describe("getAllTags", () => {
  it("lists every tag with its prompt count, ordered by the bytes of its name", async () => {
    const names = ["b", "中文", "B", "a", "A"];
    for (const [i, name] of names.entries()) {
      await t.harness.execute("INSERT INTO tags (id, name, color) VALUES ($1, $2, $3)", [
        `tag-${i}`,
        name,
        "#3B82F6",
      ]);
    }
    await t.data.createPrompt({
      title: "1",
      content: "c",
      tags: [
        { name: "a", color: "#000000" },
        { name: "中文", color: "#000000" },
      ],
    });
    await t.data.createPrompt({
      title: "2",
      content: "c",
      tags: [{ name: "a", color: "#000000" }],
    });

    const tags = await t.data.getAllTags();

    expect(tags.map(({ name, count }) => [name, count])).toEqual([
      ["A", 0],
      ["B", 0],
      ["a", 2],
      ["b", 0],
      ["中文", 1],
    ]);
    expect(tags[2]).toEqual({ id: "tag-3", name: "a", color: "#3B82F6", count: 2 });
  });

  it("gives an empty list for an empty store", async () => {
    await expect(t.data.getAllTags()).resolves.toEqual([]);
  });
});

describe("updateTag and deleteTag", () => {
  it("renames and recolours a tag, leaving its links", async () => {
    const prompt = await createTaggedPrompt(t.data, [{ name: "旧名", color: "#10B981" }]);
    const id = prompt.tags[0]!.id;

    await expect(t.data.updateTag(id, "新名", "#EF4444")).resolves.toBe(true);

    expect(await t.data.getAllTags()).toEqual([{ id, name: "新名", color: "#EF4444", count: 1 }]);
  });

  it("deletes a tag and its links, leaving the prompts", async () => {
    const prompt = await createTaggedPrompt(t.data, [
      { name: "甲", color: "#10B981" },
      { name: "乙", color: "#3B82F6" },
    ]);
    const [tagA, tagB] = prompt.tags;

    await expect(t.data.deleteTag(tagA!.id)).resolves.toBe(true);

    await expect(t.data.getPromptById(prompt.id)).resolves.toMatchObject({ tags: [tagB] });
    expect(await t.data.getAllTags()).toEqual([{ ...tagB, count: 1 }]);
  });

  it("gives true and changes nothing for an id that no tag has", async () => {
    await createTaggedPrompt(t.data, [{ name: "甲", color: "#10B981" }]);
    const before = await storedTags();

    await expect(t.data.updateTag(MISSING_ID, "乙", "#000000")).resolves.toBe(true);
    await expect(t.data.deleteTag(MISSING_ID)).resolves.toBe(true);

    expect(await storedTags()).toEqual(before);
    expect(await t.harness.select("SELECT * FROM prompt_tags")).toHaveLength(1);
  });

  it.each([
    ["updateTag", "UPDATE"],
    ["deleteTag", "DELETE"],
  ] as const)("%s passes a refused change's reason on", async (operation, event) => {
    const prompt = await createTaggedPrompt(t.data, [{ name: "甲", color: "#10B981" }]);
    const tag = prompt.tags[0]!;
    await t.harness.changeSchema(
      `CREATE TRIGGER keep_tags BEFORE ${event} ON tags BEGIN SELECT RAISE(ABORT, 'tag is kept'); END`,
    );

    const reason =
      operation === "updateTag"
        ? await t.data.updateTag(tag.id, "乙", "#000000").catch((failure: unknown) => failure)
        : await t.data.deleteTag(tag.id).catch((failure: unknown) => failure);

    expect(reason).toMatch(/tag is kept$/);
    // Nothing of the change took effect, the tag's links included.
    expect(await t.data.getAllTags()).toEqual([{ ...tag, count: 1 }]);
  });
});

describe("names are unique", () => {
  it("refuses a second tag of a name, and finds a tag by its exact name only", async () => {
    const stored = await t.data.createTag("工作", "#F59E0B");

    await expect(t.data.createTag("工作", "#3B82F6")).rejects.toMatch(
      /UNIQUE constraint failed: tags\.name$/,
    );
    await expect(t.data.findTagByName("工作")).resolves.toEqual(stored);
    for (const other of ["工作 ", "Work", "ｗｏｒｋ"]) {
      await expect(t.data.findTagByName(other)).resolves.toBeUndefined();
    }
    expect(await t.data.getAllTags()).toEqual([{ ...stored, count: 0 }]);
  });

  it("merges a tag into another: every prompt of either carries the remaining one once", async () => {
    const both = await createTaggedPrompt(t.data, [
      { name: "写作", color: "#EC4899" },
      { name: "工作", color: "#F59E0B" },
    ]);
    const [writing, work] = both.tags;
    const onlyWriting = await createTaggedPrompt(t.data, [{ name: "写作", color: "#EC4899" }]);
    const onlyWork = await createTaggedPrompt(t.data, [{ name: "工作", color: "#F59E0B" }]);
    const other = await createTaggedPrompt(t.data, [{ name: "其他", color: "#10B981" }]);

    await expect(t.data.mergeTag(writing!.id, work!.id)).resolves.toBe(true);

    const counts = (await t.data.getAllTags()).map(({ name, color, count }) => [
      name,
      color,
      count,
    ]);
    expect(counts).toEqual([
      ["其他", "#10B981", 1],
      ["工作", "#F59E0B", 3],
    ]);
    for (const prompt of [both, onlyWriting, onlyWork]) {
      await expect(t.data.getPromptById(prompt.id)).resolves.toMatchObject({ tags: [work] });
    }
    await expect(t.data.getPromptById(other.id)).resolves.toMatchObject({ tags: other.tags });
  });

  it("merges all or nothing", async () => {
    const prompt = await createTaggedPrompt(t.data, [
      { name: "写作", color: "#EC4899" },
      { name: "工作", color: "#F59E0B" },
    ]);
    const [writing, work] = prompt.tags;
    await t.harness.changeSchema(
      "CREATE TRIGGER keep_tags BEFORE DELETE ON tags BEGIN SELECT RAISE(ABORT, 'tag is kept'); END",
    );

    await expect(t.data.mergeTag(writing!.id, work!.id)).rejects.toMatch(/tag is kept$/);

    const stored = await t.data.getPromptById(prompt.id);
    expect(stored?.tags).toHaveLength(2);
  });
});

describe("ensureTagsExist", () => {
  it("takes a name that another save stored since its lookup as that tag", async () => {
    const db = await t.data.getDatabase();
    // The other save stores the name after this one looked it up, just before it inserts it.
    t.harness.beforeStore = async (call) => {
      if (String(call.args.query).startsWith("INSERT INTO tags")) {
        t.harness.beforeStore = async () => {};
        await t.harness.execute("INSERT INTO tags (id, name, color) VALUES ($1, $2, $3)", [
          "t-other",
          "工作",
          "#F59E0B",
        ]);
      }
    };

    await expect(t.data.ensureTagsExist([{ name: "工作", color: "#3B82F6" }], db)).resolves.toEqual(
      [{ id: "t-other", name: "工作", color: "#F59E0B" }],
    );
    expect(await storedTags()).toEqual([{ id: "t-other", name: "工作", color: "#F59E0B" }]);
  });

  it("gives an empty list for no tags without a statement", async () => {
    const db = await t.data.getDatabase();
    const sent = t.harness.calls.length;

    await expect(t.data.ensureTagsExist([], db)).resolves.toEqual([]);

    expect(t.harness.calls.length).toBe(sent);
    expect(await storedTags()).toEqual([]);
  });

  it("leaves out a tag whose insert is refused and saves the prompt with the others", async () => {
    await t.harness.changeSchema(
      "CREATE TRIGGER no_bad_tags BEFORE INSERT ON tags WHEN NEW.name = '坏' BEGIN SELECT RAISE(ABORT, 'name refused'); END",
    );

    const prompt = await createTaggedPrompt(t.data, [
      { name: "甲", color: "#10B981" },
      { name: "坏", color: "#EF4444" },
      { name: "乙", color: "#3B82F6" },
    ]);

    expect(prompt.tags.map((tag) => tag.name)).toEqual(["甲", "乙"]);
    const stored = await t.data.getPromptById(prompt.id);
    expect(stored?.tags).toHaveLength(2);
    expect(stored?.tags).toEqual(expect.arrayContaining(prompt.tags));
    // The refused name is not stored.
    expect(await t.harness.select("SELECT name FROM tags ORDER BY name")).toEqual([
      { name: "乙" },
      { name: "甲" },
    ]);
  });
});
