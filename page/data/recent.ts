import { PASTE_KEYS, type PasteKey } from "../bridgeContract";
import { log } from "../log";
import { invoke, readText, writeText, type ShellEvent } from "../shell";
import { readBuiltins } from "../template/builtins";
import { parsePrompt, renderPrompt } from "../template/template";
import { withDatabase } from "./db";
import { getPromptById, toPrompts, type PromptRow } from "./prompts";
import type { Prompt, PromptMenuItem } from "./types";

/** The local-storage key of the tray's auto-insert setting; only "false" turns inserting off. */
export const AUTO_INSERT_KEY = "trayAutoInsert";
/** The local-storage key of the keys that paste; anything but these choices counts as "auto". */
export const PASTE_KEY_KEY = "pasteKey";
/** The local-storage key of 粘贴后恢复剪贴板; only "false" turns it off. */
export const RESTORE_CLIPBOARD_KEY = "restoreClipboard";

/** The keys the user chose to paste with. */
export function storedPasteKey(): PasteKey {
  const stored = localStorage.getItem(PASTE_KEY_KEY);
  return PASTE_KEYS.find((key) => key === stored) ?? PASTE_KEYS[0];
}

/** The clipboard's text before the copy, when the user wants it back after the paste. */
async function textToRestore(): Promise<string | null> {
  if (localStorage.getItem(RESTORE_CLIPBOARD_KEY) === "false") {
    return null;
  }
  try {
    return await readText();
  } catch (reason) {
    // Only the restore is lost: the paste goes on.
    log.error("读取剪贴板失败:", reason);
    return null;
  }
}

/**
 * Records a use of the prompt and refreshes the tray. Gives the time of the use as stored, for
 * lists ordered by use to follow at once; null when no row was updated.
 */
export async function markPromptUsed(id: string): Promise<string | null> {
  return withDatabase(
    "Failed to update last_used_at for prompt " + id + ":",
    async (db) => {
      const { rowsAffected } = await db.execute(
        "UPDATE prompts SET last_used_at = CURRENT_TIMESTAMP WHERE id = $1",
        [id],
      );
      log.info("Updated last_used_at for prompt " + id + ", rows affected: " + rowsAffected);
      void syncTrayMenu();
      if (rowsAffected === 0) {
        return null;
      }
      const [row] = await db.select<{ last_used_at: string }>(
        "SELECT last_used_at FROM prompts WHERE id = $1",
        [id],
      );
      return row?.last_used_at ?? null;
    },
    () => null,
  );
}

const RECENT_FIRST =
  "FROM prompts WHERE last_used_at IS NOT NULL ORDER BY last_used_at DESC LIMIT $1";

/** The prompts used most recently, or created most recently when never used, newest first. */
export async function getRecentlyUsedPrompts(limit = 5): Promise<Prompt[]> {
  return withDatabase(
    "Failed to get recently used prompts:",
    async (db) => toPrompts(db, await db.select<PromptRow>(`SELECT * ${RECENT_FIRST}`, [limit])),
    () => [],
  );
}

/** What the tray menu shows of the recent prompts: their ids and titles only. */
async function getRecentMenuItems(limit: number): Promise<PromptMenuItem[]> {
  return withDatabase(
    "Failed to get recently used prompts:",
    (db) => db.select<PromptMenuItem>(`SELECT id, title ${RECENT_FIRST}`, [limit]),
    () => [],
  );
}

/** Sends the recent prompts to the tray menu; reports its own failures and never fails. */
export async function syncTrayMenu(): Promise<void> {
  let items: PromptMenuItem[];
  try {
    items = await getRecentMenuItems(5);
  } catch (reason) {
    log.error("Failed to update tray menu:", reason);
    return;
  }
  try {
    await invoke<null>("update_tray_menu", { items });
    log.info("Tray menu updated with recent prompts:", items);
  } catch (reason) {
    log.error("Failed to invoke update_tray_menu or update the tray menu:", reason);
  }
}

/**
 * Handles "paste-prompt-content": copy the chosen prompt, paste it unless turned off, record the
 * use. A prompt with blanks goes to the palette's window instead, which asks for them, pastes and
 * records the use there; so does every prompt where the desktop takes a copy only from a window
 * of ours that has the focus, which a tray menu never gives. Gives the time of the use as stored, or null when there was none here.
 */
export async function pastePromptFromTray(event: ShellEvent<string>): Promise<string | null> {
  const id = event.payload;
  log.info("准备将提示词直接插入到输入框: " + id);
  try {
    const prompt = await getPromptById(id);
    if (!prompt) {
      log.error("找不到ID为" + id + "的提示词");
      // The menu showed a prompt the store no longer holds: give it the stored list.
      void syncTrayMenu();
      return null;
    }
    const parsed = parsePrompt(prompt);
    if (parsed.fields.length > 0 || (await invoke<boolean>("clipboard_needs_focus"))) {
      await invoke<null>("fill_in_palette", { id });
      return null;
    }
    const rendered = renderPrompt(prompt, parsed, new Map(), await readBuiltins(parsed));
    return await insertPrompt({ id, ...rendered });
  } catch (reason) {
    log.error("粘贴提示词内容时出错:", reason);
    return null;
  }
}

/**
 * Copies the prompt's text as rendered (`renderPrompt`), pastes it into the window in front unless the user turned that off, and
 * records the use; a failed step skips the ones after it. Shared by the tray and the palette,
 * which gives the focus back between the copy and the paste: a Wayland compositor takes a
 * clipboard only from a program that has the focus. The host puts the clipboard's earlier text
 * back once the pasted one has been read, when the user wants that. Gives the time of the use as
 * stored.
 */
export async function insertPrompt(
  prompt: Pick<Prompt, "id" | "title" | "content">,
  afterCopy?: () => Promise<unknown>,
): Promise<string | null> {
  const pasting = localStorage.getItem(AUTO_INSERT_KEY) !== "false";
  const restore = pasting ? await textToRestore() : null;
  await writeText(prompt.content);
  log.info('提示词 "' + prompt.title + '" 已复制到剪贴板');
  await afterCopy?.();
  if (pasting) {
    await invoke<null>("simulate_paste", {
      title: prompt.title,
      text: prompt.content,
      key: storedPasteKey(),
      ...(restore === null ? {} : { restore }),
    });
    log.info("已触发粘贴操作");
  } else {
    log.info("自动插入功能已禁用，仅复制到剪贴板");
  }
  return markPromptUsed(prompt.id);
}
