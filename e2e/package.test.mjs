// The Debian package as CPack builds it: its files, its desktop entry and metadata checked by the
// desktop's own validators, and the program from it starting from an unpacked copy.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { build, startDesktop } from "./lib/desktop.mjs";
import { startProgram } from "./lib/program.mjs";
import { mainWindow, windowInfo } from "./lib/window.mjs";

const run = promisify(execFile);
const ID = "app.quillory.Quillory";
const ENTRY = `usr/share/applications/${ID}.desktop`;
const METAINFO = `usr/share/metainfo/${ID}.metainfo.xml`;
const ICON_SIZES = [16, 32, 48, 64, 128, 256, 512];

describe("the Debian package", () => {
  let folder;
  let deb;
  let root;
  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quillory-package-"));
    await run("cpack", ["--config", join(build, "CPackConfig.cmake"), "-B", folder]);
    const debs = (await readdir(folder)).filter((name) => name.endsWith(".deb"));
    assert.equal(debs.length, 1, `one package in ${debs}`);
    deb = join(folder, debs[0]);
    root = join(folder, "root");
    await run("dpkg-deb", ["-x", deb, root]);
  });
  after(async () => {
    await rm(folder, { recursive: true, force: true });
  });

  test("holds the program, the desktop entry, the metadata and the themed icons", async () => {
    const { stdout } = await run("dpkg-deb", ["--contents", deb]);
    const files = stdout
      .split("\n")
      .filter((line) => line.startsWith("-"))
      .map((line) => line.slice(line.indexOf("./") + 2))
      .sort();
    assert.deepEqual(
      files,
      [
        "usr/bin/quillory",
        ENTRY,
        METAINFO,
        `usr/share/icons/hicolor/scalable/apps/${ID}.svg`,
        ...ICON_SIZES.map((size) => `usr/share/icons/hicolor/${size}x${size}/apps/${ID}.png`),
      ].sort(),
    );
    const field = async (name) => (await run("dpkg-deb", ["--field", deb, name])).stdout.trim();
    assert.match(
      await field("Depends"),
      /libwebkit2gtk-4\.1-0 .*libsqlite3-0|libsqlite3-0.*libwebkit2gtk-4\.1-0/,
    );
    // The X11 paste keys go out through the X server's XTEST extension, from its client library.
    assert.match(await field("Depends"), /libxtst6/);
    assert.equal(await field("Recommends"), "wtype");
  });

  test("its icons are the sizes their folders name", async () => {
    for (const size of ICON_SIZES) {
      const png = await readFile(
        join(root, `usr/share/icons/hicolor/${size}x${size}/apps/${ID}.png`),
      );
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size]);
    }
  });

  test("its desktop entry and metadata pass the desktop's validators", async () => {
    await run("desktop-file-validate", [join(root, ENTRY)]);
    await run("appstreamcli", ["validate", "--no-net", join(root, METAINFO)]);
  });

  test("unpacked, it starts and shows its window with the themed icon and the entry's class", async () => {
    const entry = await readFile(join(root, ENTRY), "utf8");
    const wmClass = entry.match(/^StartupWMClass=(.*)$/m)[1];
    assert.equal(entry.match(/^Icon=(.*)$/m)[1], ID);
    const desktop = await startDesktop();
    const program = startProgram(desktop, {
      binary: join(root, "usr/bin/quillory"),
      env: { XDG_DATA_DIRS: `${join(root, "usr/share")}:/usr/share` },
    });
    try {
      const id = await mainWindow(desktop);
      assert.equal((await windowInfo(desktop, id)).state, "IsViewable");
      const { stdout: classes } = await desktop.exec("xprop", ["-id", id, "WM_CLASS"]);
      assert.equal(classes.trim(), `WM_CLASS(STRING) = "${wmClass}", "${wmClass}"`);
      // The theme's sizes, where the built-in icon gives 32 × 32 alone: smallest first, as many
      // as the X server takes in one window property.
      const { stdout: icons } = await desktop.exec("xprop", ["-id", id, "_NET_WM_ICON"], {
        maxBuffer: 64 * 1024 * 1024,
      });
      const sizes = [...icons.matchAll(/Icon \((\d+) x (\d+)\)/g)].map(
        (found) => `${found[1]}x${found[2]}`,
      );
      const theme = ICON_SIZES.map((size) => `${size}x${size}`);
      assert.deepEqual(sizes.slice(0, 5), theme.slice(0, 5));
      assert.deepEqual(sizes, theme.slice(0, sizes.length));
    } finally {
      await program.stop();
      await desktop.stop();
    }
  });
});
