import { describe, expect, it } from "vitest";
import {
  parsePrompt,
  parseTemplate,
  renderPrompt,
  renderTemplate,
  type Field,
  type FieldValues,
} from "./template";

// 2026-12-15 14:05 local time.
const builtins = {
  clipboard: "剪贴板里的字",
  clipboardCut: false,
  now: new Date(2026, 11, 15, 14, 5, 9),
};

const field = (name: string, more: Partial<Field> = {}): Field => ({
  name,
  initial: "",
  options: [],
  multiline: false,
  ...more,
});

// The cases' values are written as objects; a map is given as it is.
function rendered(text: string, values: Record<string, string> | FieldValues = {}) {
  const given = values instanceof Map ? values : new Map(Object.entries(values));
  return renderTemplate(text, parseTemplate(text), given, builtins);
}

describe("parseTemplate and renderTemplate", () => {
  it.each<[string, string, Record<string, string>, Field[], string]>([
    ["plain text", "Hello, world", {}, [], "Hello, world"],
    ["a blank", "Dear {{name}},", { name: "Ann" }, [field("name")], "Dear Ann,"],
    ["a blank left empty", "[{{name}}]", {}, [field("name")], "[]"],
    ["the name is trimmed", "{{ 名称 }}", { 名称: "x" }, [field("名称")], "x"],
    [
      "a default, filled when no value is given",
      "{{语言:Python}} code",
      {},
      [field("语言", { initial: "Python" })],
      "Python code",
    ],
    [
      "a default keeps later colons and bars",
      "{{site:https://a.b|c}}",
      {},
      [field("site", { initial: "https://a.b|c" })],
      "https://a.b|c",
    ],
    [
      "a multi-line default",
      "{{正文:第一行\n第二行}}",
      {},
      [field("正文", { initial: "第一行\n第二行", multiline: true })],
      "第一行\n第二行",
    ],
    [
      "options: the first is preselected",
      "{{风格|简洁|详细}}",
      {},
      [field("风格", { initial: "简洁", options: ["简洁", "详细"] })],
      "简洁",
    ],
    [
      "options: the value chosen",
      "{{风格| 简洁 | 详细 |}}",
      { 风格: "详细" },
      [field("风格", { initial: "简洁", options: ["简洁", "详细"] })],
      "详细",
    ],
    ["options all empty: a free blank", "{{a|}}", { a: "v" }, [field("a")], "v"],
    [
      "a repeated name is one field, filled everywhere, its first default kept",
      "{{x:1}}+{{y}}+{{x:2}}",
      { y: "Y" },
      [field("x", { initial: "1" }), field("y")],
      "1+Y+1",
    ],
    [
      "fields in order of first appearance",
      "{{c}}{{a}}{{c}}{{b}}",
      { a: "A", b: "B", c: "C" },
      [field("c"), field("a"), field("b")],
      "CACB",
    ],
    [
      "Chinese and emoji names",
      "{{语言}} {{🚀 火箭}}",
      { 语言: "中", "🚀 火箭": "🎉" },
      [field("语言"), field("🚀 火箭")],
      "中 🎉",
    ],
    ["an escape writes the braces", "\\{{x}} {{y}}", { y: "Y" }, [field("y")], "{{x}} Y"],
    ["unclosed braces stay text", "{{x}} {{abc", { x: "X" }, [field("x")], "X {{abc"],
    ["a lone closing stays text", "{{x}} }} {", { x: "X" }, [field("x")], "X }} {"],
    [
      "an empty name stays text",
      "{{}} {{ }} {{:d}} {{|a}} {{x}}",
      { x: "X" },
      [field("x")],
      "{{}} {{ }} {{:d}} {{|a}} X",
    ],
    ["a name across lines stays text", "{{a\nb}} {{x}}", { x: "X" }, [field("x")], "{{a\nb}} X"],
    [
      "nested braces: the inner blank is one, the outer braces text",
      "{{a{{b}}}} {{{c}}}",
      { b: "B", c: "C" },
      [field("b"), field("c")],
      "{{aB}} {C}",
    ],
    [
      "built-ins in both languages, filled without asking",
      "{{剪贴板}}|{{clipboard}}|{{日期}}|{{date}}|{{时间}}|{{time}}|{{光标}}{{cursor}}|{{ Date }}",
      {},
      [],
      "剪贴板里的字|剪贴板里的字|2026-12-15|2026-12-15|14:05|14:05||2026-12-15",
    ],
    [
      "a built-in name with a default or options is an ordinary blank",
      "{{date:明天}} {{time|早|晚}}",
      {},
      [field("date", { initial: "明天" }), field("time", { initial: "早", options: ["早", "晚"] })],
      "明天 早",
    ],
  ])("%s", (_, text, values, fields, output) => {
    expect(parseTemplate(text).fields).toEqual(fields);
    expect(rendered(text, values)).toBe(output);
  });

  it.each([
    ["escapes", "a \\{{b}} c"],
    ["unclosed and empty braces", "{{ {{ }} {{}} a }}"],
    ["nested lists", "m = {{1, 2}, {3, 4}}"],
  ])("a text without blanks or built-ins comes back as written: %s", (_, text) => {
    expect(parseTemplate(text).fields).toEqual([]);
    expect(rendered(text)).toBe(text);
  });

  it("an empty clipboard gives nothing", () => {
    const text = "[{{剪贴板}}]";
    expect(
      renderTemplate(text, parseTemplate(text), new Map(), { ...builtins, clipboard: null }),
    ).toBe("[]");
  });

  // A scan that looks for the closing braces from every opening one takes minutes on these, far
  // beyond the test's time limit.
  it("parses and fills a 100 KB body, and one of openings only", () => {
    const unit = "把{{语言}}代码重构为{{风格|简洁|详细}}，{{ {{{ }} \\{{x}} 🚀 ";
    const body = unit.repeat(Math.ceil(100_000 / unit.length));
    const openings = "{{".repeat(50_000) + "{{a ".repeat(20_000) + "{{b}}";
    expect(parseTemplate(openings).fields).toEqual([field("b")]);
    const parsed = parseTemplate(body);
    const out = renderTemplate(body, parsed, new Map([["语言", "Go"]]), builtins);
    expect(parsed.fields.map(({ name }) => name)).toEqual(["语言", "风格"]);
    expect(out.startsWith("把Go代码重构为简洁，{{ {{{ }} {{x}} 🚀 把Go")).toBe(true);
  });
});

