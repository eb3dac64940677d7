import { describe, expect, it } from "vitest";
import { useDataLayer } from "./testing/dataLayer";

const t = useDataLayer();

describe("getPaletteEntries", () => {
  it("gives every prompt with its tag names, most recently used first, in one statement", async () => {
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
      content: "line one\nline two",
      tags: expect.arrayContaining(["工作", "Mail"]),
    });
    expect(entries[1]?.tags).toEqual([]);
    expect(t.harness.callsOf("sql.select").length - before).toBe(1);
  });
  it("gives one prompt as stored now, or nothing for one the library lacks", async () => {
    const stored = await t.data.createPrompt({
      title: "{{语言}}",
      content: "body",
      tags: [{ name: "工作", color: "#10B981" }],
    });
    await t.data.updatePrompt(stored.id, { title: "新", content: "edited", tags: [] });

    expect(await t.data.getPaletteEntry(stored.id)).toEqual({
      id: stored.id,
      title: "新",
      content: "edited",
      tags: [],
    });
    expect(await t.data.getPaletteEntry("0190a1b2-0000-7000-8000-000000000099")).toBeUndefined();
  });
});
