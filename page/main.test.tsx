import { screen } from "@testing-library/preact";
import { expect, it } from "vitest";

it("mounts the page into #root and cancels every context menu", async () => {
  document.body.innerHTML = '<div id="root"></div><input />';

  await import("./main");

  expect(screen.getByRole("heading", { name: "Quillory" }).closest("#root")).not.toBeNull();
  for (const target of [screen.getByRole("textbox"), document.body]) {
    const request = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    target.dispatchEvent(request);
    expect(request.defaultPrevented).toBe(true);
  }
});
