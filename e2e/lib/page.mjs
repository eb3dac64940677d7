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
// On the shared-memory frame path (no GPU) WebDriver's screenshot waits for the page's next
// paint, which an idle page never makes: a dot too faint to change a pixel (black at opacity
// 0.001 rounds to nothing) blinks in the corner until the picture is taken. Blinking between
// transparent colours does not make WebKit paint.
export async function pageShot(session, name) {
  await painted(session);
  await mkdir(artifacts, { recursive: true });
  await session.driver.executeScript(`
    const dot = document.createElement("div");
    dot.style.cssText =
      "position: fixed; left: 0; top: 0; width: 1px; height: 1px; background: black; " +
      "opacity: 0; pointer-events: none";
    document.body.append(dot);
    const blink = setInterval(() => {
      dot.style.opacity = dot.style.opacity === "0" ? "0.001" : "0";
    }, 10);
    window.__stopShotBlink = () => {
      clearInterval(blink);
      dot.remove();
    };`);
  try {
    await writeFile(join(artifacts, name), await session.driver.takeScreenshot(), "base64");
  } finally {
    await session.driver.executeScript("window.__stopShotBlink()");
  }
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
