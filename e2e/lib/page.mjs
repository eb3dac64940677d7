// The page in a WebDriver session: what the tests read, click and picture in it.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { artifacts } from "./desktop.mjs";

// Resolves once the page has drawn a frame with its current state. Right after start-up the
// first frames take seconds, and pictures taken before then show an older state.
export async function painted(session) {
  await session.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
}

// The page as the web view renders it. Reading the X window's pixels can give an empty frame
// while the web view composites on its own, and the toolkit's own bubbles are not part of it.
export async function pageShot(session, name) {
  await painted(session);
  await mkdir(artifacts, { recursive: true });
  await writeFile(join(artifacts, name), await session.driver.takeScreenshot(), "base64");
}

// The helpers every test file's view of the page starts from.
export function pageHelpers(session) {
  const { driver } = session;
  const find = (xpath) => driver.findElement(By.xpath(xpath));
  return {
    driver,
    find,
    async click(xpath) {
      await (await find(xpath)).click();
    },
    // The text of each element the CSS selector matches, in document order.
    texts: (selector) =>
      driver.executeScript(
        "return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent)",
        selector,
      ),
    async replaceText(element, text) {
      await element.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
      if (text) await element.sendKeys(text);
    },
  };
}
