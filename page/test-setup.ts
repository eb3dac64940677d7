import { cleanup } from "@testing-library/preact";
import { afterEach, beforeAll } from "vitest";
import { loadReadings } from "./search/search";

// The page loads the pinyin readings once it has painted; tests search with them from the start.
beforeAll(() => loadReadings());

// Each test starts from an empty document.
afterEach(cleanup);

// happy-dom lays nothing out, so a windowed list would find no room to draw in. Elements report
// the size of happy-dom's window instead; tests that need other sizes define their own.
for (const [name, size] of [
  ["clientWidth", 1024],
  ["clientHeight", 768],
] as const) {
  Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: () => size });
}
