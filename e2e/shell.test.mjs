// The host shell end to end: window, page served from memory, bridge, event bus, clipboard, and
// the main window hiding instead of closing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdir, readdir, stat, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { eventually, startDesktop, tools } from "./lib/desktop.mjs";
import { processEnvironment, processName, processTree } from "./lib/processes.mjs";
import { startProgram, startSession } from "./lib/program.mjs";
import { startWatcher } from "./lib/tray.mjs";
import { mainWindow, windowInfo, windowShot } from "./lib/window.mjs";

describe("the program", () => {
  let desktop;
  let program;
  before(async () => {
    desktop = await startDesktop();
    program = startProgram(desktop);
  });
  after(async () => {
    await program?.stop();
    await desktop?.stop();
  });

  test("prints the database path and creates its folder", async () => {
    const line = await program.output.waitFor(/^数据库路径: /);
    assert.equal(line, `数据库路径: ${join(desktop.dataDir, "quillory.db")}`);
    assert.ok((await stat(desktop.dataDir)).isDirectory());
  });

  test("maps an 800×600 window titled Quillory", async () => {
    const id = await mainWindow(desktop);
    const info = await windowInfo(desktop, id);
    assert.deepEqual(info, { width: 800, height: 600, state: "IsViewable" });
    await windowShot(desktop, "shell-800x600.png");
  });

  test("draws its web view through shared memory when the machine has no GPU render node", async () => {
    const gpu = (await readdir("/dev/dri").catch(() => [])).some((node) =>
      node.startsWith("renderD"),
    );
    const web = await eventually(async () => {
      for (const pid of await processTree(program.child.pid)) {
        if ((await processName(pid)) === "WebKitWebProces") return pid;
      }
      throw new Error("no web process yet");
    });
    const chosen = (await processEnvironment(web)).get("WEBKIT_DISABLE_DMABUF_RENDERER");
    assert.equal(chosen, gpu ? undefined : "1");
  });

  test("hides the main window on a close request and keeps running", async () => {
    const id = await mainWindow(desktop);
    await desktop.exec("/usr/bin/python3", [join(tools, "wm_delete.py"), id]);
    await eventually(async () => assert.equal((await windowInfo(desktop, id)).state, "IsUnMapped"));
    assert.equal(program.child.exitCode, null);
    assert.equal(program.child.signalCode, null);
  });
});

describe("start-up with unusual folders", () => {
  test("an unusable runtime folder leaves the program running with its tray, and says so", async () => {
    const desktop = await startDesktop();
    // Not a folder: nothing can be created under it, whoever runs the test.
    const runtime = join(desktop.home, "runtime-file");
    await writeFile(runtime, "");
    const watcher = await startWatcher(desktop);
    const program = startProgram(desktop, { env: { XDG_RUNTIME_DIR: runtime } });
    try {
      await program.output.waitFor(/^tray icon: cannot use the runtime folder .*; using /);
      const item = await watcher.item();
      assert.equal(item.props.Title, "Quillory");
      await mainWindow(desktop);
      assert.equal(program.child.exitCode, null);
    } finally {
      watcher.stop();
      await program.stop();
      await desktop.stop();
    }
  });

  test("a relative XDG_DATA_HOME is ignored by the web view as by the store", async () => {
    const desktop = await startDesktop();
    const cwd = join(desktop.home, "working");
    await mkdir(cwd);
    const program = startProgram(desktop, {
      cwd,
      env: { XDG_DATA_HOME: "relative-data", XDG_CACHE_HOME: "relative-cache" },
    });
    try {
      const share = join(desktop.home, ".local", "share");
      await program.output.waitFor(
        `数据库路径: ${join(share, "app.quillory.Quillory", "quillory.db")}`,
      );
      await mainWindow(desktop);
      // WebKit's own files, under the home folder's defaults as the database is: the pages'
      // storage in the folder earlier versions kept it in, and WebKit's caches.
      await eventually(async () =>
        assert.ok((await stat(join(share, "quillory", "storage"))).isDirectory()),
      );
      assert.ok((await stat(join(desktop.home, ".cache", "quillory"))).isDirectory());
      assert.deepEqual(await readdir(cwd), []);
    } finally {
      await program.stop();
      await desktop.stop();
    }
  });
});

