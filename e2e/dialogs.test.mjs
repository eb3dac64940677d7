// The prompt editor, the tag manager and the settings dialog as a person uses them in the real
// program: driven through WebDriver, with the database file, the clipboard, a second X client
// and the tray menu (D-Bus) read back.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { eventually, startDesktop } from "./lib/desktop.mjs";
import { seedLibrary } from "./lib/library.mjs";
import { painted, pageHelpers, pageShot } from "./lib/page.mjs";
import { startPasteTarget } from "./lib/paste_target.mjs";
import { startSession } from "./lib/program.mjs";
import { clickEntry, menuEntries, startWatcher } from "./lib/tray.mjs";
import { windowShot } from "./lib/window.mjs";

// The stored tag's colour is in neither palette, so a chip in it can only come from the store.
const STORED_TAG = { id: "t-work", name: "工作", color: "#6B7280" };
const STORED_PROMPT = {
  id: "p-minutes",
  title: "会议纪要",
  content: "请整理以下会议记录：",
  updatedAt: "2024-01-01T08:00:00.000Z",
  lastUsedAt: "2024-01-01 08:00:00",
  tags: [STORED_TAG.id],
};
const EDITOR_PALETTE = [
  "#3B82F6",
  "#10B981",
  "#8B5CF6",
  "#EC4899",
  "#F59E0B",
  "#6366F1",
  "#EF4444",
  "#14B8A6",
  "#9333EA",
  "#F97316",
];
const TITLE = "每日计划";
const CONTENT = "列出今天最重要的三件事";

const rgb = (hex) =>
  `rgb(${[1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)).join(", ")})`;
const literal = (text) => `'${text}'`;

async function sqlite(desktop, query) {
  const { stdout } = await desktop.exec("sqlite3", [
    "-json",
    join(desktop.dataDir, "quillory.db"),
    query,
  ]);
  return stdout.trim() ? JSON.parse(stdout) : [];
}

// The tags linked to a prompt, by name, as the database holds them.
async function linkedTags(desktop, title) {
  return sqlite(
    desktop,
    `SELECT t.id, t.name, t.color FROM prompts p JOIN prompt_tags pt ON pt.prompt_id = p.id
     JOIN tags t ON t.id = pt.tag_id WHERE p.title = ${literal(title)} ORDER BY t.name`,
  );
}

function page(session) {
  const base = pageHelpers(session);
  return {
    ...base,
    dialog: (heading) => `//*[@role='dialog'][.//h2[normalize-space(.)='${heading}']]`,
    // A button by its accessible label, tooltip or text, inside the scope.
    button: (name, scope = "") =>
      `${scope}//button[@aria-label='${name}' or @title='${name}' or normalize-space(.)='${name}']`,
    async isShown(xpath) {
      return (await base.driver.findElements(By.xpath(xpath))).length > 0;
    },
    focusedPlaceholder: () =>
      base.driver.executeScript("return document.activeElement.getAttribute('placeholder')"),
    // The chips of a card (its tags) or of the editor, as [name, text colour] pairs.
    chips: (scopeXpath) =>
      base.driver.executeScript(
        `const scope = document.evaluate(arguments[0], document, null,
           XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
         // A chip's ground is its tag's colour, made faint; its text a readable shade of it.
         return Array.from(scope.querySelectorAll("span[style]"), (chip) => [
           chip.textContent.trim(),
           "rgb(" + getComputedStyle(chip).backgroundColor.match(/[\\d.]+/g).slice(0, 3).join(", ") + ")",
         ]);`,
        scopeXpath,
      ),
    sidebarTags: async () => (await base.texts("aside nav > button")).slice(2),
  };
}

// Opens the tag manager and waits for its list: "加载中..." above it shifts the rows down.
async function openTagManager(view) {
  await view.click(view.button("管理标签"));
  const manager = view.dialog("标签管理");
  await eventually(async () => {
    assert.ok(await view.isShown(`${manager}//ul`));
    assert.equal(await view.isShown(`${manager}//*[text()='加载中...']`), false);
  });
  return manager;
}

const card = (title) => `//article[.//h3[normalize-space(.)='${title}']]`;

