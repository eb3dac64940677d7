/**
 * Prompts with blanks: `{{名称}}`, `{{名称:默认值}}`, `{{名称|选项一|选项二}}`, the built-ins
 * (clipboard, date, time, cursor) and `\{{` for literal braces. Whatever does not parse stays as
 * text. Every way a prompt's text leaves the program renders it here.
 */

/** A blank the user fills in, in order of first appearance. */
export interface Field {
  name: string;
  /** What it holds before the user types: the written default, or the first option. */
  initial: string;
  /** The choices of `{{名称|一|二}}`; empty for a free text. */
  options: string[];
  /** Its default spans lines, so the form gives it a multi-line box. */
  multiline: boolean;
}

export type Builtin = "clipboard" | "date" | "time" | "cursor";

/** A piece of a parsed text; a blank or built-in keeps its text as written, braces included. */
export type Segment =
  | { kind: "text"; text: string }
  | { kind: "field"; name: string; source: string }
  | { kind: "builtin"; builtin: Builtin; source: string };

/** A parsed text: its pieces, the fields it asks for and the built-ins it uses. */
export interface Template {
  segments: Segment[];
  fields: Field[];
  builtins: Set<Builtin>;
}

/**
 * What the blanks hold, by name. A map, not an object: a blank may be named `constructor` or
 * `__proto__`, which an object would answer with what it inherits.
 */
export type FieldValues = ReadonlyMap<string, string>;

/** What the built-ins stand for when the prompt is used. */
export interface BuiltinValues {
  /** The clipboard's text when the prompt was chosen; null when it held none. */
  clipboard: string | null;
  /** `clipboard` is the beginning of a longer text, which a form does not take whole. */
  clipboardCut: boolean;
  now: Date;
}

const BUILTINS = new Map<string, Builtin>([
  ["剪贴板", "clipboard"],
  ["clipboard", "clipboard"],
  ["日期", "date"],
  ["date", "date"],
  ["时间", "time"],
  ["time", "time"],
  ["光标", "cursor"],
  ["cursor", "cursor"],
]);

// One blank's inside, from after "{{" to before "}}": anything without braces. Anything else
// (unclosed, nested, empty name) is left as text.
function parseInside(
  inside: string,
): { name: string; initial: string; options: string[] | null } | null {
  const separator = inside.search(/[:|]/);
  const name = (separator < 0 ? inside : inside.slice(0, separator)).trim();
  if (name === "" || /[\r\n]/.test(name)) {
    return null;
  }
  if (separator < 0) {
    return { name, initial: "", options: null };
  }
  const rest = inside.slice(separator + 1);
  if (inside[separator] === ":") {
    return { name, initial: rest.trim(), options: null };
  }
  const options = rest
    .split("|")
    .map((option) => option.trim())
    .filter((option) => option !== "");
  return { name, initial: options[0] ?? "", options: options.length > 0 ? options : null };
}

/** Parses a text; runs in time linear in its length. */
export function parseTemplate(text: string): Template {
  const segments: Segment[] = [];
  const fields: Field[] = [];
  const builtins = new Set<Builtin>();
  const known = new Set<string>();
  let plain = "";
  let at = 0;
  const flush = () => {
    if (plain !== "") {
      segments.push({ kind: "text", text: plain });
      plain = "";
    }
  };
  while (at < text.length) {
    const open = text.indexOf("{{", at);
    if (open < 0) {
      plain += text.slice(at);
      break;
    }
    if (open > 0 && text[open - 1] === "\\") {
      // The escape's backslash goes, its braces stay as text.
      plain += text.slice(at, open - 1) + "{{";
      at = open + 2;
      continue;
    }
    plain += text.slice(at, open);
    // The inside ends at the first brace of either kind: only "}}" closes it.
    let end = open + 2;
    while (end < text.length && text[end] !== "{" && text[end] !== "}") {
      end += 1;
    }
    const parsed = text.startsWith("}}", end) ? parseInside(text.slice(open + 2, end)) : null;
    if (!parsed) {
      // One brace on: a later "{{" inside these braces may still be a blank.
      plain += "{";
      at = open + 1;
      continue;
    }
    flush();
    const source = text.slice(open, end + 2);
    const builtin =
      parsed.options === null && !text.slice(open + 2, end).includes(":")
        ? BUILTINS.get(parsed.name.toLowerCase())
        : undefined;
    if (builtin) {
      segments.push({ kind: "builtin", builtin, source });
      builtins.add(builtin);
    } else {
      segments.push({ kind: "field", name: parsed.name, source });
      if (!known.has(parsed.name)) {
        known.add(parsed.name);
        fields.push({
          name: parsed.name,
          initial: parsed.initial,
          options: parsed.options ?? [],
          multiline: parsed.initial.includes("\n"),
        });
      }
    }
    at = end + 2;
  }
  flush();
  return { segments, fields, builtins };
}

/** Whether the text holds a blank or a built-in; one that does not is plain text. */
export const isTemplate = (template: Template) =>
  template.segments.some((segment) => segment.kind !== "text");

const twoDigits = (n: number) => String(n).padStart(2, "0");

function builtinText(builtin: Builtin, values: BuiltinValues): string {
  const { now } = values;
  switch (builtin) {
    case "clipboard":
      return values.clipboard ?? "";
    case "date":
      return `${now.getFullYear()}-${twoDigits(now.getMonth() + 1)}-${twoDigits(now.getDate())}`;
    case "time":
      return `${twoDigits(now.getHours())}:${twoDigits(now.getMinutes())}`;
    case "cursor":
      // The paste cannot place the caret: the mark goes and leaves nothing.
      return "";
  }
}

/**
 * The text as it leaves the program: blanks filled from `values` (their initial text when the
 * user gave none), built-ins from `builtins`. A plain text comes back as it was written, escapes
 * included, so bodies written before blanks existed read as they always did.
 */
export function renderTemplate(
  source: string,
  template: Template,
  values: FieldValues,
  builtins: BuiltinValues,
): string {
  if (!isTemplate(template)) {
    return source;
  }
  const initial = new Map(template.fields.map((field) => [field.name, field.initial]));
  return template.segments
    .map((segment) => {
      switch (segment.kind) {
        case "text":
          return segment.text;
        case "field":
          return values.get(segment.name) ?? initial.get(segment.name) ?? "";
        case "builtin":
          return builtinText(segment.builtin, builtins);
      }
    })
    .join("");
}

/** A prompt's title and body parsed together: the form asks for the blanks of both. */
export interface PromptTemplate {
  title: Template;
  content: Template;
  fields: Field[];
  builtins: Set<Builtin>;
}

export function parsePrompt({
  title,
  content,
}: {
  title: string;
  content: string;
}): PromptTemplate {
  const parsedTitle = parseTemplate(title);
  const parsedContent = parseTemplate(content);
  const names = new Set(parsedTitle.fields.map((field) => field.name));
  return {
    title: parsedTitle,
    content: parsedContent,
    fields: [
      ...parsedTitle.fields,
      ...parsedContent.fields.filter((field) => !names.has(field.name)),
    ],
    builtins: new Set([...parsedTitle.builtins, ...parsedContent.builtins]),
  };
}

/** The prompt's title and text as they leave the program. */
export function renderPrompt(
  prompt: { title: string; content: string },
  parsed: PromptTemplate,
  values: FieldValues,
  builtins: BuiltinValues,
): { title: string; content: string } {
  return {
    title: renderTemplate(prompt.title, parsed.title, values, builtins),
    content: renderTemplate(prompt.content, parsed.content, values, builtins),
  };
}
