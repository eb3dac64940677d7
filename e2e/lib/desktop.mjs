// A private desktop for one test: a virtual X display, a session bus and fresh user folders, so
// tests never share a clipboard, a tray watcher or a database.
import { spawn, execFile } from "node:child_process";
import { mkdtemp, rm, mkdir, readFile, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { createServer } from "node:net";
import assert from "node:assert/strict";

export const root = resolve(import.meta.dirname, "..", "..");
export const build = join(root, "build");
export const tools = join(root, "e2e", "tools");
// Screenshots the tests leave for a person to look at.
export const artifacts = join(root, "e2e", "artifacts");
const execFileAsync = promisify(execFile);
const COMMAND_LIMIT_MS = 60000;

// Runs one of the test's own commands. Each is bounded: a child that never returns (an xdotool
// --sync waiting for a change that does not come) fails its test, naming the command, instead of
// holding the file until the runner's ten minutes are up.
export async function run(command, args, options = {}) {
  try {
    return await execFileAsync(command, args, { timeout: COMMAND_LIMIT_MS, ...options });
  } catch (error) {
    if (error.killed) {
      error.message = `${command} ${args.join(" ")} did not end within ${COMMAND_LIMIT_MS} ms`;
    }
    throw error;
  }
}

function firstLine(stream, what) {
  return new Promise((resolveLine, reject) => {
    let text = "";
    const onData = (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) {
        stream.off("data", onData);
        resolveLine(text.slice(0, end).trim());
      }
    };
    stream.on("data", onData);
    stream.on("end", () => reject(new Error(`${what} ended before it answered`)));
  });
}

// Appends each complete line the stream writes to the list, and returns the list.
export function collectLines(stream, lines = []) {
  stream.setEncoding("utf8");
  let partial = "";
  stream.on("data", (chunk) => {
    partial += chunk;
    const parts = partial.split("\n");
    partial = parts.pop();
    lines.push(...parts);
  });
  return lines;
}

export async function freePort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

// The size of each monitor of a desktop with several, side by side from the left.
export const monitorSize = { width: 1024, height: 768 };

// Starts an X server and resolves with it and its display once it accepts clients. The server
// picks a free display number itself (-displayfd): it takes the number's abstract socket, which
// no other server can hold at once and which clients try before the socket file, and writes the
// number to fd 3 just before it serves clients. -noreset keeps it from resetting when its last
// client leaves: a reset drops every connection not yet set up, so a program starting as a
// test's xdotool poll ended found no display.
export async function startXServer(file, args) {
  const server = spawn(file, ["-displayfd", "3", "-nolisten", "tcp", "-noreset", ...args], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  return { server, display: `:${await firstLine(server.stdio[3], file)}` };
}

// Ends a child and resolves once it has (killed after five seconds): an X server that is still
// ending removes its socket file, and with it that of a new server on its number.
export async function stopChild(child) {
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((done) => child.once("exit", done));
    child.kill();
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  }
}

// Xvfb offers one RandR output, so a desktop of several monitors runs the X server with the dummy
// driver, whose outputs DUMMY0, DUMMY1, ... can each be switched on as a monitor of its own.
async function startServer(home, monitors, screen, xtest) {
  if (monitors === 1) {
    return startXServer("Xvfb", [
      ...["-screen", "0", `${screen}x24`],
      ...(xtest ? [] : ["-extension", "XTEST"]),
    ]);
  }
  const config = join(home, "xorg.conf");
  await writeFile(
    config,
    `Section "ServerFlags"
  Option "AutoAddDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual ${monitorSize.width * monitors} ${monitorSize.height}
  EndSubSection
EndSection
`,
  );
  return startXServer("Xorg", [
    ...["-config", config, "-logfile", join(home, "xorg.log")],
    ...["-novtswitch", "-sharevts"],
  ]);
}

// Switches on the dummy driver's first outputs, each at monitorSize, left to right.
async function arrangeMonitors(display, monitors) {
  const env = { DISPLAY: display };
  const mode = `${monitorSize.width}x${monitorSize.height}`;
  await run("xrandr", ["--output", "DUMMY0", "--mode", mode], { env });
  for (let i = 1; i < monitors; i++) {
    await run("xrandr", ["--addmode", `DUMMY${i}`, mode], { env });
    await run("xrandr", ["--output", `DUMMY${i}`, "--mode", mode, "--right-of", `DUMMY${i - 1}`], {
      env,
    });
  }
  // The server reports the new monitors to other clients only after a client has read its
  // outputs again, as xrandr's listing does; a program started before would see one monitor.
  const { stdout } = await run("xrandr", ["--listmonitors"], { env });
  assert.match(stdout, new RegExp(`^Monitors: ${monitors}$`, "m"));
}

