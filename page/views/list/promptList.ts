import type { Prompt } from "../../data/types";

/** One change of the list after a store call succeeded: replace, prepend, remove or flag. */
export type ListChange = (list: Prompt[]) => Prompt[];

export const replaceById =
  (updated: Prompt): ListChange =>
  (list) =>
    list.map((prompt) => (prompt.id === updated.id ? updated : prompt));

// A replayed creation may meet a list that was loaded after it and already holds it.
export const prepend =
  (created: Prompt): ListChange =>
  (list) => [created, ...list.filter((prompt) => prompt.id !== created.id)];

export const removeById =
  (id: string): ListChange =>
  (list) =>
    list.filter((prompt) => prompt.id !== id);

export const setFavorite =
  (id: string, isFavorite: boolean): ListChange =>
  (list) =>
    list.map((prompt) => (prompt.id === id ? { ...prompt, isFavorite } : prompt));

export const setUsed =
  (id: string, dateUsed: string): ListChange =>
  (list) =>
    list.map((prompt) => (prompt.id === id ? { ...prompt, dateUsed } : prompt));

export interface ListState {
  prompts: Prompt[];
  /** The load whose answer is shown when it comes; none while no load runs. */
  load: number | null;
  /**
   * Changes made while that load runs. It may have read the store before they reached it, so
   * they are applied again to its answer.
   */
  changes: ListChange[];
  /** A list, or its first part, has been drawn: later loads run behind it without a spinner. */
  shown: boolean;
  /**
   * The list holds every stored prompt. Not so before the first load ends, nor after a load
   * failed: a change is then not applied to it, and the caller loads the list again instead.
   */
  whole: boolean;
}

export type ListAction =
  | { type: "loadStarted"; load: number }
  /** `part`: the head of the list, shown while the rest is read. */
  | { type: "loaded"; load: number; prompts: Prompt[]; part?: boolean }
  | { type: "loadFailed"; load: number }
  | { type: "changed"; change: ListChange };

export const initialList: ListState = {
  prompts: [],
  load: null,
  changes: [],
  shown: false,
  whole: false,
};

/** A load is under way. */
export const isLoadRunning = (state: ListState) => state.load !== null;

/** A change succeeded in the store, but the list on screen cannot take it: read it whole. */
export const needsWholeLoad = (state: ListState) => !state.whole && state.load === null;

/**
 * The list's one rule for loads: the newest load started wins. An answer of an older load is
 * dropped, and changes made while the newest runs are replayed onto its answer, so that
 * completions in any order lose nothing.
 */
export function listReducer(state: ListState, action: ListAction): ListState {
  switch (action.type) {
    case "loadStarted":
      return { ...state, load: action.load, changes: [] };
    case "loaded": {
      if (action.load !== state.load) {
        return state;
      }
      const prompts = state.changes.reduce((list, change) => change(list), action.prompts);
      return action.part
        ? { ...state, prompts, shown: true }
        : { prompts, load: null, changes: [], shown: true, whole: true };
    }
    case "loadFailed":
      return action.load === state.load
        ? { ...state, load: null, changes: [], whole: false }
        : state;
    case "changed":
      if (state.load !== null) {
        return {
          ...state,
          prompts: action.change(state.prompts),
          changes: [...state.changes, action.change],
        };
      }
      return state.whole ? { ...state, prompts: action.change(state.prompts) } : state;
  }
}
