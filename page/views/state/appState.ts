import type { Prompt } from "../../data/types";
import type { PromptFilter } from "../list/promptFilter";
import type { PromptOrder } from "../list/promptOrder";
import { initialList, listReducer, type ListAction, type ListState } from "../list/promptList";

/**
 * The one dialog of the main view that is open, with what it works on. The dialogs cover the
 * window, so no second one can be opened from behind them.
 */
export type Dialog =
  /** `prompt`: the record as it was when the user chose to edit; none for a new prompt. */
  | { kind: "editor"; prompt: Prompt | null; saving: boolean }
  | { kind: "deletePrompt"; id: string; deleting: boolean }
  /** `tagsChanged`: a tag the loaded prompts carry was changed; the list is read on closing. */
  | { kind: "tagManager"; tagsChanged: boolean }
  | { kind: "settings" }
  | { kind: "shortcuts" };

/** The store operations whose failure the banner reports. */
export type Failure = "startup" | "save" | "delete" | "favorite" | "reload" | "restore";

export const FAILURE_TEXT: Record<Failure, string> = {
  startup: "无法加载数据，请检查数据库连接或重启应用。",
  save: "保存提示词失败，请重试。",
  delete: "删除提示词失败，请重试。",
  favorite: "操作失败，请重试。",
  reload: "刷新数据失败，请重试。",
  restore: "恢复提示词失败，请重试。",
};

export interface AppState {
  list: ListState;
  /** The number given to the last load started; the list shows the answer of that one only. */
  loads: number;
  filter: PromptFilter;
  order: PromptOrder;
  dialog: Dialog | null;
  /** The banner's text; none hides it. */
  error: string | null;
  /** The prompt deleted last, as it was, while its deletion can be undone. */
  deleted: Prompt | null;
}

export type AppAction =
  | { type: "loadStarted" }
  | Exclude<ListAction, { type: "loadStarted" }>
  | { type: "allPromptsChosen" }
  | { type: "favoritesChosen" }
  | { type: "tagChosen"; tagId: string }
  | { type: "searchChanged"; searchTerm: string }
  | { type: "orderChosen"; order: PromptOrder }
  | { type: "editorOpened"; prompt: Prompt | null }
  | { type: "saveStarted" }
  | { type: "saveSucceeded" }
  | { type: "deleteAsked"; id: string }
  | { type: "deleteStarted" }
  /** `prompt`: the record deleted, kept for undoing the deletion. */
  | { type: "deleteSucceeded"; prompt: Prompt | null }
  /** The deletion of this prompt can no longer be undone: undone, or its time is over. */
  | { type: "undoEnded"; prompt: Prompt }
  | { type: "tagManagerOpened" }
  | { type: "tagsChanged" }
  | { type: "settingsOpened" }
  | { type: "shortcutsOpened" }
  /** The user closed the open dialog without finishing what it was for. */
  | { type: "dialogClosed" }
  /** The operation failed; the banner says so, and the operation's dialog takes it in. */
  | { type: "failed"; failure: Failure }
  | { type: "errorCleared" };

// The start-up load runs from the first drawing: the spinner shows until it answers.
export const initialAppState: AppState = {
  list: { ...initialList, load: 0 },
  loads: 0,
  filter: { filterMode: "all", activeTagId: null, searchTerm: "" },
  order: "modified",
  dialog: null,
  error: null,
  deleted: null,
};

/** The open dialog, when it is of `kind`. */
export function currentDialog<K extends Dialog["kind"]>(
  state: AppState,
  kind: K,
): Extract<Dialog, { kind: K }> | null {
  return state.dialog?.kind === kind ? (state.dialog as Extract<Dialog, { kind: K }>) : null;
}

/** A filter other than the whole library is in force. */
export function isFiltered({ filterMode, activeTagId, searchTerm }: PromptFilter): boolean {
  return filterMode !== "all" || activeTagId !== null || searchTerm.trim() !== "";
}

/**
 * The main view's state. Answers of store calls that end after their dialog was closed change
 * only the list and the banner.
 */
export function appReducer(state: AppState, action: AppAction): AppState {
  const editor = currentDialog(state, "editor");
  const deleting = currentDialog(state, "deletePrompt");
  switch (action.type) {
    case "loadStarted": {
      const load = state.loads + 1;
      return {
        ...state,
        loads: load,
        list: listReducer(state.list, { type: "loadStarted", load }),
      };
    }
    case "loaded":
    case "loadFailed":
    case "changed":
      return { ...state, list: listReducer(state.list, action) };
    case "allPromptsChosen":
      return { ...state, filter: { ...state.filter, filterMode: "all", activeTagId: null } };
    case "favoritesChosen":
      return { ...state, filter: { ...state.filter, filterMode: "favorites", activeTagId: null } };
    case "tagChosen":
      return {
        ...state,
        filter: { ...state.filter, filterMode: "all", activeTagId: action.tagId },
      };
    case "searchChanged":
      return { ...state, filter: { ...state.filter, searchTerm: action.searchTerm } };
    case "orderChosen":
      return { ...state, order: action.order };
    case "editorOpened":
      return { ...state, dialog: { kind: "editor", prompt: action.prompt, saving: false } };
    case "saveStarted":
      return editor ? { ...state, dialog: { ...editor, saving: true }, error: null } : state;
    case "saveSucceeded":
      return editor ? { ...state, dialog: null } : state;
    case "deleteAsked":
      return { ...state, dialog: { kind: "deletePrompt", id: action.id, deleting: false } };
    case "deleteStarted":
      return deleting ? { ...state, dialog: { ...deleting, deleting: true }, error: null } : state;
    case "deleteSucceeded":
      return {
        ...state,
        dialog: deleting ? null : state.dialog,
        deleted: action.prompt ?? state.deleted,
      };
    case "undoEnded":
      return state.deleted === action.prompt ? { ...state, deleted: null } : state;
    case "tagManagerOpened":
      return { ...state, dialog: { kind: "tagManager", tagsChanged: false } };
    case "tagsChanged": {
      const manager = currentDialog(state, "tagManager");
      return manager ? { ...state, dialog: { ...manager, tagsChanged: true } } : state;
    }
    case "settingsOpened":
      return { ...state, dialog: { kind: "settings" } };
    case "shortcutsOpened":
      return { ...state, dialog: { kind: "shortcuts" } };
    case "dialogClosed":
      return { ...state, dialog: null };
    case "failed": {
      let dialog = state.dialog;
      if (action.failure === "save" && editor) {
        // The editor stays open with what was typed, ready for another try.
        dialog = { ...editor, saving: false };
      } else if (action.failure === "delete" && deleting) {
        dialog = null;
      }
      return { ...state, dialog, error: FAILURE_TEXT[action.failure] };
    }
    case "errorCleared":
      return { ...state, error: null };
  }
}
