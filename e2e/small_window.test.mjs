// Small windows, from the window's minimum up: in both views and in the editor, what the user
// must see is measured from the elements' boxes in the real program (a title's first 20
// characters, readable tag chips, the editor's tags, every action clear of the add button), and
// pictured in e2e/artifacts.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { eventually, startDesktop } from "./lib/desktop.mjs";
import { seedLibrary } from "./lib/library.mjs";
import { pageHelpers, pageShot } from "./lib/page.mjs";
import { startSession } from "./lib/program.mjs";
import { mainWindow } from "./lib/window.mjs";

const SIZES = [
  { width: 720, height: 480 },
  { width: 800, height: 600 },
];

const TAGS = ["工作", "写作助手与润色", "代码", "翻译"].map((name, index) => ({
  id: `t-${index}`,
  name,
  color: ["#3B82F6", "#F59E0B", "#10B981", "#EC4899"][index],
}));
const PROMPTS = Array.from({ length: 14 }, (_, index) => ({
  id: `p-${index}`,
  title: `第${index}条很长的提示词标题用来检查窄窗口里能看到至少二十个字`,
  content: `第 ${index} 条提示词的内容`,
  updatedAt: `2026-11-${String(10 + index).padStart(2, "0")}T08:00:00.000Z`,
  tags: TAGS.slice(0, (index % 4) + 1).map((tag) => tag.id),
  isFavorite: index % 3 === 0,
}));

const ACTIONS = ["复制提示词", "编辑提示词", "删除提示词"];

const overlaps = (a, b) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = (box, { width, height }) =>
  box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height;

