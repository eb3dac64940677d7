// What the window and the tray show after each change, at 800×600 and at the window's minimum
// size, in the real program: driven through WebDriver and xdotool, with the database file and the
// tray menu (D-Bus) read back, and pictures of the main views in e2e/artifacts.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { eventually, startDesktop } from "./lib/desktop.mjs";
import { seedLibrary } from "./lib/library.mjs";
import { pageHelpers, pageShot } from "./lib/page.mjs";
import { startSession } from "./lib/program.mjs";
import { menuEntries, startWatcher } from "./lib/tray.mjs";
import { mainWindow, windowInfo } from "./lib/window.mjs";

// The smallest window the program lets the user make.
const MINIMUM = { width: 720, height: 480 };

const LONG_TITLE = "很长的标题".repeat(20) + "x".repeat(200);
const TAG = { id: "t-work", name: "工作", color: "#3B82F6" };
const PROMPTS = [
  {
    id: "p-long",
    title: LONG_TITLE,
    content: "https://example.com/" + "a-very-long-path-segment/".repeat(4) + " 之后的说明",
    updatedAt: "2024-03-01T08:00:00.000Z",
    lastUsedAt: "2024-03-01 08:00:00",
    tags: [TAG.id],
  },
  ...Array.from({ length: 11 }, (_, index) => ({
    id: `p-${index}`,
    title: `提示词 ${index}`,
    content: `第 ${index} 条提示词的内容`,
    updatedAt: `2024-02-${String(10 + index).padStart(2, "0")}T08:00:00.000Z`,
    lastUsedAt: `2024-02-${String(10 + index).padStart(2, "0")} 08:00:00`,
  })),
];

async function sqlite(desktop, query) {
  const { stdout } = await desktop.exec("sqlite3", [join(desktop.dataDir, "quillory.db"), query]);
  return stdout.trim();
}

function page(session) {
  const base = pageHelpers(session);
  return {
    ...base,
    button: (name, scope = "") =>
      `${scope}//button[@aria-label='${name}' or @title='${name}' or normalize-space(.)='${name}']`,
    sidebarTags: async () => (await base.texts("aside nav > button")).slice(2),
    // The element's box in the page's coordinates, and the window's inner size.
    box: (xpath) =>
      base.driver.executeScript(
        `const element = document.evaluate(arguments[0], document, null,
           XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
         const { left, top, right, bottom, width, height } = element.getBoundingClientRect();
         return { left, top, right, bottom, width, height,
                  windowWidth: innerWidth, windowHeight: innerHeight };`,
        xpath,
      ),
    focusInside: (selector) =>
      base.driver.executeScript(
        "return document.querySelector(arguments[0]).contains(document.activeElement)",
        selector,
      ),
    scrollToEnd: () =>
      base.driver.executeScript(
        "const area = document.querySelector('[data-focus-home]'); area.scrollTop = area.scrollHeight;",
      ),
  };
}

const inside = (box) =>
  box.left >= 0 && box.top >= 0 && box.right <= box.windowWidth && box.bottom <= box.windowHeight;
