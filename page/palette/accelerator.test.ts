import { describe, expect, it } from "vitest";
import shortcutCases from "../../src/bridge/shortcut_cases.json";
import { acceleratorLabel, acceleratorOf, unusableShortcut, type KeyPress } from "./accelerator";

const press = (code: string, held: Partial<KeyPress> = {}): KeyPress => ({
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...held,
});

describe("acceleratorOf", () => {
  it.each<[string, KeyPress, string | null]>([
    ["Ctrl+Alt+Space", press("Space", { ctrlKey: true, altKey: true }), "<Control><Alt>space"],
    ["a letter by its key", press("KeyP", { metaKey: true, shiftKey: true }), "<Super><Shift>p"],
    [
      "Shift does not change a digit",
      press("Digit1", { ctrlKey: true, shiftKey: true }),
      "<Control><Shift>1",
    ],
    ["a function key alone", press("F9"), "F9"],
    ["a bare letter, for the rule to refuse", press("KeyA"), "a"],
    ["Shift and a letter", press("KeyA", { shiftKey: true }), "<Shift>a"],
    ["a modifier alone is not finished", press("ControlLeft", { ctrlKey: true }), null],
    ["keys without a name here", press("BracketLeft", { ctrlKey: true }), null],
  ])("%s", (_case, given, expected) => {
    expect(acceleratorOf(given)).toBe(expected);
  });
});

// The host runs the same cases (tests/app/palette_test.cpp): the two must refuse alike.
describe("unusableShortcut", () => {
  it.each(shortcutCases.accepted)("%s is accepted", (accelerator) => {
    expect(unusableShortcut(accelerator)).toBeNull();
  });
  it.each(Object.entries(shortcutCases.refused))("%s is refused", (accelerator, why) => {
    expect(unusableShortcut(accelerator)).toBe(why);
  });
});

describe("acceleratorLabel", () => {
  it.each([
    ["<Control><Alt>space", "Ctrl+Alt+Space"],
    ["<Super><Shift>p", "Super+Shift+P"],
    ["<Primary>F5", "Ctrl+F5"],
  ])("%s", (accelerator, label) => {
    expect(acceleratorLabel(accelerator)).toBe(label);
  });
});
