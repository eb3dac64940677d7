// The tests' own desktops: X servers started side by side each get a display of their own, which
// answers at once and keeps what its clients left when the last of them has gone (a server that
// reset then dropped the connection of a program that was just starting).
import { test } from "node:test";
import assert from "node:assert/strict";
import { startDesktop } from "./lib/desktop.mjs";

test("desktops started at once each have their own display, which outlives its clients", async () => {
  const options = [{}, {}, {}, {}, { monitors: 2 }];
  const desktops = await Promise.all(options.map((option) => startDesktop(option)));
  try {
    assert.equal(new Set(desktops.map(({ display }) => display)).size, desktops.length);
    // Each client that sets a mark ends, the last of its server's clients.
    await Promise.all(
      desktops.map((desktop, index) =>
        desktop.exec("xprop", ["-root", "-f", "MARK", "8s", "-set", "MARK", `desktop ${index}`]),
      ),
    );
    for (const [index, desktop] of desktops.entries()) {
      const { stdout } = await desktop.exec("xprop", ["-root", "MARK"]);
      assert.equal(stdout.trim(), `MARK(STRING) = "desktop ${index}"`, desktop.display);
    }
  } finally {
    await Promise.all(desktops.map((desktop) => desktop.stop()));
  }
});
