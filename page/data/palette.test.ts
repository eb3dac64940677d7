import { describe, expect, it } from "vitest";
import { PREVIEW_LENGTH } from "./palette";
import { useDataLayer } from "./testing/dataLayer";

const t = useDataLayer();

describe("getPaletteEntries", () => {
  it("gives every prompt with its tag names and the start of its body, most recently used first, in one statement", async () => {
    const old = await t.data.createPrompt({ title: "旧", content: "old body", tags: [] });
    const used = await t.data.createPrompt({
      title: "Used",
      content: "line one\nline two",
      tags: [
        { name: "工作", color: "#10B981" },
        { name: "Mail", color: "#3B82F6" },
      ],
    });
    const fresh = await t.data.createPrompt({ title: "Fresh", content: "", tags: [] });
    await t.harness.execute("UPDATE prompts SET last_used_at = $1 WHERE id = $2", [
      "2000-01-01 00:00:00",
      old.id,
    ]);
    await t.harness.execute("UPDATE prompts SET last_used_at = $1 WHERE id = $2", [
      "2999-01-01 00:00:00",
      used.id,
    ]);
    const before = t.harness.callsOf("sql.select").length;

    const entries = await t.data.getPaletteEntries();

    expect(entries.map((entry) => entry.id)).toEqual([used.id, fresh.id, old.id]);
    expect(entries[0]).toEqual({
      id: used.id,
      title: "Used",
      tags: expect.arrayContaining(["工作", "Mail"]),
      preview: "line one\nline two",
      updated: used.dateModified,
    });
    expect(entries[1]?.tags).toEqual([]);
    expect(t.harness.callsOf("sql.select").length - before).toBe(1);
  });

  it("keeps only the start of a long body, counted in characters", async () => {
    const body = "周".repeat(PREVIEW_LENGTH) + "after";
    await t.data.createPrompt({ title: "Long", content: body, tags: [] });

    const [entry] = await t.data.getPaletteEntries();

    expect(entry?.preview).toBe("周".repeat(PREVIEW_LENGTH));
  });
});

describe("getPaletteBodies", () => {
  it("gives the whole bodies of the prompts asked for, in one statement", async () => {
    const long = await t.data.createPrompt({ title: "a", content: "x".repeat(5000), tags: [] });
    const other = await t.data.createPrompt({ title: "b", content: "other", tags: [] });
    await t.data.createPrompt({ title: "c", content: "not asked", tags: [] });
    const before = t.harness.callsOf("sql.select").length;

    const bodies = await t.data.getPaletteBodies([
      long.id,
      other.id,
      "0190a1b2-0000-7000-8000-000000000099",
    ]);

    expect(bodies).toEqual(
      new Map([
        [long.id, "x".repeat(5000)],
        [other.id, "other"],
      ]),
    );
    expect(t.harness.callsOf("sql.select").length - before).toBe(1);
    expect(await t.data.getPaletteBodies([])).toEqual(new Map());
  });
});

describe("getPalettePrompt", () => {
  it("gives one prompt as stored now, or nothing for one the library lacks", async () => {
    const stored = await t.data.createPrompt({
      title: "{{语言}}",
      content: "body",
      tags: [{ name: "工作", color: "#10B981" }],
    });
    await t.data.updatePrompt(stored.id, { title: "新", content: "edited", tags: [] });

    expect(await t.data.getPalettePrompt(stored.id)).toEqual({
      id: stored.id,
      title: "新",
      content: "edited",
      tags: [],
    });
    expect(await t.data.getPalettePrompt("0190a1b2-0000-7000-8000-000000000099")).toBeUndefined();
  });
});
