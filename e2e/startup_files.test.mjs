// The files the program reads at start, left as something else by a person or another program:
// each is ignored with one short line on standard error, and the window comes up all the same.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, stat, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { collectLines, eventually, startDesktop } from "./lib/desktop.mjs";
import { startProgram } from "./lib/program.mjs";
import { mainWindow } from "./lib/window.mjs";

const run = promisify(execFile);
const files = ["window-state.json", "palette-shortcut"];

// 1 MiB of every byte value, escape and NUL included.
const binary = Buffer.from(Array.from({ length: 1 << 20 }, (_, i) => (i * 37) % 256));

const kinds = {
  folder: (file) => mkdir(file),
  fifo: (file) => run("mkfifo", [file]),
  nested: (file) => writeFile(file, "[".repeat(30000) + "]".repeat(30000)),
  binary: (file) => writeFile(file, binary),
};

describe("start-up files that cannot be used", () => {
  for (const [kind, make] of Object.entries(kinds)) {
    test(`as a ${kind}: the window appears and each file gets one line`, async () => {
      const desktop = await startDesktop();
      let program;
      try {
        await mkdir(desktop.dataDir, { recursive: true });
        for (const name of files) await make(join(desktop.dataDir, name));
        program = startProgram(desktop);
        const stderr = collectLines(program.child.stderr);
        // A window that never comes says how the program fared (a fresh-clone run once waited
        // in vain here, and nothing told whether the program had ended).
        await mainWindow(desktop).catch((error) => {
          const { exitCode, signalCode } = program.child;
          throw new Error(
            `${error.message}\nthe program: ${exitCode ?? signalCode ?? "running"}\n` +
              program.output.lines.join("\n"),
          );
        });
        await program.output.waitFor(/^数据库路径: /);
        await eventually(() => {
          for (const name of files) {
            // A window-state.json that cannot be replaced is also said when the window's
            // sizes are saved; what is counted here is what the start said of each file.
            const lines = stderr.filter((line) => line.startsWith("忽略 ") && line.includes(name));
            assert.equal(lines.length, 1, stderr.join("\n"));
            assert.match(lines[0], new RegExp(`^忽略 ${name}：.{1,40}$`));
          }
        });
        // Nothing of the content reaches the terminal.
        for (const line of stderr) assert.doesNotMatch(line, /[\x00-\x08\x0b-\x1f\x7f]/);
        if (kind === "folder") {
          for (const name of files)
            assert.ok((await stat(join(desktop.dataDir, name))).isDirectory());
        }
        // The window's sizes are written anew once it is shown; the shortcut file stays as it was.
        if (kind === "fifo") {
          assert.ok((await stat(join(desktop.dataDir, "palette-shortcut"))).isFIFO());
        }
      } finally {
        await program?.stop();
        await desktop.stop();
      }
    });
  }
});