describe("every view at the window's minimum and at 800×600", () => {
  let desktop;
  let session;
  let view;
  let windowId;

  const box = (xpath) =>
    view.driver.executeScript(
      `const element = document.evaluate(arguments[0], document, null,
         XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
       return element && element.getBoundingClientRect().toJSON();`,
      xpath,
    );
  // The page seeing the new size is the wait, not xdotool's --sync, which waits on the X window
  // alone (a run of the suite once stalled in this file until its ten minutes were up).
  const resize = async ({ width, height }) => {
    await desktop.exec("xdotool", ["windowsize", windowId, `${width}`, `${height}`]);
    await eventually(async () =>
      assert.deepEqual(await view.driver.executeScript("return [innerWidth, innerHeight]"), [
        width,
        height,
      ]),
    );
  };
  // The program's tooltip windows on the screen: mapped top-level windows that bear the
  // program's name (its own windows bear their titles).
  const shownTooltips = async () => {
    const { stdout } = await desktop.exec("xwininfo", ["-root", "-children"]);
    const named = [...stdout.matchAll(/^\s+(0x[0-9a-f]+) "app\.quillory\.Quillory":/gm)];
    const shown = [];
    for (const [, id] of named) {
      const { stdout: info } = await desktop.exec("xwininfo", ["-id", id]);
      if (/Map State: IsViewable/.test(info)) shown.push(id);
    }
    return shown;
  };
  const scrollTo = (where) =>
    view.driver.executeScript(
      "const area = document.querySelector('[data-focus-home]'); area.scrollTop = arguments[0] === 'end' ? area.scrollHeight : 0;",
      where,
    );
  // At the end of the list: the last item's actions lie in the window and clear of the add
  // button.
  const actionsClearAtEnd = async (lastItem, size) => {
    await scrollTo("end");
    const add = await box("//button[@aria-label='创建新提示词']");
    for (const action of ACTIONS) {
      const button = await eventually(async () => {
        const found = await box(`${lastItem}//button[@title='${action}']`);
        assert.ok(found, `${action} not drawn`);
        return found;
      });
      assert.equal(overlaps(button, add), false, `${action} lies under the add button`);
      assert.ok(inside(button, size), `${action} ${JSON.stringify(button)}`);
    }
    await scrollTo("top");
  };

  before(async () => {
    desktop = await startDesktop();
    await seedLibrary(desktop, { tags: TAGS, prompts: PROMPTS });
    session = await startSession(desktop);
    view = pageHelpers(session);
    windowId = await mainWindow(desktop);
    await eventually(async () => assert.ok((await view.texts("article h3")).length > 0));
  });
  after(async () => {
    await session?.stop();
    await desktop?.stop();
  });

  // The editor's body field's height at each size.
  const sizes = {};
  for (const size of SIZES) {
    const name = `${size.width}x${size.height}`;

    test(`the table at ${name}: 20 title characters, readable chips, actions clear of the add button`, async () => {
      await resize(size);
      await view.click("//button[@aria-label='列表视图']");
      await eventually(async () => assert.ok((await view.texts("tbody tr[data-index]")).length));
      const rows = await view.driver.executeScript(`
        const visible = (element) => {
          const { top, bottom } = element.getBoundingClientRect();
          return bottom > 0 && top < innerHeight;
        };
        // The box of the first n characters of the element's text.
        const span = (element, n) => {
          const text = document.createTreeWalker(element, NodeFilter.SHOW_TEXT).nextNode();
          const range = document.createRange();
          range.setStart(text, 0);
          range.setEnd(text, Math.min(n, text.length));
          return range.getBoundingClientRect();
        };
        return Array.from(document.querySelectorAll("tbody tr[data-index]"))
          .filter(visible)
          .map((row) => {
            const title = row.querySelector("[data-title]");
            const titleBox = title.getBoundingClientRect();
            return {
              titleFits: span(title, 20).right <= titleBox.right,
              chips: Array.from(row.querySelectorAll(".tag-chip"), (chip) => {
                const label = chip.querySelector(".truncate");
                return {
                  name: label.textContent,
                  // The first three characters (or the whole name) show.
                  readable: span(label, 3).right <= label.getBoundingClientRect().right + 0.5,
                  inCell: chip.getBoundingClientRect().right <= chip.closest("td").getBoundingClientRect().right,
                };
              }),
              more: row.querySelector("[title*='、']")?.textContent ?? null,
              tags: row.querySelectorAll(".tag-chip").length,
            };
          });
      `);
      assert.ok(rows.length >= 3, JSON.stringify(rows));
      for (const row of rows) {
        assert.ok(row.titleFits, `title cut short: ${JSON.stringify(row)}`);
        for (const chip of row.chips) {
          assert.ok(chip.readable && chip.inCell, JSON.stringify(chip));
        }
      }
      // Rows with three or four tags show one chip and count the rest.
      assert.ok(
        rows.some((row) => row.more === "+2" || row.more === "+3"),
        JSON.stringify(rows),
      );
      await pageShot(session, `small-list-${name}.png`);
      await actionsClearAtEnd("//tbody/tr[@data-index][last()]", size);
    });

    test(`the grid at ${name}: the last card's actions clear of the add button`, async () => {
      await resize(size);
      await view.click("//button[@aria-label='网格视图']");
      await eventually(async () => assert.ok((await view.texts("article h3")).length));
      await pageShot(session, `small-grid-${name}.png`);
      await actionsClearAtEnd("(//article)[last()]", size);
    });

    test(`the editor at ${name}: its tags in sight, the body field as tall as the room allows`, async () => {
      await resize(size);
      await view.click("(//article)[1]//button[@title='编辑提示词']");
      const editor = "//*[@role='dialog'][.//h2[normalize-space(.)='编辑提示词']]";
      const panel = await eventually(async () => {
        const found = await box(editor);
        assert.ok(found);
        return found;
      });
      assert.ok(inside(panel, size), JSON.stringify(panel));
      const scroller = await box(`${editor}//form/div[1]`);
      for (const part of [
        `${editor}//input[@placeholder='输入新标签...']`,
        `${editor}//button[starts-with(@aria-label, '移除标签 ')]`,
        `${editor}//button[normalize-space(.)='保存']`,
      ]) {
        const found = await box(part);
        assert.ok(found, part);
        assert.ok(inside(found, size), `${part}: ${JSON.stringify(found)}`);
        if (!part.endsWith("'保存']")) {
          assert.ok(found.bottom <= scroller.bottom, `${part} below the fold`);
        }
      }
      const body = await box(`${editor}//textarea`);
      sizes[name] = body.height;
      assert.ok(body.height >= 80, JSON.stringify(body));
      await pageShot(session, `small-editor-${name}.png`);
      await view.click(`${editor}//button[normalize-space(.)='取消']`);
      await eventually(async () => assert.equal(await box(editor), null));
    });
  }

  test("a button's tooltip closes when the dialog it opens comes up", async () => {
    await resize(SIZES[1]);
    await view.click("//button[@aria-label='网格视图']");
    const edit = await box("(//article)[1]//button[@title='编辑提示词']");
    const [x, y] = [edit.left + edit.width / 2, edit.top + edit.height / 2].map(Math.round);
    // The toolkit shows a tooltip after the pointer moved onto the button and rested there.
    await desktop.exec("xdotool", ["mousemove", "--window", windowId, `${x - 4}`, `${y}`]);
    await desktop.exec("xdotool", ["mousemove", "--window", windowId, `${x}`, `${y}`]);
    await eventually(async () => assert.equal((await shownTooltips()).length, 1));
    await desktop.exec("xdotool", ["click", "1"]);
    const editor = "//*[@role='dialog'][.//h2[normalize-space(.)='编辑提示词']]";
    await eventually(async () => assert.ok(await box(editor)));
    await eventually(async () => assert.deepEqual(await shownTooltips(), []));
    await view.click(`${editor}//button[normalize-space(.)='取消']`);
  });

  test("the body field grows with the window", () => {
    assert.ok(sizes["800x600"] > sizes["720x480"], JSON.stringify(sizes));
  });
});