describe("the page and its bridge", () => {
  let desktop;
  let session;
  before(async () => {
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.stop();
    await desktop?.stop();
  });

  test("is served from memory under the app’s own origin", async () => {
    const { driver } = session;
    assert.equal(await driver.getCurrentUrl(), "quillory://localhost/index.html");
    assert.equal(await driver.getTitle(), "Quillory");
    const rootText = await driver.executeScript(
      'return document.getElementById("root").textContent',
    );
    assert.match(rootText, /Quillory/);
    const cancelled = await driver.executeScript(
      'const e = new MouseEvent("contextmenu", {bubbles: true, cancelable: true});' +
        "return !document.body.dispatchEvent(e);",
    );
    assert.equal(cancelled, true);
  });

  test("answers greet and rejects bad calls with plain strings", async () => {
    assert.deepEqual(await session.invoke("greet", { name: "Ada" }), {
      ok: "Hello, Ada, and welcome to Quillory!",
    });
    for (const [command, args, pattern] of [
      ["Greet", { name: "Ada" }, /^command Greet not found$/],
      ["greet", {}, /`name`.*`greet`/],
      ["greet", { name: 7 }, /`name`.*`greet`/],
      ["window.list", {}, /window\.list not allowed/],
    ]) {
      const answer = await session.invoke(command, args);
      assert.equal(answer.type, "string", command);
      assert.match(answer.err, pattern);
    }
  });

  test("delivers emitted events to the emitting page until it stops listening", async () => {
    // The host hands a page its events in the order they were emitted: once one emitted later
    // has come, an earlier one that was to come has too.
    const received = await session.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const bridge = window.__QUILLORY__;
      const seen = [];
      // Resolves once an event emitted now has come.
      const later = async () => {
        let arrived;
        const came = new Promise((resolve) => (arrived = resolve));
        const unlisten = await bridge.listen('wiring-check-later', () => arrived());
        await bridge.emit('wiring-check-later');
        await came;
        await unlisten();
      };
      (async () => {
        const unlisten = await bridge.listen('wiring-check', (event) => seen.push(event.payload));
        await bridge.emit('wiring-check', { n: 1, text: '提示词 "quoted" </script>' });
        await later();
        await unlisten();
        await bridge.emit('wiring-check', { n: 2 });
        await later();
        done(seen);
      })();`);
    assert.deepEqual(received, [{ n: 1, text: '提示词 "quoted" </script>' }]);
  });

  test("writes the clipboard", async () => {
    const text = "复制 📋 clipboard\nline two";
    assert.deepEqual(await session.invoke("clipboard.write_text", { text }), { ok: null });
    const { stdout } = await desktop.exec("xclip", ["-o", "-selection", "clipboard"]);
    assert.equal(stdout, text);
  });

  test("opens the store in the data folder only", async () => {
    assert.deepEqual(await session.invoke("sql.load", { db: "sqlite:quillory.db" }), {
      ok: "sqlite:quillory.db",
    });
    assert.ok((await stat(join(desktop.dataDir, "quillory.db"))).isFile());
    const rows = await session.invoke("sql.select", {
      db: "sqlite:quillory.db",
      query: "SELECT name FROM sqlite_master WHERE type = 'table' AND name = $1",
      values: ["prompts"],
    });
    assert.deepEqual(rows, { ok: [{ name: "prompts" }] });
    const refused = await session.invoke("sql.load", { db: "sqlite:../elsewhere.db" });
    assert.equal(refused.type, "string");
    assert.match(refused.err, /refused/);
  });

  test("refuses a call nested 200,000 levels deep and keeps running", async () => {
    const answer = await session.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const depth = 200000;
      const text = '{"cmd":"x.y","args":{"v":' + "[".repeat(depth) + "]".repeat(depth) + "}}";
      window.webkit.messageHandlers.quillory.postMessage(text).then(done, (e) => done(String(e)));`);
    assert.deepEqual(JSON.parse(answer), {
      err: "invalid args `v` for command `x.y`: nested deeper than 64 levels",
    });
    assert.deepEqual(await session.invoke("greet", { name: "still here" }), {
      ok: "Hello, still here, and welcome to Quillory!",
    });
  });

  test("answers a short call sent after a long one while the long one is still being read", async () => {
    const order = await session.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const keys = Array.from({ length: 200000 }, (_, i) => '"k' + i + '":' + i).join(",");
      const send = (text) => window.webkit.messageHandlers.quillory.postMessage(text);
      const order = [];
      Promise.all([
        send('{"cmd":"greet","args":{"name":"long",' + keys + '}}').then(() => order.push("long")),
        send('{"cmd":"greet","args":{"name":"short"}}').then(() => order.push("short")),
      ]).then(() => done(order), (error) => done(String(error)));`);
    assert.deepEqual(order, ["short", "long"]);
  });

  test("reaches nothing outside itself: fetch, images, scripts and sockets are refused", async () => {
    const requests = [];
    const server = createServer((request, response) => {
      requests.push(request.url);
      response.setHeader("Access-Control-Allow-Origin", "*");
      response.end(request.url === "/script.js" ? "window.__reached = true;" : "{}");
    });
    await new Promise((done) => server.listen(0, "127.0.0.1", done));
    const address = `127.0.0.1:${server.address().port}`;
    try {
      const outcomes = await session.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const base = arguments[0];
         const loaded = (element) => new Promise((settle) => {
           element.onload = () => settle("loaded");
           element.onerror = () => settle("refused");
           document.body.appendChild(element);
         });
         const image = document.createElement("img");
         image.src = "http://" + base + "/image.png";
         const script = document.createElement("script");
         script.src = "http://" + base + "/script.js";
         const socket = new Promise((settle) => {
           try {
             const ws = new WebSocket("ws://" + base + "/socket");
             ws.onopen = () => settle("loaded");
             ws.onerror = () => settle("refused");
           } catch {
             settle("refused");
           }
         });
         Promise.all([
           fetch("http://" + base + "/data.json").then(() => "loaded", () => "refused"),
           loaded(image),
           loaded(script),
           socket,
         ]).then((all) => done({ all, reached: window.__reached === true }));`,
        address,
      );
      assert.deepEqual(outcomes, {
        all: ["refused", "refused", "refused", "refused"],
        reached: false,
      });
      assert.deepEqual(requests, []);
    } finally {
      server.close();
    }
  });

  test("refuses pages of another origin in the window and its frames", async () => {
    const { driver } = session;
    // The refused navigation never finishes loading; don't let the driver wait minutes for it.
    await driver.manage().setTimeouts({ pageLoad: 2000, script: 10000 });
    await driver.get("data:text/html,<title>foreign</title>").catch(() => {});
    assert.equal(await driver.getCurrentUrl(), "quillory://localhost/index.html");
    const framed = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      let reached = false;
      window.addEventListener('message', () => { reached = true; });
      const frame = document.createElement('iframe');
      frame.src = 'data:text/html,<script>parent.postMessage("loaded", "*")</script>';
      document.body.appendChild(frame);
      const opened = window.open('https://example.com/');
      setTimeout(() => done({ reached, opened: opened !== null }), 1500);`);
    assert.deepEqual(framed, { reached: false, opened: false });
    assert.match(
      await session.invoke("greet", { name: "still here" }).then((a) => a.ok),
      /still here/,
    );
  });
});
