// Starting the real programs: the plain binary, or the automation build driven through
// WebKitWebDriver.
import { execFileSync, spawn } from "node:child_process";
import { join, resolve } from "node:path";
import { WebDriver, Capabilities } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { build, collectLines, eventually, freePort } from "./desktop.mjs";

// Collects a child's output as lines, for tests to wait on.
class Output {
  constructor(child) {
    this.lines = [];
    collectLines(child.stdout, this.lines);
    collectLines(child.stderr, this.lines);
  }

  async waitFor(pattern, timeout = 15000) {
    return eventually(
      () => {
        const line = this.lines.find((candidate) =>
          typeof pattern === "string" ? candidate === pattern : pattern.test(candidate),
        );
        if (line === undefined) {
          throw new Error(`no line ${pattern} in:\n${this.lines.join("\n")}`);
        }
        return line;
      },
      { timeout },
    );
  }
}

// binary is a name in build/ or an absolute path; args are the program's arguments.
export function startProgram(desktop, { binary = "quillory", args = [], env = {}, cwd } = {}) {
  const child = spawn(...desktop.command(resolve(build, binary), args), {
    env: { ...desktop.env, ...env },
    cwd,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const output = new Output(child);
  const exited = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal })));
  return {
    child,
    output,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGKILL");
      }
      await exited;
    },
  };
}

// Found once with the test's own PATH, so a test may give the programs a PATH without it.
const webDriver = execFileSync("which", ["WebKitWebDriver"], { encoding: "utf8" }).trim();

// Starts the automation build under WebKitWebDriver and opens a session on its main window.
// binary replaces the program WebKitWebDriver starts, e.g. by a script that notes the time and
// then runs the automation build with the arguments it was given; another browser (a benchmark's
// reference window) gives the name it answers to and its arguments.
export async function startSession(
  desktop,
  {
    env = {},
    binary = join(build, "quillory-automation"),
    browserName = "quillory",
    args = ["--automation"],
  } = {},
) {
  const port = await freePort();
  const driverProcess = spawn(webDriver, [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...desktop.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const output = new Output(driverProcess);
  const exited = new Promise((done) => driverProcess.on("exit", done));
  const url = `http://127.0.0.1:${port}`;
  await eventually(async () => {
    const response = await fetch(`${url}/status`);
    if (!response.ok) throw new Error(`driver status ${response.status}`);
  });
  const capabilities = new Capabilities({
    browserName,
    "webkitgtk:browserOptions": { binary, args },
  });
  const driver = await WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
  return {
    driver,
    output,
    async invoke(command, args = {}) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__QUILLORY__.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: value }),
           (reason) => done({ err: reason, type: typeof reason }));`,
        command,
        args,
      );
    },
    async stop() {
      await driver.quit().catch(() => {});
      driverProcess.kill();
      await exited;
    },
  };
}
