import { describe, expect, it, vi } from "vitest";
import { createTaggedPrompt, useDataLayer } from "./testing/dataLayer";

const t = useDataLayer();

const MISSING_ID = "0190a1b2-0000-7000-8000-000000000099";
const SQLITE_TIME = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;

async function lastUsedAt(id: string) {
  const [row] = await t.harness.select<{ last_used_at: string }>(
    "SELECT last_used_at FROM prompts WHERE id = $1",
    [id],
  );
  return row?.last_used_at;
}

async function setLastUsedAt(id: string, time: string) {
  await t.harness.execute("UPDATE prompts SET last_used_at = $1 WHERE id = $2", [time, id]);
}

/** Seven prompts, used on the first to seventh of January 2024: "7" is the most recent. */
async function sevenUsedPrompts() {
  const prompts = [];
  for (let day = 1; day <= 7; day++) {
    const prompt = await t.data.createPrompt({
      title: String(day),
      content: `content ${day}`,
      tags: day === 7 ? [{ name: "甲", color: "#10B981" }] : [],
    });
    await setLastUsedAt(prompt.id, `2024-01-0${day} 12:00:00`);
    prompts.push(prompt);
  }
  return prompts;
}

function trayUpdates() {
  return t.harness.callsOf("update_tray_menu").map((call) => call.args.items);
}

describe("getRecentlyUsedPrompts", () => {
  it("gives the five most recent, a never-used prompt ranked by its insertion", async () => {
    const used = await sevenUsedPrompts();
    await setLastUsedAt(used[0]!.id, "2999-01-01 00:00:00");
    const fresh = await t.data.createPrompt({ title: "新", content: "c", tags: [] });

    const recent = await t.data.getRecentlyUsedPrompts();

    expect(recent.map((prompt) => prompt.title)).toEqual(["1", "新", "7", "6", "5"]);
    expect(recent[1]).toEqual(fresh);
    expect(recent[2]).toEqual({ ...used[6], dateUsed: "2024-01-07 12:00:00" });
    const query = t.harness
      .callsOf("sql.select")
      .find((call) => String(call.args.query).includes("LIMIT"));
    expect(query?.args.values).toEqual([5]);
  });

  it("gives an empty list when the query fails", async () => {
    await sevenUsedPrompts();
    await t.harness.changeSchema("DROP TABLE prompt_tags");

    await expect(t.data.getRecentlyUsedPrompts()).resolves.toEqual([]);
  });
});

describe("syncTrayMenu", () => {
  it("sends the ids and titles of the five most recent prompts", async () => {
    const used = await sevenUsedPrompts();

    await t.data.syncTrayMenu();

    const items = [6, 5, 4, 3, 2].map((i) => ({ id: used[i]!.id, title: used[i]!.title }));
    expect(trayUpdates()).toEqual([items]);
  });

  it("sends an empty list for an empty store, or when the recent prompts cannot be read", async () => {
    await t.data.syncTrayMenu();
    await sevenUsedPrompts();
    await t.harness.changeSchema("DROP TABLE prompt_tags; DROP TABLE prompts");
    await t.data.syncTrayMenu();

    expect(trayUpdates()).toEqual([[], []]);
  });

  it("reads only the ids and titles it sends", async () => {
    await sevenUsedPrompts();
    const before = t.harness.callsOf("sql.select").length;

    await t.data.syncTrayMenu();

    const reads = t.harness
      .callsOf("sql.select")
      .slice(before)
      .map((call) => String(call.args.query));
    expect(reads).toEqual([expect.stringMatching(/^SELECT id, title FROM prompts /)]);
  });

  it("resolves when the tray refuses the update", async () => {
    t.harness.host = async () => Promise.reject("tray default not found");

    await expect(t.data.syncTrayMenu()).resolves.toBeUndefined();

    expect(trayUpdates()).toEqual([[]]);
  });

  it("sends nothing when no database handle can be had", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    t.harness.beforeStore = async () => Promise.reject("disk I/O error");

    const syncing = t.data.syncTrayMenu();
    await vi.runAllTimersAsync();
    await expect(syncing).resolves.toBeUndefined();

    expect(trayUpdates()).toEqual([]);
  });
});

