import { initDatabase } from "../../data/db";
import {
  createPrompt,
  deletePrompt,
  getAllPrompts,
  getNewestPrompts,
  restorePrompt,
  toggleFavorite,
  updatePrompt,
} from "../../data/prompts";
import { pastePromptFromTray, syncTrayMenu } from "../../data/recent";
import type { Prompt, PromptInput } from "../../data/types";
import { log } from "../../log";
import { invoke, listen } from "../../shell";
import { currentDialog, type AppAction, type AppState } from "./appState";
import {
  needsWholeLoad,
  prepend,
  removeById,
  replaceById,
  setFavorite,
  setUsed,
  type ListChange,
} from "../list/promptList";
import type { Dispatch } from "./useStore";

// More than a screenful of cards at any window size: drawn while the rest of the library loads.
const FIRST_SCREEN = 60;

/** Calls `then` after the first frame painted once `drawn` holds. Gives up after a second of frames. */
function whenPainted(drawn: () => boolean, then: () => void, framesLeft = 60) {
  requestAnimationFrame(() => {
    if (drawn()) {
      setTimeout(then);
    } else if (framesLeft > 0) {
      whenPainted(drawn, then, framesLeft - 1);
    }
  });
}

/** Marks, once, that frame for the start-up benchmark (performance.getEntriesByName). */
function markWhenPainted(name: string, drawn: () => boolean) {
  whenPainted(drawn, () => performance.getEntriesByName(name).length || performance.mark(name));
}

/**
 * Tells the host, once, that the window shows its first content: it makes then what it put off
 * so as not to slow the start (the palette's window). A hidden window paints no frame to wait for.
 */
function tellShownOnce(): (drawn: () => boolean) => void {
  let told = false;
  const tell = () => {
    if (!told) {
      told = true;
      invoke<null>("main_painted").catch((reason) =>
        log.warn("App: 无法通知主窗口已显示:", reason),
      );
    }
  };
  return (drawn) => {
    if (document.visibilityState === "hidden") {
      tell();
    } else {
      whenPainted(drawn, tell);
    }
  };
}

const cardsDrawn = () => document.querySelector("[data-prompt-id]") !== null;

export interface AppTasks {
  /** Opens the library, loads the list and subscribes to the host's events; once per page. */
  start: () => Promise<void>;
  save: (input: PromptInput) => Promise<void>;
  confirmDelete: () => Promise<void>;
  toggleFavorite: (id: string) => Promise<void>;
  /** The tag manager changed a tag; the promise ends once the tags are read again. */
  noteTagsChanged: () => Promise<void>;
  closeTagManager: () => void;
  /** After an import or a restore, from the command line or the settings dialog. */
  libraryReplaced: () => void;
  /** Stores the prompt deleted last again, as it was. */
  undoDelete: () => Promise<void>;
  /** The prompt was used (copied or pasted) at `dateUsed`, as the store recorded it. */
  noteUsed: (id: string, dateUsed: string) => void;
}

/**
 * The main view's work with the store: each task calls the data layer and dispatches what came
 * of it. A change that follows an await is applied to the list as it stands then.
 */
