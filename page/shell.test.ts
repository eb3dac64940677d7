import { afterEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_UNAVAILABLE, emit, invoke, listen, writeText, type ShellEvent } from "./shell";

type Handler = (event: ShellEvent<unknown>) => void;

/** An in-memory stand-in for the injected bridge: a recorded invoke and a real event bus. */
function installFakeBridge(answer: (cmd: string, args?: object) => Promise<unknown>) {
  const handlers = new Map<string, Set<Handler>>();
  const bridge = {
    invoke: vi.fn(answer),
    listen: vi.fn(async (event: string, handler: Handler) => {
      const set = handlers.get(event) ?? new Set<Handler>();
      set.add(handler);
      handlers.set(event, set);
      return async () => {
        set.delete(handler);
      };
    }),
    emit: vi.fn(async (event: string, payload?: unknown) => {
      handlers.get(event)?.forEach((handler) => handler({ event, payload }));
    }),
  };
  window.__QUILLORY__ = bridge;
  return bridge;
}

afterEach(() => {
  delete window.__QUILLORY__;
});

describe("invoke", () => {
  it("sends the command with its arguments and resolves with the answer", async () => {
    const bridge = installFakeBridge(async () => "Hello, Ada!");

    await expect(invoke<string>("greet", { name: "Ada" })).resolves.toBe("Hello, Ada!");
    expect(bridge.invoke).toHaveBeenCalledWith("greet", { name: "Ada" });
  });

  it("sends an empty argument object when none is given", async () => {
    const bridge = installFakeBridge(async () => null);

    await invoke("check_accessibility_permission");
    expect(bridge.invoke).toHaveBeenCalledWith("check_accessibility_permission", {});
  });

  it.each([
    ["a plain string", "command greet not found", "command greet not found"],
    ["an Error", new Error("missing argument name"), "missing argument name"],
    ["an object", { code: 3 }, '{"code":3}'],
    ["undefined", undefined, "undefined"],
  ])("rejects with a plain string when the bridge rejects with %s", async (_, reason, text) => {
    installFakeBridge(() => Promise.reject(reason));

    await expect(invoke("greet")).rejects.toBe(text);
  });

  it("rejects with a plain string when the bridge throws instead of rejecting", async () => {
    installFakeBridge(() => {
      throw new TypeError("bridge broke");
    });

    await expect(invoke("greet")).rejects.toBe("bridge broke");
  });
});

describe("listen and emit", () => {
  it("delivers typed events until the listener is removed", async () => {
    installFakeBridge(async () => null);
    const received: ShellEvent<string>[] = [];

    const unlisten = await listen<string>("paste-prompt-content", (event) => received.push(event));
    await emit("paste-prompt-content", "0190a1b2-0000-7000-8000-000000000001");
    await unlisten();
    await emit("paste-prompt-content", "ignored");

    expect(received).toEqual([
      { event: "paste-prompt-content", payload: "0190a1b2-0000-7000-8000-000000000001" },
    ]);
  });

  it("turns a failing unlisten into a plain string", async () => {
    const bridge = installFakeBridge(async () => null);
    bridge.listen.mockResolvedValueOnce(() => Promise.reject(new Error("webview is gone")));

    const unlisten = await listen("tags-changed", () => undefined);
    await expect(unlisten()).rejects.toBe("webview is gone");
  });
});

describe("writeText", () => {
  it("asks the clipboard service to write the text", async () => {
    const bridge = installFakeBridge(async () => null);

    await expect(writeText("第一行\n😀")).resolves.toBeUndefined();
    expect(bridge.invoke).toHaveBeenCalledWith("clipboard.write_text", { text: "第一行\n😀" });
  });
});

describe("without the bridge", () => {
  it.each([
    ["invoke", () => invoke("greet", { name: "Ada" })],
    ["listen", () => listen("tags-changed", () => undefined)],
    ["emit", () => emit("tags-changed", { action: "delete", id: "t1" })],
    ["writeText", () => writeText("text")],
  ])("%s rejects with a plain string", async (_, call) => {
    await expect(call()).rejects.toBe(BRIDGE_UNAVAILABLE);
  });
});
