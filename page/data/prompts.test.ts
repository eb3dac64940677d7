import { describe, expect, it, vi } from "vitest";
import { createTaggedPrompt, useDataLayer } from "./testing/dataLayer";
import type { TagInput } from "./types";

const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const ISO_MILLIS = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

const t = useDataLayer();

interface PromptRow {
  id: string;
  title: string;
  content: string;
  is_favorite: number;
  created_at: string;
  updated_at: string;
}

async function storeTag(id: string, name: string, color: string) {
  await t.harness.execute("INSERT INTO tags (id, name, color) VALUES ($1, $2, $3)", [
    id,
    name,
    color,
  ]);
}

const LINK = "INSERT INTO prompt_tags (prompt_id, tag_id) VALUES ($1, $2)";

async function tagsNamed(name: string) {
  return t.harness.select<{ id: string; color: string }>(
    "SELECT id, color FROM tags WHERE name = $1",
    [name],
  );
}

async function promptRow(id: string) {
  const [row] = await t.harness.select<PromptRow>("SELECT * FROM prompts WHERE id = $1", [id]);
  return row;
}

async function linkedTagIds(promptId: string) {
  const rows = await t.harness.select<{ tag_id: string }>(
    "SELECT tag_id FROM prompt_tags WHERE prompt_id = $1 ORDER BY tag_id",
    [promptId],
  );
  return rows.map((row) => row.tag_id);
}

function storeQueries() {
  return t.harness.calls.filter((call) => call.cmd.startsWith("sql.")).map((call) => call.args);
}

describe("reading prompts", () => {
  it("gives an empty list for an empty store and none for an unknown id", async () => {
    await expect(t.data.getAllPrompts()).resolves.toEqual([]);
    await expect(t.data.getPromptById("0190a1b2-0000-7000-8000-000000000000")).resolves.toBe(null);
  });

  it("lists every prompt with its tags, most recently updated first", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-01T08:00:00.000Z"));
    const older = await t.data.createPrompt({
      title: "旧",
      content: "a",
      tags: [{ name: "写作", color: "#3B82F6" }],
    });
    vi.setSystemTime(new Date("2025-03-02T08:00:00.000Z"));
    const newer = await t.data.createPrompt({ title: "新", content: "b", tags: [] });

    await expect(t.data.getAllPrompts()).resolves.toEqual([newer, older]);
    await expect(t.data.getPromptById(older.id)).resolves.toEqual(older);

    vi.setSystemTime(new Date("2025-03-03T08:00:00.000Z"));
    await t.data.updatePrompt(older.id, { title: "旧", content: "a2", tags: older.tags });
    const ids = (await t.data.getAllPrompts()).map((prompt) => prompt.id);
    expect(ids).toEqual([older.id, newer.id]);
  });
});