describe("blanks named after properties every object has", () => {
  it.each(["constructor", "toString", "valueOf", "hasOwnProperty", "__proto__"])("%s", (name) => {
    const text = `[{{${name}}}]`;
    expect(parseTemplate(text).fields).toEqual([field(name)]);
    expect(rendered(text)).toBe("[]");
    expect(rendered(text, new Map([[name, "值"]]))).toBe("[值]");
    expect(rendered(`[{{${name}:默认}}]`)).toBe("[默认]");
    expect(rendered(`[{{${name}|甲|乙}}]`)).toBe("[甲]");
    expect(rendered(`[{{${name}|甲|乙}}]`, new Map([[name, "乙"]]))).toBe("[乙]");
  });
});

describe("parsePrompt and renderPrompt", () => {
  it("asks for the title's blanks first, and fills both with the same values", () => {
    const prompt = { title: "{{语言}} 重构", content: "把{{风格}}的{{语言}}代码：{{剪贴板}}" };
    const parsed = parsePrompt(prompt);
    expect(parsed.fields.map(({ name }) => name)).toEqual(["语言", "风格"]);
    expect([...parsed.builtins]).toEqual(["clipboard"]);
    expect(
      renderPrompt(
        prompt,
        parsed,
        new Map([
          ["语言", "Rust"],
          ["风格", "函数式"],
        ]),
        builtins,
      ),
    ).toEqual({
      title: "Rust 重构",
      content: "把函数式的Rust代码：剪贴板里的字",
    });
  });
});
