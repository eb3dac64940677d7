import { describe, expect, it } from "vitest";
import type { Prompt } from "../../data/types";
import {
  initialList,
  listReducer,
  needsWholeLoad,
  prepend,
  removeById,
  replaceById,
  setFavorite,
  type ListAction,
  type ListState,
} from "./promptList";

function prompt(id: string, title = `Title ${id}`): Prompt {
  return {
    id,
    title,
    content: "",
    isFavorite: false,
    dateCreated: "2024-01-01T00:00:00.000Z",
    dateModified: "2024-01-01T00:00:00.000Z",
    tags: [],
  };
}

const run = (actions: ListAction[], from: ListState = initialList) =>
  actions.reduce(listReducer, from);
const ids = (state: ListState) => state.prompts.map((shown) => shown.id);

describe("listReducer", () => {
  it("shows the newest load's answer and drops an older one, whatever the order of answers", () => {
    const state = run([
      { type: "loadStarted", load: 1 },
      { type: "loadStarted", load: 2 },
      { type: "loaded", load: 2, prompts: [prompt("new")] },
      { type: "loaded", load: 1, prompts: [prompt("old")] },
    ]);
    expect(ids(state)).toEqual(["new"]);
    expect(state).toMatchObject({ load: null, shown: true, whole: true });
  });

  it("replays onto a load's answer every change made while it ran, the first part included", () => {
    const state = run([
      { type: "loadStarted", load: 1 },
      { type: "loaded", load: 1, prompts: [prompt("a")], part: true },
      { type: "changed", change: prepend(prompt("new")) },
      { type: "changed", change: removeById("b") },
      { type: "changed", change: setFavorite("a", true) },
    ]);
    expect(ids(state)).toEqual(["new", "a"]);
    expect(state).toMatchObject({ load: 1, shown: true, whole: false });

    // Read before the changes reached the store.
    const loaded = listReducer(state, {
      type: "loaded",
      load: 1,
      prompts: [prompt("a"), prompt("b"), prompt("c")],
    });
    expect(ids(loaded)).toEqual(["new", "a", "c"]);
    expect(loaded.prompts[1]!.isFavorite).toBe(true);
    expect(loaded.changes).toEqual([]);

    // A creation the load already saw stays once.
    expect(
      ids(listReducer(loaded, { type: "changed", change: prepend(prompt("c", "v2")) })),
    ).toEqual(["c", "new", "a"]);
  });

  it("applies changes to a whole list in place", () => {
    const state = run([
      { type: "loadStarted", load: 1 },
      { type: "loaded", load: 1, prompts: [prompt("a"), prompt("b")] },
      { type: "changed", change: replaceById(prompt("b", "renamed")) },
    ]);
    expect(state.prompts.map((shown) => shown.title)).toEqual(["Title a", "renamed"]);
    expect(needsWholeLoad(state)).toBe(false);
  });

  it("takes no change onto a list whose load failed, and asks for a whole load", () => {
    const failed = run([
      { type: "loadStarted", load: 1 },
      { type: "loaded", load: 1, prompts: [prompt("a")], part: true },
      { type: "loadFailed", load: 1 },
    ]);
    expect(needsWholeLoad(failed)).toBe(true);
    const changed = listReducer(failed, { type: "changed", change: prepend(prompt("new")) });
    expect(changed).toBe(failed);

    // An older load failing after a newer one started changes nothing.
    const running = run(
      [
        { type: "loadStarted", load: 2 },
        { type: "loadFailed", load: 1 },
      ],
      failed,
    );
    expect(running.load).toBe(2);
    expect(needsWholeLoad(running)).toBe(false);
  });
});