describe("reading many prompts", () => {
  // Tags and links stored out of key order, so that neither insertion order nor row order can
  // stand in for the order a prompt's own tag query gives.
  async function library(size: number) {
    for (const id of ["t-c", "t-a", "t-shared", "t-b"]) {
      await storeTag(id, `名 ${id}`, "#10B981");
    }
    const links: [string, string][] = [];
    for (let n = 0; n < size; n++) {
      const id = `p-${String(n).padStart(3, "0")}`;
      await t.harness.execute(
        "INSERT INTO prompts (id, title, content, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)",
        [
          id,
          `title ${n}`,
          `content ${n}`,
          `2025-01-01T00:00:${String(n % 60).padStart(2, "0")}.000Z`,
        ],
      );
      // Every third prompt has no tags; the others several, all of them the shared one.
      if (n % 3 !== 0) {
        links.push([id, "t-c"], [id, "t-shared"], [id, n % 2 ? "t-a" : "t-b"]);
      }
    }
    for (const [promptId, tagId] of links.reverse()) {
      await t.harness.execute(LINK, [promptId, tagId]);
    }
  }

  async function oneByOne(ids: string[]) {
    return Promise.all(ids.map((id) => t.data.getPromptById(id)));
  }

  it("gives the records that reading each prompt on its own gives", async () => {
    await library(12);

    const all = await t.data.getAllPrompts();
    const recent = await t.data.getRecentlyUsedPrompts(5);
    const newest = await t.data.getNewestPrompts(4);

    expect(all).toHaveLength(12);
    expect(all).toEqual(await oneByOne(all.map((prompt) => prompt.id)));
    expect(recent).toEqual(await oneByOne(recent.map((prompt) => prompt.id)));
    expect(newest).toEqual(all.slice(0, 4));
    expect(all.filter((prompt) => prompt.tags.length === 0)).toHaveLength(4);
    expect(all.find((prompt) => prompt.id === "p-001")?.tags.map((tag) => tag.id)).toEqual([
      "t-a",
      "t-c",
      "t-shared",
    ]);
  });

  it("reads a list in the same number of statements whatever its length", async () => {
    const statementsFor = async (read: () => Promise<unknown>) => {
      const before = t.harness.callsOf("sql.select").length;
      await read();
      return t.harness.callsOf("sql.select").length - before;
    };
    await library(3);
    const small = [
      await statementsFor(t.data.getAllPrompts),
      await statementsFor(() => t.data.getRecentlyUsedPrompts(5)),
    ];
    await t.harness.execute("DELETE FROM prompts; DELETE FROM tags");
    await library(40);
    const large = [
      await statementsFor(t.data.getAllPrompts),
      await statementsFor(() => t.data.getRecentlyUsedPrompts(5)),
    ];

    expect(small).toEqual([2, 2]);
    expect(large).toEqual(small);
  });
});

