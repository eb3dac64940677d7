// A private Wayland desktop for one test: headless sway, or headless mutter with the desktop
// portal, with a session bus and fresh user folders. sway and mutter refuse to run as root, so
// the compositor and every client of the desktop run under the unprivileged uid 65534 (setpriv
// needs no account for it); the test's own commands reach the desktop through desktop.exec,
// which runs them as that user too.
import { spawn } from "node:child_process";
import { chown, mkdtemp, mkdir, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { collectLines, eventually, run, startXServer, stopChild } from "./desktop.mjs";

const UID = 65534;
const asUser = (file, args) => [
  "/usr/bin/setpriv",
  [`--reuid=${UID}`, `--regid=${UID}`, "--clear-groups", "--", file, ...args],
];

async function firstLine(child, what) {
  const lines = collectLines(child.stdout);
  return eventually(() => {
    if (!lines.length) throw new Error(`${what} has not answered`);
    return lines[0].trim();
  });
}

// The folders of a desktop for one test, owned by the unprivileged user; processes started
// through `start` run as that user and are ended by `stop`.
async function desktopFolders(prefix) {
  const home = await mkdtemp(join(tmpdir(), prefix));
  const runtime = join(home, "runtime");
  await mkdir(runtime, { mode: 0o700 });
  await chown(home, UID, UID);
  await chown(runtime, UID, UID);
  const processes = [];
  const start = (file, args, options) => {
    const child = spawn(...asUser(file, args), options);
    processes.push(child);
    return child;
  };
  const stop = async () => {
    for (const child of processes.reverse()) await stopChild(child);
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  return { home, runtime, processes, start, stop };
}

// The services the bus starts (the accessibility bus's launcher) get the desktop's environment,
// so they keep their sockets and files in its folders, not in folders every desktop shares.
async function startBus(start, env) {
  const bus = start("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  return firstLine(bus, "dbus-daemon");
}

// x11: also start an X server and name it in DISPLAY, as GNOME and KDE do for XWayland, so
// the program sees both variables.
export async function startWaylandDesktop({ x11 = false } = {}) {
  const { home, runtime, processes, start, stop } = await desktopFolders("quillory-wayland-");
  const config = join(home, "sway.config");
  await writeFile(config, "output HEADLESS-1 resolution 1280x800\n");

  let display;
  if (x11) {
    const xvfb = await startXServer("Xvfb", ["-screen", "0", "1280x800x24"]);
    processes.push(xvfb.server);
    display = xvfb.display;
  }

  const session = { PATH: process.env.PATH, LANG: "C.UTF-8", HOME: home, XDG_RUNTIME_DIR: runtime };
  const base = { ...session, DBUS_SESSION_BUS_ADDRESS: await startBus(start, session) };
  const sway = start("sway", ["-c", config], {
    env: {
      ...base,
      WLR_BACKENDS: "headless",
      WLR_RENDERER: "pixman",
      WLR_LIBINPUT_NO_DEVICES: "1",
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  const swayLog = collectLines(sway.stderr);
  const [socket, ipcName] = await eventually(
    async () => {
      const names = await readdir(runtime);
      const found = [
        names.find((name) => /^wayland-\d+$/.test(name)),
        names.find((name) => name.startsWith("sway-ipc.")),
      ];
      if (!found.every(Boolean)) throw new Error(`sway is not ready:\n${swayLog.join("\n")}`);
      return found;
    },
    { timeout: 15000 },
  );
  const ipc = join(runtime, ipcName);

  const env = {
    ...base,
    WAYLAND_DISPLAY: socket,
    ...(display ? { DISPLAY: display } : {}),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    NO_AT_BRIDGE: "1",
  };
  // A headless seat has no keyboard until a client adds one, and one that comes and goes takes
  // the keyboard focus with it: one virtual keyboard stays for the desktop's life.
  start("wtype", ["-s", "600000"], { env, stdio: "ignore" });

  const exec = async (command, args, options = {}) =>
    run(...asUser(command, args), { env: { ...env, ...options.env }, encoding: "utf8" });

  return {
    env,
    home,
    display,
    dataDir: join(env.XDG_DATA_HOME, "app.quillory.Quillory"),
    command: asUser,
    exec,
    // The title of the window that has the keyboard focus, as sway tells it; null for none.
    async focusedTitle() {
      const { stdout } = await exec("swaymsg", ["-s", ipc, "-r", "-t", "get_tree"]);
      const search = (node) =>
        node.focused ? node : [...node.nodes, ...node.floating_nodes].map(search).find(Boolean);
      return search(JSON.parse(stdout))?.name ?? null;
    },
    stop,
  };
}

// GNOME's compositor, headless, with the desktop portal and its GNOME backend, which answers
// the portal's requests with dialogs the tests read and press through the accessibility bus.
// The backend starts first and with the Wayland display, so the portal finds it.
export async function startGnomeDesktop() {
  const { home, runtime, start, stop } = await desktopFolders("quillory-gnome-");
  try {
    const session = {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      HOME: home,
      XDG_RUNTIME_DIR: runtime,
      XDG_CURRENT_DESKTOP: "GNOME",
    };
    const base = { ...session, DBUS_SESSION_BUS_ADDRESS: await startBus(start, session) };
    const mutter = start(
      "mutter",
      ["--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x800"],
      { env: base, stdio: ["ignore", "ignore", "pipe"] },
    );
    const mutterLog = collectLines(mutter.stderr);
    const socket = await eventually(
      async () => {
        const found = (await readdir(runtime)).find((name) => /^wayland-\d+$/.test(name));
        if (!found) throw new Error(`mutter is not ready:\n${mutterLog.join("\n")}`);
        return found;
      },
      { timeout: 20000 },
    );
    const desktop = { ...base, WAYLAND_DISPLAY: socket };
    const waitForName = (name) =>
      run(...asUser("gdbus", ["wait", "--session", "--timeout", "20", name]), {
        env: desktop,
      });
    start("/usr/libexec/xdg-desktop-portal-gnome", [], { env: desktop, stdio: "ignore" });
    await waitForName("org.freedesktop.impl.portal.desktop.gnome");
    start("/usr/libexec/xdg-desktop-portal", [], { env: desktop, stdio: "ignore" });
    await waitForName("org.freedesktop.portal.Desktop");

    const env = {
      ...desktop,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_CACHE_HOME: join(home, "cache"),
      NO_AT_BRIDGE: "1",
    };
    return {
      env,
      home,
      dataDir: join(env.XDG_DATA_HOME, "app.quillory.Quillory"),
      command: asUser,
      exec: async (command, args) => run(...asUser(command, args), { env, encoding: "utf8" }),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
