import { describe, expect, it } from "vitest";
import type { Prompt } from "../../data/types";
import { appReducer, initialAppState, type AppAction, type AppState } from "./appState";

const prompt: Prompt = {
  id: "p",
  title: "t",
  content: "c",
  isFavorite: false,
  dateCreated: "2024-01-01T00:00:00.000Z",
  dateModified: "2024-01-01T00:00:00.000Z",
  tags: [],
};

const run = (...actions: AppAction[]): AppState => actions.reduce(appReducer, initialAppState);

describe("appReducer", () => {
  it.each<[string, AppAction[], AppState["dialog"], string | null]>([
    [
      "a failed save keeps the editor open for another try",
      [
        { type: "editorOpened", prompt },
        { type: "saveStarted" },
        { type: "failed", failure: "save" },
      ],
      { kind: "editor", prompt, saving: false },
      "保存提示词失败，请重试。",
    ],
    [
      "a failed delete closes the confirmation",
      [
        { type: "deleteAsked", id: "p" },
        { type: "deleteStarted" },
        { type: "failed", failure: "delete" },
      ],
      null,
      "删除提示词失败，请重试。",
    ],
    [
      "a save that ends after another dialog opened leaves that dialog",
      [
        { type: "editorOpened", prompt: null },
        { type: "saveStarted" },
        { type: "settingsOpened" },
        { type: "saveSucceeded" },
      ],
      { kind: "settings" },
      null,
    ],
    [
      "a failed save after the editor closed only shows the banner",
      [
        { type: "editorOpened", prompt: null },
        { type: "saveStarted" },
        { type: "tagManagerOpened" },
        { type: "failed", failure: "save" },
      ],
      { kind: "tagManager", tagsChanged: false },
      "保存提示词失败，请重试。",
    ],
    [
      "a tag change is kept for the manager's closing only while it is open",
      [{ type: "tagsChanged" }, { type: "tagManagerOpened" }],
      { kind: "tagManager", tagsChanged: false },
      null,
    ],
    [
      "starting a save clears the banner",
      [
        { type: "failed", failure: "favorite" },
        { type: "editorOpened", prompt: null },
        { type: "saveStarted" },
      ],
      { kind: "editor", prompt: null, saving: true },
      null,
    ],
  ])("%s", (_case, actions, dialog, error) => {
    const state = run(...actions);
    expect(state.dialog).toEqual(dialog);
    expect(state.error).toBe(error);
  });

  it("numbers each load, so that only the newest one's answer is shown", () => {
    const state = run(
      { type: "loadStarted" },
      { type: "loadStarted" },
      { type: "loaded", load: 1, prompts: [prompt] },
    );
    expect(state.list.prompts).toEqual([]);
    expect(
      run({ type: "loadStarted" }, { type: "loaded", load: 1, prompts: [prompt] }).list.prompts,
    ).toEqual([prompt]);
  });
});
