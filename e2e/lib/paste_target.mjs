// A second X client with a focused text field, showing what was pasted into it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { collectLines, eventually, tools } from "./desktop.mjs";

// `late`: seconds between the paste keys and the target asking for the clipboard's text.
export async function startPasteTarget(desktop, { late } = {}) {
  const args = [join(tools, "paste_target.py"), ...(late ? ["--late", String(late)] : [])];
  const child = spawn(...desktop.command("/usr/bin/python3", args), {
    env: desktop.env,
    stdio: ["pipe", "pipe", "inherit", "pipe"],
  });
  const lines = collectLines(child.stdout);
  const copies = collectLines(child.stdio[3]);
  const window = await eventually(() => {
    if (!lines.length) throw new Error("paste target not ready");
    return lines[0];
  });
  // The wall clock, in milliseconds, at which each change was read.
  const changed = [];
  child.stdout.on("data", (chunk) => {
    const at = performance.timeOrigin + performance.now();
    for (const character of chunk) if (character === "\n") changed.push(at);
  });
  return {
    window,
    // The field's whole text after the latest change.
    text: () => (lines.length > 1 ? JSON.parse(lines[lines.length - 1]) : ""),
    // When the field changes next after `count` changes (the window id counts as one).
    changedAfter: (count) =>
      eventually(
        () => {
          if (changed.length <= count) throw new Error("the field has not changed");
          return changed[count];
        },
        { interval: 1 },
      ),
    changes: () => changed.length,
    // Copies the text to the clipboard from the target's window, which has the keyboard focus;
    // resolves once the clipboard holds it.
    async copy(text) {
      const before = copies.length;
      child.stdin.write(JSON.stringify(text) + "\n");
      await eventually(() => assert.ok(copies.length > before, "the target has not copied"));
    },
    stop: () => child.kill(),
  };
}
