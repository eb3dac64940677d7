import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { spyOnConsole, type ConsoleSpies } from "./testing/dataLayer";

type Answer = () => Promise<unknown>;

/**
 * A bridge that answers each store call from a script: one queued answer per call of that
 * command, or the command's standing answer once the queue is empty.
 */
function scriptBridge(script: Record<string, { queue?: Answer[]; otherwise: Answer }>) {
  const invoke = vi.fn(async (cmd: string) => {
    const entry = script[cmd];
    if (!entry) {
      throw `unscripted command ${cmd}`;
    }
    return (entry.queue?.shift() ?? entry.otherwise)();
  });
  window.__QUILLORY__ = { invoke, listen: vi.fn(), emit: vi.fn() };
  return { loads: () => invoke.mock.calls.filter(([cmd]) => cmd === "sql.load").length };
}

const loaded: Answer = async () => "sqlite:quillory.db";
const healthy: Answer = async () => [0, 0];
const refuse =
  (reason: string): Answer =>
  () =>
    Promise.reject(reason);

let spies: ConsoleSpies;
let data: typeof import("./db");

/** Every console line in the order written, with its level. */
function consoleLines() {
  return (["log", "warn", "error"] as const)
    .flatMap((level) =>
      spies[level].mock.calls.map((args, i) => ({
        order: spies[level].mock.invocationCallOrder[i]!,
        line: [level, ...args],
      })),
    )
    .sort((a, b) => a.order - b.order)
    .map(({ line }) => line);
}

beforeEach(async () => {
  vi.useFakeTimers();
  spies = spyOnConsole();
  vi.resetModules();
  data = await import("./db");
});

afterEach(() => {
  delete window.__QUILLORY__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("initDatabase", () => {
  it("shares one load among concurrent callers and makes none once loaded", async () => {
    const bridge = scriptBridge({ "sql.load": { otherwise: loaded } });

    const [first, second] = await Promise.all([data.initDatabase(), data.initDatabase()]);
    const later = await data.initDatabase();

    expect(bridge.loads()).toBe(1);
    expect(second).toBe(first);
    expect(later).toBe(first);
    expect(first.path).toBe("sqlite:quillory.db");
    expect(consoleLines()).toEqual([
      ["log", "Attempting to load database..."],
      ["log", "Database loaded successfully."],
    ]);
  });

  it("passes a failed load on and lets the next call load afresh", async () => {
    const bridge = scriptBridge({
      "sql.load": { queue: [refuse("unable to open database file")], otherwise: loaded },
      "sql.execute": { otherwise: healthy },
    });

    await expect(data.initDatabase()).rejects.toBe("unable to open database file");
    const database = await data.getDatabase();

    expect(database.path).toBe("sqlite:quillory.db");
    expect(bridge.loads()).toBe(2);
    expect(spies.error.mock.calls).toEqual([["数据库初始化失败:", "unable to open database file"]]);
    expect(spies.warn).not.toHaveBeenCalled();
  });
});

describe("getDatabase", () => {
  it("fails after three failed loads and two waits of one second", async () => {
    const bridge = scriptBridge({ "sql.load": { otherwise: refuse("disk I/O error") } });
    let outcome: unknown = "pending";
    void data.getDatabase().then(
      () => (outcome = "resolved"),
      (reason: unknown) => (outcome = reason),
    );

    await vi.advanceTimersByTimeAsync(999);
    expect(bridge.loads()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.loads()).toBe(2);
    await vi.advanceTimersByTimeAsync(999);
    expect(outcome).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);

    expect(bridge.loads()).toBe(3);
    expect(outcome).toEqual(new Error("数据库连接失败，请重启应用"));
    const failedLoad = [
      ["log", "Attempting to load database..."],
      ["error", "数据库初始化失败:", "disk I/O error"],
    ];
    expect(consoleLines()).toEqual([
      ...failedLoad,
      ["warn", "数据库初始化失败，剩余重试次数: 2"],
      ...failedLoad,
      ["warn", "数据库初始化失败，剩余重试次数: 1"],
      ...failedLoad,
      ["error", "数据库初始化重试失败:", "disk I/O error"],
    ]);
  });

  it("reloads after a failed health check and gives the new handle a second later", async () => {
    const bridge = scriptBridge({
      "sql.load": { otherwise: loaded },
      "sql.execute": { queue: [refuse("database is locked")], otherwise: healthy },
    });
    const first = await data.initDatabase();

    const getting = data.getDatabase();
    await vi.advanceTimersByTimeAsync(0);
    // During the wait the old settled load is still shared.
    await expect(data.initDatabase()).resolves.toBe(first);
    expect(bridge.loads()).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    const second = await getting;

    expect(bridge.loads()).toBe(2);
    expect(second).not.toBe(first);
    await expect(data.initDatabase()).resolves.toBe(second);
    expect(spies.warn.mock.calls).toEqual([
      ["数据库连接不可用，尝试重新初始化...", "database is locked"],
      ["数据库初始化失败，剩余重试次数: 2"],
    ]);
    expect(spies.error).not.toHaveBeenCalled();
  });
});