describe("markPromptUsed", () => {
  it("records the use and refreshes the tray with the prompt on top", async () => {
    const used = await sevenUsedPrompts();

    const dateUsed = await t.data.markPromptUsed(used[0]!.id);

    expect(dateUsed).toMatch(SQLITE_TIME);
    expect(await lastUsedAt(used[0]!.id)).toBe(dateUsed);
    expect(await lastUsedAt(used[0]!.id)).not.toBe("2024-01-01 12:00:00");
    await vi.waitFor(() => expect(trayUpdates()).toHaveLength(1));
    expect(trayUpdates()[0]).toEqual(
      [0, 6, 5, 4, 3].map((i) => ({ id: used[i]!.id, title: used[i]!.title })),
    );
  });

  it("gives no time for an id that no prompt has and still refreshes the tray", async () => {
    await expect(t.data.markPromptUsed(MISSING_ID)).resolves.toBeNull();

    await vi.waitFor(() => expect(trayUpdates()).toEqual([[]]));
  });

  it("gives no time for a failed update and leaves the use and the tray alone", async () => {
    const { id } = await createTaggedPrompt(t.data, []);
    await setLastUsedAt(id, "2024-01-01 12:00:00");
    await t.harness.changeSchema(
      "CREATE TRIGGER keep_use BEFORE UPDATE OF last_used_at ON prompts BEGIN SELECT RAISE(ABORT, 'use refused'); END",
    );

    await expect(t.data.markPromptUsed(id)).resolves.toBeNull();

    expect(await lastUsedAt(id)).toBe("2024-01-01 12:00:00");
    // A refresh would have started before the call returned; nothing reached the store since.
    expect(t.harness.calls.at(-1)?.args.query).toMatch(/^UPDATE prompts SET last_used_at/);
  });
});

describe("insertPrompt", () => {
  it("runs the step it is given between the copy and the paste", async () => {
    const prompt = await t.data.createPrompt({ title: "t", content: "正文", tags: [] });
    await setLastUsedAt(prompt.id, "2024-01-01 12:00:00");
    const seen: string[] = [];
    await t.data.insertPrompt(prompt, async () => {
      seen.push(...t.harness.calls.filter((c) => !c.cmd.startsWith("sql.")).map((c) => c.cmd));
    });
    expect(seen).toEqual(["clipboard.read_text", "clipboard.write_text"]);
    expect(t.harness.callsOf("simulate_paste")).toHaveLength(1);
    expect(await lastUsedAt(prompt.id)).not.toBe("2024-01-01 12:00:00");
  });

  // The clipboard is read before the copy replaces it; the host puts that text back after the
  // paste. Nothing is read when the user wants no restore, or no paste.
  it.each([
    ["the default", {}, "旧的文本", "auto", ["clipboard.read_text", "clipboard.write_text"]],
    [
      "a chosen key",
      { pasteKey: "ctrl+shift+v" },
      "旧的文本",
      "ctrl+shift+v",
      ["clipboard.read_text", "clipboard.write_text"],
    ],
    [
      "a stale key",
      { pasteKey: "alt+v" },
      "旧的文本",
      "auto",
      ["clipboard.read_text", "clipboard.write_text"],
    ],
    ["an empty clipboard", {}, null, "auto", ["clipboard.read_text", "clipboard.write_text"]],
    [
      "the restore turned off",
      { restoreClipboard: "false", pasteKey: "shift+insert" },
      undefined,
      "shift+insert",
      ["clipboard.write_text"],
    ],
  ])("pastes with %s", async (_, stored, earlier, key, before) => {
    const prompt = await t.data.createPrompt({ title: "t", content: "正文", tags: [] });
    for (const [name, value] of Object.entries(stored)) localStorage.setItem(name, value);
    t.harness.host = async (call) =>
      call.cmd === "clipboard.read_text" ? (earlier ?? null) : null;

    await t.data.insertPrompt(prompt);

    const hostCalls = t.harness.calls.filter((c) => !c.cmd.startsWith("sql."));
    expect(hostCalls.slice(0, before.length).map((c) => c.cmd)).toEqual(before);
    expect(t.harness.callsOf("simulate_paste")[0]?.args).toEqual({
      title: "t",
      text: "正文",
      key,
      ...(earlier ? { restore: earlier } : {}),
    });
  });

  it("pastes without a restore when the clipboard cannot be read", async () => {
    const prompt = await t.data.createPrompt({ title: "t", content: "正文", tags: [] });
    t.harness.host = async (call) =>
      call.cmd === "clipboard.read_text" ? Promise.reject("no clipboard") : null;

    await t.data.insertPrompt(prompt);

    expect(t.harness.callsOf("simulate_paste")[0]?.args).toEqual({
      title: "t",
      text: "正文",
      key: "auto",
    });
  });
});