describe("createPrompt", () => {
  it("stores a prompt without tags and gives its record", async () => {
    const prompt = await t.data.createPrompt({ title: " 标题 ", content: "正文\n", tags: [] });

    expect(prompt).toEqual({
      id: expect.stringMatching(UUID_V7),
      title: " 标题 ",
      content: "正文\n",
      isFavorite: false,
      dateCreated: expect.stringMatching(ISO_MILLIS),
      dateModified: prompt.dateCreated,
      dateUsed: prompt.dateCreated.slice(0, 19).replace("T", " "),
      tags: [],
    });
    expect(await promptRow(prompt.id)).toMatchObject({
      title: " 标题 ",
      content: "正文\n",
      is_favorite: 0,
      created_at: prompt.dateCreated,
      updated_at: prompt.dateCreated,
    });
    expect(await linkedTagIds(prompt.id)).toEqual([]);
  });

  const KNOWN_ID = "0190a1b2-0000-7000-8000-00000000000a";
  const STALE_ID = "0190a1b2-0000-7000-8000-0000000000ff";

  // `lookups`: the columns the tag is looked up by, in order; a stale id falls back to the name.
  it.each<{
    case: string;
    tag: TagInput;
    id: string | "new";
    color: string;
    lookups: ("id" | "name")[];
  }>([
    {
      case: "a new typed name",
      tag: { name: "新标签", color: "#10B981" },
      id: "new",
      color: "#10B981",
      lookups: ["name"],
    },
    {
      case: "a typed name that is stored",
      tag: { name: "已有", color: "#10B981" },
      id: KNOWN_ID,
      color: "#EF4444",
      lookups: ["name"],
    },
    {
      case: "a stored id, keeping the editor's name",
      tag: { id: KNOWN_ID, name: "改过的名字", color: "#10B981" },
      id: KNOWN_ID,
      color: "#EF4444",
      lookups: ["id"],
    },
    {
      case: "a stale id with a stored name",
      tag: { id: STALE_ID, name: "已有", color: "#10B981" },
      id: KNOWN_ID,
      color: "#EF4444",
      lookups: ["id", "name"],
    },
    {
      case: "a stale id with an unknown name",
      tag: { id: STALE_ID, name: "无名", color: "#8B5CF6" },
      id: "new",
      color: "#8B5CF6",
      lookups: ["id", "name"],
    },
  ])("resolves $case", async ({ tag, id, color, lookups }) => {
    await storeTag(KNOWN_ID, "已有", "#EF4444");

    const prompt = await createTaggedPrompt(t.data, [tag]);

    const [resolved] = prompt.tags;
    expect(prompt.tags).toEqual([
      { id: id === "new" ? expect.stringMatching(UUID_V7) : id, name: tag.name, color },
    ]);
    if (id === "new") {
      expect([KNOWN_ID, STALE_ID]).not.toContain(resolved?.id);
      expect(await tagsNamed(tag.name)).toEqual([{ id: resolved?.id, color }]);
    }
    expect(await linkedTagIds(prompt.id)).toEqual([resolved?.id]);
    expect(await t.data.getPromptById(prompt.id)).toMatchObject({
      tags: [{ id: resolved?.id, color }],
    });
    const tagLookups = storeQueries()
      .map((args) => /^SELECT id, color FROM tags WHERE (\w+) = \$1$/.exec(String(args.query)))
      .filter((match) => match !== null)
      .map((match) => match[1]);
    expect(tagLookups).toEqual(lookups);
  });

  it("looks a stored id up once and never by name", async () => {
    await storeTag(KNOWN_ID, "已有", "#EF4444");

    await createTaggedPrompt(t.data, [{ id: KNOWN_ID, name: "已有", color: "#EF4444" }]);

    const lookups = storeQueries().filter((args) => String(args.query).includes("FROM tags WHERE"));
    expect(lookups).toEqual([
      {
        db: "sqlite:quillory.db",
        query: "SELECT id, color FROM tags WHERE id = $1",
        values: [KNOWN_ID],
      },
    ]);
  });

  it("links a tag named twice once, in the place of its first occurrence", async () => {
    await storeTag(KNOWN_ID, "已有", "#EF4444");

    const prompt = await createTaggedPrompt(t.data, [
      { name: "甲", color: "#10B981" },
      { id: KNOWN_ID, name: "已有", color: "#EF4444" },
      { name: "甲", color: "#8B5CF6" },
      { name: "已有", color: "#000000" },
    ]);

    expect(prompt.tags.map((tag) => tag.name)).toEqual(["甲", "已有"]);
    expect(await tagsNamed("甲")).toHaveLength(1);
    expect(await linkedTagIds(prompt.id)).toEqual(prompt.tags.map((tag) => tag.id).sort());
  });

  it("writes nothing of the prompt when a link cannot be stored", async () => {
    await storeTag(KNOWN_ID, "已有", "#EF4444");
    // Another caller deletes the tag after it was resolved and before the save.
    t.harness.beforeStore = async (call) => {
      if (call.cmd === "sql.batch") {
        await t.harness.execute("DELETE FROM tags WHERE id = $1", [KNOWN_ID]);
      }
    };

    const reason = await createTaggedPrompt(t.data, [
      { name: "新", color: "#10B981" },
      { name: "已有", color: "#EF4444" },
    ]).catch((failure: unknown) => failure);

    expect(reason).toMatch(/FOREIGN KEY/i);
    expect(await t.harness.select("SELECT * FROM prompts")).toEqual([]);
    expect(await t.harness.select("SELECT * FROM prompt_tags")).toEqual([]);
    // The tag resolved before the save stays created.
    expect(await tagsNamed("新")).toHaveLength(1);
  });
});

