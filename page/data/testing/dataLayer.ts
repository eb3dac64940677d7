import { afterEach, beforeEach, vi, type MockInstance } from "vitest";
import type { TagInput } from "../types";
import { startHarness, type HarnessBridge } from "./harnessBridge";

/** The data layer's modules, imported afresh so the connection manager starts empty. */
export async function freshDataLayer() {
  vi.resetModules();
  const [db, prompts, tags, recent, palette] = await Promise.all([
    import("../db"),
    import("../prompts"),
    import("../tags"),
    import("../recent"),
    import("../palette"),
  ]);
  return { ...db, ...prompts, ...tags, ...recent, ...palette };
}

export type DataLayer = Awaited<ReturnType<typeof freshDataLayer>>;

/** Stores a prompt whose title and content do not matter to the test, with the given tags. */
export function createTaggedPrompt(data: DataLayer, tags: TagInput[]) {
  return data.createPrompt({ title: "t", content: "c", tags });
}

export interface ConsoleSpies {
  log: MockInstance<typeof console.log>;
  warn: MockInstance<typeof console.warn>;
  error: MockInstance<typeof console.error>;
}

/** Silences the console and records what was written to it. */
export function spyOnConsole(): ConsoleSpies {
  return {
    log: vi.spyOn(console, "log").mockImplementation(() => {}),
    warn: vi.spyOn(console, "warn").mockImplementation(() => {}),
    error: vi.spyOn(console, "error").mockImplementation(() => {}),
  };
}

export interface DataLayerTest {
  harness: HarnessBridge;
  data: DataLayer;
  console: ConsoleSpies;
}

/** Gives every test of the file a fresh store harness, a fresh data layer and a quiet console. */
export function useDataLayer(): DataLayerTest {
  const test = {} as DataLayerTest;
  beforeEach(async () => {
    test.console = spyOnConsole();
    test.harness = await startHarness();
    test.data = await freshDataLayer();
  });
  afterEach(async () => {
    await test.harness?.stop();
    localStorage.clear();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  return test;
}