const overlaps = (a, b) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe("the window stays true after every change, at any size", () => {
  let desktop;
  let watcher;
  let session;
  let view;
  let windowId;
  const resize = async (width, height) => {
    await desktop.exec("xdotool", ["windowsize", windowId, String(width), String(height)]);
    await eventually(async () =>
      assert.equal(await view.driver.executeScript("return innerWidth"), width),
    );
  };

  before(async () => {
    desktop = await startDesktop();
    await seedLibrary(desktop, { tags: [TAG], prompts: PROMPTS });
    watcher = await startWatcher(desktop);
    session = await startSession(desktop);
    view = page(session);
    windowId = await mainWindow(desktop);
    await eventually(async () => assert.equal((await view.texts("article h3"))[0], LONG_TITLE));
  });
  after(async () => {
    await session?.stop();
    watcher?.stop();
    await desktop?.stop();
  });

  test("declares Simplified Chinese and names its faces first", async () => {
    assert.equal(await view.driver.executeScript("return document.documentElement.lang"), "zh-CN");
    const family = await view.driver.executeScript(
      "return getComputedStyle(document.body).fontFamily",
    );
    assert.match(family, /^"Noto Sans CJK SC"/);
  });

  test("a new prompt with a new tag: focus in the editor, one write for a double click, the sidebar at once", async () => {
    await view.click(view.button("创建新提示词"));
    const editor = "[role=dialog]";
    await eventually(async () => assert.equal(await view.focusInside(editor), true));
    assert.equal(
      await view.driver.executeScript("return document.activeElement.getAttribute('placeholder')"),
      "输入提示词标题...",
    );
    await view.driver.switchTo().activeElement().sendKeys(Key.TAB);
    assert.equal(await view.focusInside(editor), true);
    await pageShot(session, "layout-editor-800x600.png");

    const dialog = await view.driver.findElement(By.css(editor));
    await (
      await dialog.findElement(By.css("input[placeholder='输入提示词标题...']"))
    ).sendKeys("双击保存");
    await (await dialog.findElement(By.css("textarea"))).sendKeys("只存一次");
    await (
      await dialog.findElement(By.css("input[placeholder='输入新标签...']"))
    ).sendKeys("新标签", Key.ENTER);
    const save = await dialog.findElement(By.xpath(".//button[@type='submit']"));
    await view.driver.actions().doubleClick(save).perform();

    await eventually(async () => assert.deepEqual(await view.texts("[role=dialog]"), []));
    assert.equal(
      await sqlite(desktop, "SELECT COUNT(*) FROM prompts WHERE title = '双击保存'"),
      "1",
    );
    assert.equal(await sqlite(desktop, "SELECT COUNT(*) FROM tags WHERE name = '新标签'"), "1");
    await eventually(async () => assert.deepEqual(await view.sidebarTags(), ["工作1", "新标签1"]));
  });

  test("deleting a prompt the tray lists takes it out of the tray and its tag's count", async () => {
    const item = await watcher.item();
    const recent = async () => (await menuEntries(desktop, item)).filter((e) => e.startsWith("  "));
    await eventually(async () => assert.ok((await recent()).includes("  双击保存")));

    await view.click(view.button("删除提示词", "//article[.//h3[text()='双击保存']]"));
    await view.click("//div[@role='alertdialog']//button[text()='删除']");
    await eventually(async () => assert.equal((await recent()).includes("  双击保存"), false));
    await eventually(async () => assert.deepEqual(await view.sidebarTags(), ["工作1", "新标签"]));
  });

  test("the list at 800×600: one line per row, date (folded under the title) and actions in the window, none under the add button", async () => {
    await view.click(view.button("列表视图"));
    const longRow = `//tr[.//div[@title='${LONG_TITLE}']]`;
    const remove = await view.box(`${longRow}//button[@title='删除提示词']`);
    assert.ok(inside(remove), JSON.stringify(remove));
    // Every date whole and on one line: at this width it stands under the title.
    const dates = await view.driver.executeScript(
      `return Array.from(document.querySelectorAll("tbody tr[data-index] td:first-child [title].whitespace-nowrap"), (date) => {
         const text = document.createRange();
         text.selectNodeContents(date);
         const { right, height } = text.getBoundingClientRect();
         return right <= date.getBoundingClientRect().right && height <= 20 && date.textContent !== "";
       })`,
    );
    assert.ok(dates.length > 0 && dates.every(Boolean), JSON.stringify(dates));
    // The table fits its pane: no sideways scrolling hides a column.
    const table = await view.box("//table");
    assert.ok(table.right <= table.windowWidth, JSON.stringify(table));
    // Every row is as high as the list expects before measuring it.
    const heights = await view.driver.executeScript(
      "return Array.from(document.querySelectorAll('tbody tr[data-index]'), (row) => row.getBoundingClientRect().height)",
    );
    assert.deepEqual([...new Set(heights)], [73]);
    await pageShot(session, "layout-list-800x600.png");

    await view.scrollToEnd();
    const add = await view.box(view.button("创建新提示词"));
    const lastRow = "//tbody/tr[@data-index][last()]";
    for (const action of ["复制提示词", "编辑提示词", "删除提示词"]) {
      const box = await eventually(() => view.box(`${lastRow}//button[@title='${action}']`));
      assert.equal(overlaps(box, add), false, `${action} lies under the add button`);
      assert.ok(inside(box), JSON.stringify(box));
    }
  });

  test("the grid at 800×600: cards of one height, the last card's actions clear of the add button at the end", async () => {
    await view.click(view.button("网格视图"));
    // Every card as tall as the grid places it before drawing, with nothing cut at its foot.
    const cards = await view.driver.executeScript(
      "return Array.from(document.querySelectorAll('article'), (card) => [card.getBoundingClientRect().height, card.scrollHeight - card.clientHeight])",
    );
    assert.ok(cards.length > 0);
    assert.deepEqual([...new Set(cards.map(String))], ["229,0"]);
    // The long title keeps its ellipsis on one line.
    const title = await view.driver.executeScript(
      "const h = document.querySelector('article h3[title^=\"很长的标题\"]'); return [h.scrollWidth > h.clientWidth, getComputedStyle(h).textOverflow, h.getBoundingClientRect().height];",
    );
    assert.deepEqual(title.slice(0, 2), [true, "ellipsis"]);
    await view.scrollToEnd();
    const add = await view.box(view.button("创建新提示词"));
    const lastCard = "(//article)[last()]";
    for (const action of ["复制提示词", "编辑提示词", "删除提示词"]) {
      const box = await eventually(() => view.box(`${lastCard}//button[@title='${action}']`));
      assert.equal(overlaps(box, add), false, `${action} lies under the add button`);
    }
    await view.driver.executeScript("document.querySelector('[data-focus-home]').scrollTop = 0");
    await pageShot(session, "layout-grid-800x600.png");
  });

  test("the window keeps its minimum size, at which header, lists and dialogs fit", async () => {
    await desktop.exec("xdotool", ["windowsize", windowId, "600", "400"]);
    await eventually(async () => {
      const { width, height } = await windowInfo(desktop, windowId);
      assert.deepEqual({ width, height }, MINIMUM);
    });
    await resize(MINIMUM.width, MINIMUM.height);

    const heading = await view.box("//header/h2");
    assert.ok(heading.width >= 80, JSON.stringify(heading));
    for (const name of ["网格视图", "列表视图"]) {
      const box = await view.box(view.button(name));
      assert.ok(inside(box), `${name}: ${JSON.stringify(box)}`);
    }
    await pageShot(session, "layout-grid-minimum.png");

    await view.click(view.button("列表视图"));
    const remove = await view.box(
      `//tr[.//div[@title='${LONG_TITLE}']]//button[@title='删除提示词']`,
    );
    assert.ok(inside(remove), JSON.stringify(remove));
    await pageShot(session, "layout-list-minimum.png");
    await view.click(view.button("网格视图"));

    for (const [open, heading, close, shot] of [
      [view.button("创建新提示词"), "创建提示词", "取消", "editor"],
      [view.button("管理标签"), "标签管理", "关闭", "tag-manager"],
      ["//aside//button[normalize-space(.)='设置']", "设置", "取消", "settings"],
    ]) {
      await view.click(open);
      const panel = `//*[@role='dialog'][.//h2[normalize-space(.)='${heading}']]`;
      const box = await eventually(() => view.box(panel));
      assert.ok(inside(box), `${heading}: ${JSON.stringify(box)}`);
      const button = await view.box(`${panel}//button[normalize-space(.)='${close}']`);
      assert.ok(inside(button), `${heading} ${close}: ${JSON.stringify(button)}`);
      await pageShot(session, `layout-${shot}-minimum.png`);
      await view.click(`${panel}//button[normalize-space(.)='${close}']`);
    }
    await resize(800, 600);
  });
});