describe("updatePrompt", () => {
  async function storedPrompt() {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-01T08:00:00.000Z"));
    const prompt = await t.data.createPrompt({
      title: "原题",
      content: "原文",
      tags: [
        { name: "甲", color: "#10B981" },
        { name: "乙", color: "#3B82F6" },
      ],
    });
    await t.data.toggleFavorite(prompt.id);
    vi.setSystemTime(new Date("2025-03-05T09:30:00.123Z"));
    return prompt;
  }

  it("keeps dateCreated and isFavorite, stamps dateModified and replaces the tags", async () => {
    const before = await storedPrompt();
    const [tagA] = before.tags;

    const updated = await t.data.updatePrompt(before.id, {
      title: "新题",
      content: "新文",
      tags: [tagA!, { name: "丙", color: "#8B5CF6" }],
    });

    expect(updated).toEqual({
      id: before.id,
      title: "新题",
      content: "新文",
      isFavorite: true,
      dateCreated: "2025-03-01T08:00:00.000Z",
      dateModified: "2025-03-05T09:30:00.123Z",
      dateUsed: before.dateUsed,
      tags: [tagA, { id: expect.stringMatching(UUID_V7), name: "丙", color: "#8B5CF6" }],
    });
    expect(await promptRow(before.id)).toMatchObject({
      title: "新题",
      content: "新文",
      is_favorite: 1,
      created_at: "2025-03-01T08:00:00.000Z",
      updated_at: "2025-03-05T09:30:00.123Z",
    });
    expect(await linkedTagIds(before.id)).toEqual(updated.tags.map((tag) => tag.id).sort());
  });

  it("fails for a missing prompt after creating the named tags", async () => {
    const id = "0190a1b2-0000-7000-8000-000000000099";

    const failure = await t.data
      .updatePrompt(id, { title: "t", content: "c", tags: [{ name: "新", color: "#10B981" }] })
      .catch((reason: unknown) => reason);

    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("更新时未找到提示词 " + id);
    expect(await tagsNamed("新")).toHaveLength(1);
    expect(await t.harness.select("SELECT * FROM prompts")).toEqual([]);
  });

  it("reports a prompt deleted between its look-up and the save as missing", async () => {
    const before = await storedPrompt();
    t.harness.beforeStore = async (call) => {
      if (call.cmd === "sql.batch") {
        await t.harness.execute("DELETE FROM prompts WHERE id = $1", [before.id]);
      }
    };

    await expect(
      t.data.updatePrompt(before.id, { title: "新题", content: "新文", tags: [] }),
    ).rejects.toThrow("更新时未找到提示词 " + before.id);
    expect(await t.harness.select("SELECT * FROM prompts")).toEqual([]);
  });

  it("leaves the prompt and its old links as they were when a link cannot be stored", async () => {
    const before = await storedPrompt();
    const rowBefore = await promptRow(before.id);
    const linksBefore = await linkedTagIds(before.id);
    const otherId = "0190a1b2-0000-7000-8000-00000000000b";
    await storeTag(otherId, "丁", "#F59E0B");
    t.harness.beforeStore = async (call) => {
      if (call.cmd === "sql.batch") {
        await t.harness.execute("DELETE FROM tags WHERE id = $1", [otherId]);
      }
    };

    await expect(
      t.data.updatePrompt(before.id, {
        title: "新题",
        content: "新文",
        tags: [before.tags[0]!, { id: otherId, name: "丁", color: "#F59E0B" }],
      }),
    ).rejects.toMatch(/FOREIGN KEY/i);

    expect(await promptRow(before.id)).toEqual(rowBefore);
    expect(await linkedTagIds(before.id)).toEqual(linksBefore);
    expect(linksBefore).toHaveLength(2);
  });
});

