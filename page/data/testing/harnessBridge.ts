/// <reference types="node" />
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import type { ShellEvent } from "../../shell";

export const HARNESS = resolve(import.meta.dirname, "../../../build/quillory-harness");

const DB = "sqlite:quillory.db";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (event: ShellEvent<unknown>) => void;

interface Answer {
  id: number;
  ok?: unknown;
  err?: string;
}

/**
 * A page bridge whose store calls go to a real store harness on a fresh data directory, and
 * whose host commands (tray, paste, clipboard) are answered by the test.
 */
export interface HarnessBridge {
  /** Every call the page made, in order. */
  readonly calls: Call[];
  /** Answers the page's calls that are not store calls; null unless a test says otherwise. */
  host: (call: Call) => Promise<unknown>;
  /** Runs before a page's store call is forwarded, so a test can act in between. */
  beforeStore: (call: Call) => Promise<void>;
  /** Runs a statement past the page, as another caller of the store would. */
  execute(query: string, values?: unknown[]): Promise<[number, number]>;
  select<T>(query: string, values?: unknown[]): Promise<T[]>;
  /** Changes the schema as another program on the file would; the store refuses it to pages. */
  changeSchema(query: string): Promise<void>;
  /** Delivers an event to the page's listeners, as the host's event bus would. */
  emit(event: string, payload: unknown): void;
  /** The host calls of one command, in order. */
  callsOf(cmd: string): Call[];
  stop(): Promise<void>;
}

export async function startHarness(): Promise<HarnessBridge> {
  if (!existsSync(HARNESS)) {
    throw new Error(
      `The store harness ${HARNESS} is missing: build it with "bash scripts/build" first.`,
    );
  }
  const dataDir = mkdtempSync(join(tmpdir(), "quillory-data-"));
  const child = spawn(HARNESS, ["--data-dir", dataDir], { stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  const waiting = new Map<
    number,
    { resolve: (ok: unknown) => void; reject: (err: string) => void }
  >();
  let nextId = 1;

  createInterface({ input: child.stdout }).on("line", (line) => {
    const answer = JSON.parse(line) as Answer;
    const waiter = waiting.get(answer.id);
    waiting.delete(answer.id);
    if (answer.err !== undefined) {
      waiter?.reject(answer.err);
    } else {
      waiter?.resolve(answer.ok);
    }
  });
  child.once("exit", (code) => {
    for (const waiter of waiting.values()) {
      waiter.reject(`store harness exited with ${code}`);
    }
    waiting.clear();
  });

  function request<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
    const id = nextId++;
    return new Promise<T>((resolve, reject) => {
      waiting.set(id, { resolve: (ok) => resolve(ok as T), reject });
      child.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
    });
  }

  const listeners = new Map<string, Set<Handler>>();
  const bridge: HarnessBridge = {
    calls: [],
    host: async () => null,
    beforeStore: async () => {},
    execute: (query, values = []) => request("sql.execute", { db: DB, query, values }),
    select: (query, values = []) => request("sql.select", { db: DB, query, values }),
    changeSchema: (query) => request("harness.change_schema", { query }),
    emit(event, payload) {
      listeners.get(event)?.forEach((handler) => handler({ event, payload }));
    },
    callsOf: (cmd) => bridge.calls.filter((call) => call.cmd === cmd),
    async stop() {
      delete window.__QUILLORY__;
      child.stdin.end();
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };

  window.__QUILLORY__ = {
    async invoke(cmd, args = {}) {
      const call = { cmd, args: args as Record<string, unknown> };
      bridge.calls.push(call);
      if (!cmd.startsWith("sql.")) {
        return bridge.host(call);
      }
      await bridge.beforeStore(call);
      return request(cmd, call.args);
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set<Handler>();
      set.add(handler);
      listeners.set(event, set);
      return async () => {
        set.delete(handler);
      };
    },
    async emit(event, payload) {
      bridge.emit(event, payload);
    },
  };

  // The test's own statements need the database loaded (and migrated) before the page loads it.
  await request("sql.load", { db: DB });
  return bridge;
}
