import { describe, expect, it } from "vitest";
import { FORM_CLIPBOARD_LIMIT, forForm } from "./builtins";

const now = new Date(2026, 11, 15);
const limit = FORM_CLIPBOARD_LIMIT;

describe("forForm", () => {
  it.each<[string, string | null, string | null]>([
    ["no clipboard", null, null],
    ["a clipboard of the limit's length, whole", "a".repeat(limit), "a".repeat(limit)],
    ["one character more, cut", "a".repeat(limit) + "b", "a".repeat(limit)],
    // Characters, not UTF-16 units: an emoji counts once and is never cut in two.
    ["emoji up to the limit, whole", "😀".repeat(limit), "😀".repeat(limit)],
    [
      "an emoji at the limit is kept whole",
      "a".repeat(limit - 1) + "😀b",
      "a".repeat(limit - 1) + "😀",
    ],
  ])("%s", (_, clipboard, taken) => {
    const values = forForm({ clipboard, clipboardCut: false, now });
    expect(values.clipboard).toBe(taken);
    expect(values.clipboardCut).toBe(taken !== clipboard);
    expect(values.now).toBe(now);
  });
});
