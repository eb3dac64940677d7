import rule from "../../src/bridge/shortcut_rule.json";

/** What a key press is as a key combination in the host's notation ("<Control><Alt>space"). */
export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

// By the key's place, not the character it typed: Shift+1 is still "1".
function keyName(code: string): string | null {
  if (/^Key[A-Z]$/.test(code)) {
    return code.slice(3).toLowerCase();
  }
  if (/^Digit\d$/.test(code)) {
    return code.slice(5);
  }
  if (/^F\d{1,2}$/.test(code)) {
    return code;
  }
  return code === "Space" ? "space" : null;
}

/**
 * The combination pressed, or null while it is no complete one: a letter, digit, space or
 * function key with the modifiers held. Whether it may be used is `unusableShortcut`'s answer.
 */
export function acceleratorOf(press: KeyPress): string | null {
  const key = keyName(press.code);
  if (key === null) {
    return null;
  }
  return (
    (press.ctrlKey ? "<Control>" : "") +
    (press.altKey ? "<Alt>" : "") +
    (press.metaKey ? "<Super>" : "") +
    (press.shiftKey ? "<Shift>" : "") +
    key
  );
}

// The host refuses by the same rule (src/app/palette.cpp), generated from the same file.
const CONTROL = new Set(rule.control.map((name) => name.toLowerCase()));
const OTHER_MODIFIERS = new Set(rule.otherModifiers.map((name) => name.toLowerCase()));
const FUNCTION_KEY = new RegExp(`^[Ff]\\d{1,${rule.functionKeyMaxDigits}}$`);

/**
 * Why the host would refuse the combination, in its words, or null when it would take it: it
 * needs a key after its modifiers; a key taken from every program needs Ctrl, Alt or Super (or is
 * a function key), and Ctrl with one of the editing letters alone would take those from every
 * program the user types in.
 */
export function unusableShortcut(accelerator: string): string | null {
  const names: string[] = [];
  let key = accelerator;
  while (key.startsWith("<")) {
    const end = key.indexOf(">");
    if (end === -1) {
      return rule.refusals.notAShortcut;
    }
    names.push(key.slice(1, end).toLowerCase());
    key = key.slice(end + 1);
  }
  if (key === "") {
    return rule.refusals.notAShortcut;
  }
  const control = names.some((name) => CONTROL.has(name));
  const other = names.some((name) => OTHER_MODIFIERS.has(name));
  if (!control && !other && !FUNCTION_KEY.test(key)) {
    return rule.refusals.needsModifier;
  }
  if (control && !other && key.length === 1 && rule.editingLetters.includes(key.toLowerCase())) {
    return rule.refusals.editingKey.replace("{key}", key.toUpperCase());
  }
  return null;
}

const LABELS: Record<string, string> = {
  Control: "Ctrl",
  Primary: "Ctrl",
  Alt: "Alt",
  Shift: "Shift",
  Super: "Super",
};

/** The combination as people write it: "Ctrl+Alt+Space". */
export function acceleratorLabel(accelerator: string): string {
  const modifiers = [...accelerator.matchAll(/<([^>]+)>/g)].map(
    ([, name]) => LABELS[name!] ?? name!,
  );
  const key = accelerator.replace(/<[^>]+>/g, "");
  const shown = key.length === 1 ? key.toUpperCase() : key.charAt(0).toUpperCase() + key.slice(1);
  return [...modifiers, shown].join("+");
}
