// A library of 10,000 prompts in the real program, used with real input: the list shows, its
// end is reached from the keyboard, and a word of one prompt's body finds that prompt alone.
// Timing belongs to bench/page_bench.mjs; the waits here are only generous.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { By, Key } from "selenium-webdriver";
import { eventually, startDesktop } from "./lib/desktop.mjs";
import { codeWord, generateLibrary } from "./lib/large_library.mjs";
import { seedLibrary } from "./lib/library.mjs";
import { pageShot } from "./lib/page.mjs";
import { startSession } from "./lib/program.mjs";

const COUNT = 10000;
const LIST = "main > div:last-child";
const PATIENCE = { timeout: 300000, interval: 500 };

describe("a library of 10,000 prompts", () => {
  let desktop;
  let session;
  let driver;
  before(async () => {
    desktop = await startDesktop();
    await seedLibrary(desktop, generateLibrary(COUNT));
    session = await startSession(desktop);
    driver = session.driver;
  });
  after(async () => {
    await session?.stop();
    await desktop?.stop();
  });

  // The prompts the list has in the document, in document order.
  const listed = () =>
    driver.executeScript(
      `return Array.from(document.querySelectorAll("${LIST} [data-prompt-id]"),
         (element) => element.dataset.promptId)`,
    );

  test("shows the newest prompts first", async () => {
    await eventually(async () => assert.equal((await listed())[0], "p-0"), PATIENCE);
  });

  // Where the prompt's card is: null when it is not in the document, else whether it lies in
  // the list's visible part, and its text.
  const card = (id) =>
    driver.executeScript(
      `const card = document.querySelector('${LIST} [data-prompt-id="' + arguments[0] + '"]');
       if (!card) return null;
       const seen = document.querySelector("${LIST}").getBoundingClientRect();
       const box = card.getBoundingClientRect();
       return { inside: box.height > 0 && box.top < seen.bottom && box.bottom > seen.top,
                text: card.textContent };`,
      id,
    );

  test("reaches the oldest prompt with the End key", async () => {
    const oldest = `p-${COUNT - 1}`;
    const list = await driver.findElement(By.css(LIST));
    const { width } = await list.getRect();
    // In the list's left padding, clear of any card and its buttons: the press makes the list
    // the target of keyboard scrolling.
    await driver
      .actions()
      .move({ origin: list, x: -Math.floor(width / 2) + 8, y: 0 })
      .click()
      .perform();
    // Lists that learn their rows' heights as they draw them may grow after the first jump.
    await eventually(async () => {
      await driver.actions().sendKeys(Key.END).perform();
      const place = await card(oldest);
      assert.ok(place, `${oldest} is not in the document`);
      assert.ok(place.inside, `${oldest} is in the document but not in the visible part`);
      assert.match(place.text, new RegExp(` ${COUNT}`));
    }, PATIENCE);
    await pageShot(session, "scale-oldest.png");
  });

  test("finds exactly one prompt by a word of its body, typed key by key", async () => {
    const id = "p-4321";
    const word = codeWord(4321);
    const field = await driver.findElement(By.css("header input"));
    await field.click();
    for (const key of word) {
      await driver.actions().sendKeys(key).perform();
    }
    await eventually(async () => assert.deepEqual(await listed(), [id]), PATIENCE);
    const place = await card(id);
    assert.ok(place.inside, `${id} is in the document but not in the visible part`);
    assert.ok(place.text.includes(`项目代号 ${word}`), place.text);
  });
});