describe("pastePromptFromTray", () => {
  const OLD_USE = "2024-01-01 12:00:00";

  async function storedPrompt() {
    const prompt = await t.data.createPrompt({ title: "问候", content: "你好，世界 👋", tags: [] });
    await setLastUsedAt(prompt.id, OLD_USE);
    return prompt;
  }

  function hostCommands() {
    return t.harness.calls.filter((call) => !call.cmd.startsWith("sql.")).map((call) => call.cmd);
  }

  it("copies the prompt, pastes it, records the use and refreshes the tray", async () => {
    const prompt = await storedPrompt();

    await t.data.pastePromptFromTray({ event: "paste-prompt-content", payload: prompt.id });

    expect(t.harness.callsOf("clipboard.write_text")[0]?.args).toEqual({ text: prompt.content });
    // The title names the prompt in the notice the host shows when it cannot paste; the text is
    // typed where a window has no paste key.
    expect(t.harness.callsOf("simulate_paste")[0]?.args).toEqual({
      title: "问候",
      text: prompt.content,
      key: "auto",
    });
    expect(await lastUsedAt(prompt.id)).not.toBe(OLD_USE);
    await vi.waitFor(() =>
      expect(hostCommands()).toEqual([
        "clipboard_needs_focus",
        "clipboard.read_text",
        "clipboard.write_text",
        "simulate_paste",
        "update_tray_menu",
      ]),
    );
  });

  it("fills the built-ins of a prompt without blanks: the clipboard as it was before the copy", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(2026, 11, 15, 14, 5) });
    const prompt = await t.data.createPrompt({
      title: "{{日期}} 摘要",
      content: "总结（{{time}}）：{{剪贴板}}{{光标}} \\{{x}}",
      tags: [],
    });
    t.harness.host = async (call) => (call.cmd === "clipboard.read_text" ? "旧文字" : null);

    await t.data.pastePromptFromTray({ event: "paste-prompt-content", payload: prompt.id });

    const text = "总结（14:05）：旧文字 {{x}}";
    expect(t.harness.callsOf("clipboard.write_text")[0]?.args).toEqual({ text });
    expect(t.harness.callsOf("simulate_paste")[0]?.args).toMatchObject({
      title: "2026-12-15 摘要",
      text,
    });
  });

  it("sends a prompt with blanks to the palette's form, copying nothing and recording no use", async () => {
    const prompt = await t.data.createPrompt({ title: "t", content: "把{{语言}}代码", tags: [] });
    await setLastUsedAt(prompt.id, OLD_USE);

    await t.data.pastePromptFromTray({ event: "paste-prompt-content", payload: prompt.id });

    expect(hostCommands()).toEqual(["fill_in_palette"]);
    expect(t.harness.callsOf("fill_in_palette")[0]?.args).toEqual({ id: prompt.id });
    expect(await lastUsedAt(prompt.id)).toBe(OLD_USE);
  });

  it("sends every prompt to the palette's window where the desktop takes a copy only from a focused window", async () => {
    const prompt = await storedPrompt();
    t.harness.host = async (call) => (call.cmd === "clipboard_needs_focus" ? true : null);

    await t.data.pastePromptFromTray({ event: "paste-prompt-content", payload: prompt.id });

    expect(hostCommands()).toEqual(["clipboard_needs_focus", "fill_in_palette"]);
    expect(t.harness.callsOf("fill_in_palette")[0]?.args).toEqual({ id: prompt.id });
    expect(await lastUsedAt(prompt.id)).toBe(OLD_USE);
  });

  it("only copies when auto-insert is turned off, and still records the use", async () => {
    const prompt = await storedPrompt();
    localStorage.setItem("trayAutoInsert", "false");

    await t.data.pastePromptFromTray({ event: "paste-prompt-content", payload: prompt.id });

    expect(await lastUsedAt(prompt.id)).not.toBe(OLD_USE);
    await vi.waitFor(() =>
      expect(hostCommands()).toEqual([
        "clipboard_needs_focus",
        "clipboard.write_text",
        "update_tray_menu",
      ]),
    );
  });

  it("copies nothing for a prompt that no longer exists, and sends the tray the stored list", async () => {
    const kept = await storedPrompt();

    await t.data.pastePromptFromTray({ event: "paste-prompt-content", payload: MISSING_ID });

    await vi.waitFor(() => expect(hostCommands()).toEqual(["update_tray_menu"]));
    expect(trayUpdates()).toEqual([[{ id: kept.id, title: "问候" }]]);
    expect(await lastUsedAt(kept.id)).toBe(OLD_USE);
  });

  it.each([
    [
      "the clipboard write",
      "clipboard.write_text",
      ["clipboard_needs_focus", "clipboard.read_text", "clipboard.write_text"],
    ],
    [
      "the paste",
      "simulate_paste",
      ["clipboard_needs_focus", "clipboard.read_text", "clipboard.write_text", "simulate_paste"],
    ],
  ])("skips the later steps when %s fails", async (_, failing, sent) => {
    const prompt = await storedPrompt();
    t.harness.host = async (call) =>
      call.cmd === failing ? Promise.reject("No such file or directory") : null;

    await t.data.pastePromptFromTray({ event: "paste-prompt-content", payload: prompt.id });

    expect(hostCommands()).toEqual(sent);
    expect(await lastUsedAt(prompt.id)).toBe(OLD_USE);
  });
});