// A session bus configuration whose only services are `services`, each started on demand as a
// program that notes its name in `startedLog` and then never takes that name, as a service that is
// slow to start; the bus waits ten minutes for it, so whoever waits on such a start waits as long.
async function startingServicesBus(home, services, startedLog) {
  const dir = join(home, "bus-services");
  await mkdir(dir);
  const starter = join(dir, "start.sh");
  await writeFile(starter, `#!/bin/sh\necho "$1 $$" >> '${startedLog}'\nexec sleep 3600\n`, {
    mode: 0o755,
  });
  for (const name of services) {
    await writeFile(
      join(dir, `${name}.service`),
      `[D-BUS Service]\nName=${name}\nExec=${starter} ${name}\n`,
    );
  }
  const config = join(home, "bus.conf");
  await writeFile(
    config,
    `<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${tmpdir()}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${dir}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="service_start_timeout">600000</limit>
</busconfig>
`,
  );
  return ["--config-file", config];
}

// windowManager: run a window manager on the display, as a user's desktop has one; it places,
// sizes and focuses windows in ways a bare X server does not. monitors: how many monitors of
// monitorSize the display has, side by side. busServices: names the session bus can start (see
// startingServicesBus); started ones are listed in the desktop's startedServices(). Without it
// the bus is the system's usual session bus. screen: the size of a one-monitor display, "WxH".
// xtest: false leaves out the extension that takes synthetic input events (one monitor only).
export async function startDesktop({
  windowManager = false,
  monitors = 1,
  busServices,
  screen = "1920x1080",
  xtest = true,
} = {}) {
  const home = await mkdtemp(join(tmpdir(), "quillory-e2e-"));
  const runtime = join(home, "runtime");
  await mkdir(runtime, { mode: 0o700 });
  const startedLog = join(home, "started-services");
  const busArguments = busServices
    ? await startingServicesBus(home, busServices, startedLog)
    : ["--session"];

  const { server, display } = await startServer(home, monitors, screen, xtest);
  if (monitors > 1) {
    await arrangeMonitors(display, monitors);
  }

  const session = {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    HOME: home,
    DISPLAY: display,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    NO_AT_BRIDGE: "1",
  };
  // The services the bus starts (the accessibility bus's launcher) keep their sockets and files
  // in this desktop's folders, not in folders every desktop shares.
  const bus = spawn("dbus-daemon", [...busArguments, "--nofork", "--print-address=1"], {
    env: session,
    stdio: ["ignore", "pipe", "ignore"],
  });
  bus.stdout.setEncoding("utf8");
  const env = { ...session, DBUS_SESSION_BUS_ADDRESS: await firstLine(bus.stdout, "dbus-daemon") };

  // The services the bus started, with their process ids.
  const started = async () => {
    const text = await readFile(startedLog, "utf8").catch(() => "");
    return text
      .split("\n")
      .filter(Boolean)
      .map((line) => {
        const [name, pid] = line.split(" ");
        return { name, pid: Number(pid) };
      });
  };

  const manager = windowManager
    ? spawn("xfwm4", ["--compositor=off", "--sm-client-disable"], {
        env,
        stdio: "ignore",
      })
    : null;
  if (manager) {
    await managed(env);
  }

  return {
    env,
    home,
    display,
    dataDir: join(env.XDG_DATA_HOME, "app.quillory.Quillory"),
    // The program and arguments that start a desktop's client; a desktop whose clients run
    // under another user wraps them.
    command: (file, args) => [file, args],
    async startedServices() {
      return (await started()).map(({ name }) => name);
    },
    async exec(command, args, options = {}) {
      const { env: extra, ...rest } = options;
      return run(command, args, { ...rest, env: { ...env, ...extra }, encoding: "utf8" });
    },
    async stop() {
      manager?.kill();
      bus.kill();
      for (const { pid } of await started()) {
        try {
          process.kill(pid);
        } catch {
          // already ended
        }
      }
      await stopChild(server);
      // The web view's helper processes may still be writing caches for a moment after the
      // program ends.
      await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// Once a window manager holds the display: it names itself on the root window by
// _NET_SUPPORTING_WM_CHECK.
async function managed(env) {
  await eventually(async () => {
    const { stdout } = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env });
    assert.match(stdout, /window id # 0x/);
  });
}

// Waits until the check passes, retrying on failure; rethrows the last failure on time-out. The
// time-out only bounds a failing test: a start on a machine busy with other tests' programs has
// taken over ten seconds.
export async function eventually(check, { timeout = 20000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) {
        throw error;
      }
      await new Promise((done) => setTimeout(done, interval));
    }
  }
}
