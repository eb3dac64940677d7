import { log } from "../log";
import { readText } from "../shell";
import type { BuiltinValues, PromptTemplate } from "./template";

/**
 * The most characters of the clipboard's text a form takes. The form's preview is laid out
 * anew at every keystroke: a clipboard of millions of characters held the page for many
 * seconds, where this many, a long document, is laid out in a moment.
 */
export const FORM_CLIPBOARD_LIMIT = 100_000;

/**
 * What the built-ins stand for at the moment the prompt is chosen. The clipboard is read only for
 * a prompt that uses it, before the copy replaces it; when it cannot be read it gives nothing.
 */
export async function readBuiltins(parsed: PromptTemplate): Promise<BuiltinValues> {
  let clipboard: string | null = null;
  if (parsed.builtins.has("clipboard")) {
    try {
      clipboard = await readText();
    } catch (reason) {
      log.error("读取剪贴板失败:", reason);
    }
  }
  return { clipboard, clipboardCut: false, now: new Date() };
}

/**
 * The built-ins as a form shows them and fills them in: a clipboard longer than
 * `FORM_CLIPBOARD_LIMIT` characters gives its first ones, and is marked as cut.
 */
export function forForm(builtins: BuiltinValues): BuiltinValues {
  const { clipboard } = builtins;
  if (clipboard === null || clipboard.length <= FORM_CLIPBOARD_LIMIT) {
    return builtins;
  }
  // Counted by characters, so that the cut never parts an emoji's two halves.
  let end = 0;
  for (let taken = 0; taken < FORM_CLIPBOARD_LIMIT && end < clipboard.length; taken += 1) {
    end += clipboard.codePointAt(end)! > 0xffff ? 2 : 1;
  }
  if (end >= clipboard.length) {
    return builtins;
  }
  return { ...builtins, clipboard: clipboard.slice(0, end), clipboardCut: true };
}