export function createAppTasks(
  dispatch: Dispatch<AppAction>,
  getState: () => AppState,
  reloadTags: () => Promise<boolean>,
): AppTasks {
  /** `read` may show a first part of the list before it gives the whole. */
  const loadList = async (read: (showPart: (part: Prompt[]) => void) => Promise<Prompt[]>) => {
    dispatch({ type: "loadStarted" });
    const load = getState().loads;
    try {
      const whole = await read((part) =>
        dispatch({ type: "loaded", load, prompts: part, part: true }),
      );
      dispatch({ type: "loaded", load, prompts: whole });
    } catch (error) {
      dispatch({ type: "loadFailed", load });
      throw error;
    }
  };

  const reload = async () => {
    try {
      await loadList(getAllPrompts);
    } catch (error) {
      log.error("刷新提示词列表失败:", error);
      dispatch({ type: "failed", failure: "reload" });
    }
  };

  /**
   * Applies a change the store has taken. A list that failed to load is no list to change: it is
   * read whole instead.
   */
  const changeList = (change: ListChange) => {
    if (needsWholeLoad(getState().list)) {
      void reload();
    } else {
      dispatch({ type: "changed", change });
    }
  };

  // What the sidebar's tags and counts and the tray's recent list show follows every change of
  // the library: each is read again, in one statement.
  const libraryChanged = () => {
    void reloadTags();
    void syncTrayMenu();
  };

  const noteUsed = (id: string, dateUsed: string) => changeList(setUsed(id, dateUsed));

  const libraryReplaced = () => {
    void reload();
    libraryChanged();
  };

  const start = async () => {
    log.info("App: Initializing database...");
    const shown = tellShownOnce();
    try {
      await loadList(async (showPart) => {
        await initDatabase();
        log.info("App: Database initialized. Loading prompts...");
        // The newest screenful first, so a large library shows at once; then all of it.
        const newest = await getNewestPrompts(FIRST_SCREEN);
        if (newest.length > 0) {
          showPart(newest);
          markWhenPainted("quillory:first-cards", cardsDrawn);
          shown(cardsDrawn);
        }
        return getAllPrompts();
      });
      log.info("App: Prompts loaded.");
      markWhenPainted("quillory:first-cards", cardsDrawn);
      markWhenPainted("quillory:list-loaded", () => true);
      shown(() => true);
      void syncTrayMenu();
      // Kept for the life of the page.
      await listen<string>("paste-prompt-content", async (event) => {
        const dateUsed = await pastePromptFromTray(event);
        if (dateUsed !== null) {
          noteUsed(event.payload, dateUsed);
        }
      });
      // The library was changed outside the window: an import or a restore.
      await listen("library-changed", libraryReplaced);
    } catch (error) {
      log.error("App: 加载数据失败:", error);
      dispatch({ type: "failed", failure: "startup" });
      // The window shows the failure: the palette may still serve.
      shown(() => true);
    }
  };

  // One intent, one write: while a save runs, "保存" is disabled, and a second click that lands
  // before that is drawn finds the save started and does nothing either.
  const save = async (input: PromptInput) => {
    const editor = currentDialog(getState(), "editor");
    if (!editor || editor.saving) {
      return;
    }
    dispatch({ type: "saveStarted" });
    try {
      if (editor.prompt) {
        changeList(replaceById(await updatePrompt(editor.prompt.id, input)));
      } else {
        changeList(prepend(await createPrompt(input)));
      }
      dispatch({ type: "saveSucceeded" });
    } catch (error) {
      log.error("保存提示词失败:", error);
      dispatch({ type: "failed", failure: "save" });
    } finally {
      // Also after a failure: the tags the save created before it failed stay stored.
      libraryChanged();
    }
  };

  const confirmDelete = async () => {
    const asked = currentDialog(getState(), "deletePrompt");
    if (!asked || asked.deleting) {
      return;
    }
    dispatch({ type: "deleteStarted" });
    const prompt = getState().list.prompts.find(({ id }) => id === asked.id) ?? null;
    try {
      await deletePrompt(asked.id);
      changeList(removeById(asked.id));
      libraryChanged();
      dispatch({ type: "deleteSucceeded", prompt });
    } catch (error) {
      log.error("删除提示词失败:", error);
      dispatch({ type: "failed", failure: "delete" });
    }
  };

  // One undo for one deletion: the notice goes at once, so a second press finds nothing.
  const undoDelete = async () => {
    const { deleted } = getState();
    if (!deleted) {
      return;
    }
    dispatch({ type: "undoEnded", prompt: deleted });
    dispatch({ type: "errorCleared" });
    try {
      changeList(prepend(await restorePrompt(deleted)));
      libraryChanged();
    } catch (error) {
      log.error("恢复提示词失败:", error);
      dispatch({ type: "failed", failure: "restore" });
    }
  };

  const toggleFavoriteOf = async (id: string) => {
    dispatch({ type: "errorCleared" });
    try {
      changeList(setFavorite(id, await toggleFavorite(id)));
    } catch (error) {
      log.error("切换收藏状态失败:", error);
      dispatch({ type: "failed", failure: "favorite" });
    }
  };

  const noteTagsChanged = async () => {
    if (currentDialog(getState(), "tagManager")) {
      dispatch({ type: "tagsChanged" });
    } else {
      // A change that completed after the manager closed.
      void reload();
    }
    await reloadTags();
  };

  const closeTagManager = () => {
    const manager = currentDialog(getState(), "tagManager");
    dispatch({ type: "dialogClosed" });
    if (manager?.tagsChanged) {
      void reload();
    }
  };

  return {
    start,
    save,
    confirmDelete,
    toggleFavorite: toggleFavoriteOf,
    noteTagsChanged,
    closeTagManager,
    libraryReplaced,
    undoDelete,
    noteUsed,
  };
}