describe("deletePrompt", () => {
  it("removes the prompt and its links, keeping the tags", async () => {
    const prompt = await createTaggedPrompt(t.data, [{ name: "甲", color: "#10B981" }]);

    await expect(t.data.deletePrompt(prompt.id)).resolves.toBe(true);

    expect(await t.harness.select("SELECT * FROM prompts")).toEqual([]);
    expect(await t.harness.select("SELECT * FROM prompt_tags")).toEqual([]);
    expect(await t.data.getAllTags()).toEqual([{ ...prompt.tags[0], count: 0 }]);
  });

  it("gives true for an id that no prompt has", async () => {
    await expect(t.data.deletePrompt("0190a1b2-0000-7000-8000-000000000099")).resolves.toBe(true);
  });

  it("keeps the links of a prompt whose deletion is refused", async () => {
    const prompt = await createTaggedPrompt(t.data, [{ name: "甲", color: "#10B981" }]);
    await t.harness.changeSchema(
      "CREATE TRIGGER keep_prompts BEFORE DELETE ON prompts BEGIN SELECT RAISE(ABORT, 'prompt is kept'); END",
    );

    const reason = await t.data.deletePrompt(prompt.id).catch((failure: unknown) => failure);

    expect(reason).toMatch(/prompt is kept$/);
    await expect(t.data.getPromptById(prompt.id)).resolves.toEqual(prompt);
  });
});

describe("restorePrompt", () => {
  const everything = async () => ({
    prompts: await t.harness.select("SELECT * FROM prompts ORDER BY id"),
    links: await t.harness.select("SELECT * FROM prompt_tags ORDER BY prompt_id, tag_id"),
    tags: await t.harness.select("SELECT * FROM tags ORDER BY id"),
  });

  it("stores a deleted prompt again with its id, times, favourite and tags, in one write", async () => {
    await createTaggedPrompt(t.data, [{ name: "乙", color: "#3B82F6" }]);
    const prompt = await createTaggedPrompt(t.data, [
      { name: "甲", color: "#10B981" },
      { name: "乙", color: "#3B82F6" },
    ]);
    await t.data.toggleFavorite(prompt.id);
    await t.harness.execute("UPDATE prompts SET created_at = $1, last_used_at = $2 WHERE id = $3", [
      "2024-01-01T00:00:00.000Z",
      "2024-02-03 04:05:06",
      prompt.id,
    ]);
    const stored = (await t.data.getPromptById(prompt.id))!;
    const before = await everything();
    await t.data.deletePrompt(prompt.id);
    const from = t.harness.calls.length;

    await expect(t.data.restorePrompt(stored)).resolves.toEqual(stored);

    expect(await everything()).toEqual(before);
    // Apart from the connection manager's health checks ("SELECT 1").
    const writes = t.harness.calls
      .slice(from)
      .filter(
        (call) =>
          call.cmd === "sql.batch" || /^(INSERT|UPDATE|DELETE)/.test(String(call.args.query)),
      );
    expect(writes.map((call) => call.cmd)).toEqual(["sql.batch"]);
  });

  it("leaves out a tag deleted since, and writes nothing when the id is taken", async () => {
    const prompt = await createTaggedPrompt(t.data, [
      { name: "甲", color: "#10B981" },
      { name: "乙", color: "#3B82F6" },
    ]);
    await t.data.deletePrompt(prompt.id);
    await t.data.deleteTag(prompt.tags[0]!.id);

    const restored = await t.data.restorePrompt(prompt);
    expect(restored.tags).toEqual([prompt.tags[1]]);

    const before = await everything();
    await expect(t.data.restorePrompt(prompt)).rejects.toMatch(/UNIQUE|PRIMARY/);
    expect(await everything()).toEqual(before);
  });
});

describe("toggleFavorite", () => {
  it("flips the stored flag each time", async () => {
    const { id } = await createTaggedPrompt(t.data, []);

    await expect(t.data.toggleFavorite(id)).resolves.toBe(true);
    expect((await promptRow(id))?.is_favorite).toBe(1);
    await expect(t.data.toggleFavorite(id)).resolves.toBe(false);
    expect((await promptRow(id))?.is_favorite).toBe(0);
  });

  it("writes nothing for an id that no prompt has", async () => {
    const id = "0190a1b2-0000-7000-8000-000000000099";

    await expect(t.data.toggleFavorite(id)).resolves.toBe(false);

    expect(storeQueries().some((args) => String(args.query).startsWith("UPDATE"))).toBe(false);
  });
});
