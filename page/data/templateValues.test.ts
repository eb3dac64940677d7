import { describe, expect, it } from "vitest";
import { useDataLayer } from "./testing/dataLayer";

const t = useDataLayer();

describe("template values", () => {
  it("keeps the last values per prompt and name, and drops them with their prompt", async () => {
    const { data } = t;
    const first = await data.createPrompt({ title: "t", content: "{{语言}} {{风格}}", tags: [] });
    const second = await data.createPrompt({ title: "t", content: "{{语言}}", tags: [] });
    expect(await data.getTemplateValues(first.id)).toEqual(new Map());

    await data.rememberTemplateValues(
      first.id,
      new Map([
        ["语言", "Go"],
        ["风格", "简洁"],
      ]),
    );
    await data.rememberTemplateValues(second.id, new Map([["语言", "C"]]));
    await data.rememberTemplateValues(first.id, new Map([["语言", "Rust 🚀"]]));

    expect(await data.getTemplateValues(first.id)).toEqual(
      new Map([
        ["语言", "Rust 🚀"],
        ["风格", "简洁"],
      ]),
    );
    expect(await data.getTemplateValues(second.id)).toEqual(new Map([["语言", "C"]]));
    await data.deletePrompt(first.id);
    expect(
      await t.harness.select("SELECT prompt_id FROM template_values ORDER BY prompt_id"),
    ).toEqual([{ prompt_id: second.id }]);
  });

  it("keeps values by names every object has as a property, and knows no others", async () => {
    const names = ["constructor", "toString", "valueOf", "hasOwnProperty", "__proto__"];
    const { data } = t;
    const prompt = await data.createPrompt({ title: "t", content: "c", tags: [] });
    expect((await data.getTemplateValues(prompt.id)).get("constructor")).toBeUndefined();
    const values = new Map(names.map((name) => [name, `${name} 的值`]));
    await data.rememberTemplateValues(prompt.id, values);
    expect(await data.getTemplateValues(prompt.id)).toEqual(values);
  });

  it("refuses values for a prompt the library does not hold", async () => {
    await expect(
      t.data.rememberTemplateValues("0190a1b2-0000-7000-8000-000000000099", new Map([["a", "b"]])),
    ).rejects.toMatch(/FOREIGN KEY/);
  });
});
