import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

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
  const count = (command: string) => invoke.mock.calls.filter(([cmd]) => cmd === command).length;
  return { loads: () => count("sql.load"), checks: () => count("sql.execute") };
}

const loaded: Answer = async () => "sqlite:quillory.db";
const healthy: Answer = async () => [0, 0];
const refuse =
  (reason: string): Answer =>
  () =>
    Promise.reject(reason);

let data: typeof import("./db");

beforeEach(async () => {
  vi.useFakeTimers();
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
  });

  it("passes a failed load on and lets the next call load afresh", async () => {
    const bridge = scriptBridge({
      "sql.load": { queue: [refuse("unable to open database file")], otherwise: loaded },
      "sql.execute": { otherwise: healthy },
    });

    await expect(data.initDatabase()).rejects.toBe("unable to open database file");
    // Without a retry of its own.
    expect(bridge.loads()).toBe(1);
    const database = await data.getDatabase();

    expect(database.path).toBe("sqlite:quillory.db");
    expect(bridge.loads()).toBe(2);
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
    // No fourth load, however long the caller waits.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bridge.loads()).toBe(3);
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
    // The failed health check, then the new handle's.
    expect(bridge.checks()).toBe(2);
  });
});

describe("withDatabase", () => {
  it("logs a failed work under its text, then throws its reason or gives the fallback", async () => {
    scriptBridge({ "sql.load": { otherwise: loaded }, "sql.execute": { otherwise: healthy } });
    const { log } = await import("../log");
    const errors = vi.spyOn(log, "error");
    const work = () => Promise.reject("constraint failed");

    await expect(data.withDatabase("保存失败:", work)).rejects.toBe("constraint failed");
    await expect(data.withDatabase("读取失败:", work, () => [])).resolves.toEqual([]);

    expect(errors.mock.calls).toEqual([
      ["保存失败:", "constraint failed"],
      ["读取失败:", "constraint failed"],
    ]);
  });

  it("passes on a database it cannot reach, even with a fallback, and runs no work", async () => {
    scriptBridge({ "sql.load": { otherwise: refuse("disk I/O error") } });
    const work = vi.fn();

    const outcome = data.withDatabase("读取失败:", work, () => []).catch((reason) => reason);
    await vi.advanceTimersByTimeAsync(2000);

    expect(await outcome).toEqual(new Error("数据库连接失败，请重启应用"));
    expect(work).not.toHaveBeenCalled();
  });
});
