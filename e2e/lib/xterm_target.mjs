// An xterm as a paste target: its shell writes what arrives, unbuffered and without echo, to a
// file, so a test reads exactly what a paste into xterm delivers.
import { spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import { statSync } from "node:fs";
import { join } from "node:path";
import { eventually } from "./desktop.mjs";

export async function startXtermTarget(desktop) {
  const typed = join(desktop.home, "xterm-typed");
  const windowFile = join(desktop.home, "xterm-window");
  // The window is named once the terminal takes what arrives as it is.
  const script = `stty -icanon -echo; echo "$WINDOWID" > ${windowFile}; exec cat > ${typed}`;
  const child = spawn(...desktop.command("xterm", ["-e", "sh", "-c", script]), {
    env: desktop.env,
    stdio: "ignore",
  });
  const size = () => {
    try {
      return statSync(typed).size;
    } catch {
      return 0;
    }
  };
  try {
    const window = await eventually(async () => {
      const id = (await readFile(windowFile, "utf8")).trim();
      if (!id) throw new Error("xterm has not started");
      return id;
    });
    return {
      window,
      // Everything that arrived so far.
      text: () => readFile(typed, "utf8"),
      // The bytes that arrived so far; the wall clock, in milliseconds, once more than `count`
      // have.
      changes: size,
      changedAfter: (count) =>
        eventually(
          () => {
            if (size() <= count) throw new Error("nothing more has arrived");
            return performance.timeOrigin + performance.now();
          },
          { interval: 1 },
        ),
      stop: () => child.kill(),
    };
  } catch (error) {
    child.kill();
    throw error;
  }
}
