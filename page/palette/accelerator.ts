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
 * function key, held with Ctrl, Alt or Super unless it is a function key, since a bare letter
 * taken from every program could no longer be typed anywhere.
 */
export function acceleratorOf(press: KeyPress): string | null {
  const key = keyName(press.code);
  if (key === null) {
    return null;
  }
  const held =
    (press.ctrlKey ? "<Control>" : "") +
    (press.altKey ? "<Alt>" : "") +
    (press.metaKey ? "<Super>" : "");
  if (held === "" && !key.startsWith("F")) {
    return null;
  }
  return held + (press.shiftKey ? "<Shift>" : "") + key;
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