describe("the dialogs in the real program", () => {
  let desktop;
  let watcher;
  let session;
  let view;
  before(async () => {
    desktop = await startDesktop();
    await seedLibrary(desktop, { tags: [STORED_TAG], prompts: [STORED_PROMPT] });
    watcher = await startWatcher(desktop);
    session = await startSession(desktop);
    view = page(session);
    await eventually(() => view.find(card(STORED_PROMPT.title)));
  });
  after(async () => {
    await session?.stop();
    watcher?.stop();
    await desktop?.stop();
  });

  test("the editor will not save without a title and a content, and says so", async () => {
    await view.click(view.button("创建新提示词"));
    const editor = view.dialog("创建提示词");
    await view.find(editor);
    await view.click(view.button("保存", editor));
    assert.equal(await view.focusedPlaceholder(), "输入提示词标题...");
    assert.equal(
      await view.driver.executeScript("return document.activeElement.validationMessage"),
      "请填写此字段。",
    );
    // The notice is drawn by the toolkit over the page, so only the window's pixels show it,
    // shortly after the page's frame.
    await painted(session);
    await new Promise((done) => setTimeout(done, 500));
    await windowShot(desktop, "dialogs-editor-required.png");

    await (await view.find(`${editor}//input[@placeholder='输入提示词标题...']`)).sendKeys(TITLE);
    await view.click(view.button("保存", editor));
    assert.equal(await view.focusedPlaceholder(), "在这里输入提示词内容...");
    assert.ok(await view.isShown(editor));
  });

  test("creates a prompt with two new tags and one stored tag name", async () => {
    const editor = view.dialog("创建提示词");
    await (await view.find(`${editor}//textarea`)).sendKeys(CONTENT);
    const tagField = await view.find(`${editor}//input[@placeholder='输入新标签...']`);
    await tagField.sendKeys("  写作 ", Key.ENTER);
    await tagField.sendKeys("灵感");
    await view.click(view.button("添加", editor));
    await tagField.sendKeys(STORED_TAG.name, Key.ENTER);
    assert.equal(await tagField.getAttribute("value"), "");
    assert.ok(await view.isShown(editor), "Enter in the tag field saved the prompt");
    const typed = await view.chips(editor);
    // New tags take the palette's colours in order, the library's grey taking none of them; the
    // stored tag shows in its own colour.
    assert.deepEqual(typed, [
      ["写作", rgb(EDITOR_PALETTE[0])],
      ["灵感", rgb(EDITOR_PALETTE[1])],
      ["工作", rgb(STORED_TAG.color)],
    ]);
    await view.driver.executeScript("arguments[0].scrollIntoView()", tagField);
    await pageShot(session, "dialogs-editor.png");

    await view.click(view.button("保存", editor));
    await eventually(async () => assert.equal(await view.isShown(editor), false));
    const chips = await eventually(() => view.chips(card(TITLE)));
    assert.deepEqual(new Map(chips).get(STORED_TAG.name), rgb(STORED_TAG.color));
    assert.deepEqual(chips.map(([name]) => name).sort(), ["写作", "工作", "灵感"].sort());

    const links = await linkedTags(desktop, TITLE);
    assert.deepEqual(
      links.map((tag) => tag.name),
      ["写作", "工作", "灵感"].sort(),
    );
    assert.deepEqual(
      links.find((tag) => tag.name === STORED_TAG.name),
      STORED_TAG,
    );
    for (const tag of links.filter((tag) => tag.id !== STORED_TAG.id)) {
      assert.ok(EDITOR_PALETTE.includes(tag.color), tag.color);
    }
    const [{ count }] = await sqlite(
      desktop,
      `SELECT COUNT(*) AS count FROM tags WHERE name = ${literal(STORED_TAG.name)}`,
    );
    assert.equal(count, 1);
  });

  test("edits the prompt and removes a tag", async () => {
    await view.click(view.button("编辑提示词", card(TITLE)));
    const editor = view.dialog("编辑提示词");
    const title = await view.find(`${editor}//input[@placeholder='输入提示词标题...']`);
    assert.equal(await title.getAttribute("value"), TITLE);
    await view.click(view.button("移除标签 灵感", editor));
    assert.deepEqual(
      (await view.chips(editor)).map(([name]) => name).sort(),
      ["写作", "工作"].sort(),
    );
    await view.click(view.button("保存", editor));
    await eventually(async () =>
      assert.deepEqual(
        (await view.chips(card(TITLE))).map(([name]) => name).sort(),
        ["写作", "工作"].sort(),
      ),
    );
    assert.deepEqual(
      (await linkedTags(desktop, TITLE)).map((tag) => tag.name),
      ["写作", "工作"].sort(),
    );
  });

  test("renames and recolours a tag: the sidebar follows at once, the cards on closing", async () => {
    const manager = await openTagManager(view);
    await eventually(async () =>
      assert.deepEqual(
        await view.driver.executeScript(
          "return Array.from(document.querySelectorAll('[role=dialog] li'), (li) => li.textContent)",
        ),
        // As Chinese readers sort them: gongzuo, linggan, xiezuo.
        ["工作2", "灵感0", "写作1"],
      ),
    );
    await view.click(view.button("编辑标签 写作", manager));
    const name = await view.find(`${manager}//input[@placeholder='输入标签名称']`);
    await view.replaceText(name, "  ");
    assert.equal(await (await view.find(view.button("保存", manager))).isEnabled(), false);
    await view.replaceText(name, "随笔");
    await view.click(view.button("选择颜色 #8B5CF6", manager));
    await pageShot(session, "dialogs-tag-manager-edit.png");
    await view.click(view.button("保存", manager));

    await eventually(async () => assert.ok((await view.sidebarTags()).includes("随笔1")));
    assert.ok(await view.isShown(manager));
    await view.click(`${manager}//button[normalize-space(.)='关闭']`);
    await eventually(async () =>
      assert.equal(new Map(await view.chips(card(TITLE))).get("随笔"), rgb("#8B5CF6")),
    );
    const [renamed] = await sqlite(desktop, "SELECT name, color FROM tags WHERE name = '随笔'");
    assert.deepEqual(renamed, { name: "随笔", color: "#8B5CF6" });
  });

  test("deletes a tag after confirmation, from the sidebar and then from the cards", async () => {
    const manager = await openTagManager(view);
    await view.click(view.button(`删除标签 ${STORED_TAG.name}`, manager));
    const confirm = "//*[@role='alertdialog']";
    await view.find(
      `${confirm}//p[text()='确定要删除这个标签吗？此操作无法撤销，并且将从所有提示词中移除此标签。']`,
    );
    await pageShot(session, "dialogs-tag-delete-confirm.png");
    await view.click(view.button("删除", confirm));

    await eventually(async () =>
      assert.deepEqual((await view.sidebarTags()).sort(), ["灵感", "随笔1"].sort()),
    );
    await view.click(`${manager}//button[@aria-label='关闭']`);
    await eventually(async () => {
      assert.deepEqual(await view.chips(card(STORED_PROMPT.title)), []);
      assert.deepEqual(
        (await view.chips(card(TITLE))).map(([name]) => name),
        ["随笔"],
      );
    });
    assert.deepEqual(
      await sqlite(
        desktop,
        `SELECT tag_id FROM prompt_tags WHERE tag_id = ${literal(STORED_TAG.id)}
         UNION ALL SELECT id FROM tags WHERE id = ${literal(STORED_TAG.id)}`,
      ),
      [],
    );
  });

  test("a rename onto another tag's name asks, then merges the two into that tag", async () => {
    const manager = await openTagManager(view);
    await view.click(view.button("编辑标签 灵感", manager));
    const name = await view.find(`${manager}//input[@placeholder='输入标签名称']`);
    await view.replaceText(name, "随笔");
    await name.sendKeys(Key.ENTER);
    const question = "//*[@role='alertdialog']";
    await eventually(() => view.find(`${question}//h2[text()='合并到已有标签「随笔」？']`));
    await pageShot(session, "dialogs-tag-merge-confirm.png");
    await view.click(view.button("合并", question));

    await eventually(async () => assert.deepEqual(await view.sidebarTags(), ["随笔1"]));
    await view.click(`${manager}//button[normalize-space(.)='关闭']`);
    assert.deepEqual(await sqlite(desktop, "SELECT name, color FROM tags"), [
      { name: "随笔", color: "#8B5CF6" },
    ]);
  });

  test("the settings dialog names the paste mechanism of an X11 session", async () => {
    await view.click(view.button("设置", "//aside"));
    const settings = view.dialog("设置");
    await eventually(() =>
      view.find(`${settings}//*[@role='note']/p[normalize-space(.)='粘贴方式：X11 键盘模拟']`),
    );
    await pageShot(session, "dialogs-settings.png");
    await view.click(view.button("取消", settings));
  });

  test("with auto-insert off, a prompt chosen in the tray is copied but not pasted", async () => {
    const setAutoInsert = async (on) => {
      await view.click(view.button("设置", "//aside"));
      const settings = view.dialog("设置");
      const toggle = await view.find(`${settings}//input[@type='checkbox']`);
      if ((await toggle.isSelected()) !== on) {
        // The checkbox is visually hidden; a person clicks the track drawn for it.
        await view.click(`${settings}//label[input[@type='checkbox']]/span`);
      }
      assert.equal(await toggle.isSelected(), on);
      await view.click(view.button("保存", settings));
      await eventually(async () => assert.equal(await view.isShown(settings), false));
    };
    const target = await startPasteTarget(desktop);
    const item = await watcher.item();
    const entry = `  ${STORED_PROMPT.title}`;
    try {
      await eventually(async () => assert.ok((await menuEntries(desktop, item)).includes(entry)));
      await desktop.exec("xdotool", ["windowfocus", "--sync", target.window]);

      await setAutoInsert(false);
      assert.equal(
        await view.driver.executeScript("return localStorage.getItem('trayAutoInsert')"),
        "false",
      );
      await clickEntry(desktop, item, entry);
      await eventually(async () => {
        const { stdout } = await desktop.exec("xclip", ["-selection", "clipboard", "-o"]);
        assert.equal(stdout, STORED_PROMPT.content);
      });
      // The use is recorded after the paste step; once it is, no keystroke can follow.
      await eventually(async () => {
        const [row] = await sqlite(
          desktop,
          `SELECT last_used_at FROM prompts WHERE id = ${literal(STORED_PROMPT.id)}`,
        );
        assert.notEqual(row.last_used_at, STORED_PROMPT.lastUsedAt);
      });
      await new Promise((done) => setTimeout(done, 500));
      assert.equal(target.text(), "");

      // The same choice with auto-insert on does paste, so the silence above means something.
      await setAutoInsert(true);
      await eventually(async () => assert.ok((await menuEntries(desktop, item)).includes(entry)));
      await clickEntry(desktop, item, entry);
      await eventually(() => assert.equal(target.text(), STORED_PROMPT.content));
    } finally {
      target.stop();
    }
  });
});
