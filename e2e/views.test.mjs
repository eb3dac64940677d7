// The main window as a person uses it: a seeded library in the real program, driven through
// WebDriver and xdotool, with the database file, the clipboard and the tray menu read back.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { eventually, startDesktop } from "./lib/desktop.mjs";
import { seedLibrary } from "./lib/library.mjs";
import { pageHelpers, pageShot } from "./lib/page.mjs";
import { startSession } from "./lib/program.mjs";
import { menuEntries, startWatcher } from "./lib/tray.mjs";
import { mainWindow } from "./lib/window.mjs";

const hoursAgo = (hours) => new Date(Date.now() - hours * 3600 * 1000).toISOString();
// Just after the start of yesterday, local time: always "昨天", whatever the time now.
const startOfYesterday = () => {
  const date = new Date();
  date.setDate(date.getDate() - 1);
  date.setHours(0, 0, 1, 0);
  return date.toISOString();
};

const TAGS = [
  { id: "t-work", name: "工作", color: "#3B82F6" },
  { id: "t-english", name: "English", color: "#16A34A" },
  { id: "t-unused", name: "未使用", color: "#000000" },
];
const PROMPTS = [
  {
    id: "p-report",
    title: "周报模板",
    content: "本周完成的工作：\n1. \n2. \n下周计划：",
    favorite: true,
    updatedAt: hoursAgo(0.2),
    lastUsedAt: "2024-01-04 00:00:00",
    tags: ["t-work"],
  },
  {
    id: "p-email",
    title: "Email reply",
    content: "Thank you for your email. I will get back to you soon.",
    updatedAt: hoursAgo(2),
    lastUsedAt: "2024-01-03 00:00:00",
    tags: ["t-work", "t-english"],
  },
  {
    id: "p-translate",
    title: "翻译助手",
    content: "请把下面的文字翻译成英文：",
    updatedAt: startOfYesterday(),
    lastUsedAt: "2024-01-02 00:00:00",
    tags: ["t-english"],
  },
  {
    id: "p-review",
    title: "Code review",
    content: "Review this diff for bugs, naming and missing tests.",
    favorite: true,
    updatedAt: "2023-12-31T12:00:00.000Z",
    lastUsedAt: "2024-01-01 00:00:00",
  },
];

function page(session) {
  const base = pageHelpers(session);
  return {
    ...base,
    title: async () => (await base.texts("header h2"))[0],
    cards: () => base.texts("article h3"),
    rows: () => base.texts("tbody tr [data-title]"),
    cardButton: (title, tooltip) =>
      `//article[.//h3[text()='${title}']]//button[@title='${tooltip}']`,
    search: () => base.driver.findElement(By.css("header input")),
  };
}

async function sqlite(desktop, query) {
  const { stdout } = await desktop.exec("sqlite3", [join(desktop.dataDir, "quillory.db"), query]);
  return stdout.trim();
}

describe("the main window with a seeded library", () => {
  let desktop;
  let watcher;
  let session;
  let view;
  before(async () => {
    desktop = await startDesktop();
    await seedLibrary(desktop, { tags: TAGS, prompts: PROMPTS });
    watcher = await startWatcher(desktop);
    session = await startSession(desktop);
    view = page(session);
    await eventually(async () => assert.equal((await view.cards()).length, 4));
  });
  after(async () => {
    await session?.stop();
    watcher?.stop();
    await desktop?.stop();
  });

  test("lists the prompts, newest first, and the tags with their counts", async () => {
    assert.deepEqual(await view.cards(), ["周报模板", "Email reply", "翻译助手", "Code review"]);
    assert.equal(await view.title(), "所有提示词");
    // Tags as Chinese readers sort names (Intl.Collator "zh-CN"): Chinese by pinyin, then Latin.
    assert.deepEqual(await view.texts("aside nav > button"), [
      "所有提示词",
      "收藏提示词",
      "工作2",
      "未使用",
      "English2",
    ]);
    const [newest, ...dates] = await view.texts("article span.text-xs.text-gray-500");
    assert.match(newest, /^修改于 1[23] 分钟前$/);
    assert.deepEqual(dates, ["修改于 2 小时前", "修改于 昨天", "修改于 2023年12月31日"]);
    await pageShot(session, "views-800x600.png");
  });

  test("narrows the list by tag, favourites and search, and titles it", async () => {
    await view.click("//aside//button[.//span[text()='工作']]");
    assert.equal(await view.title(), "标签: 工作");
    assert.deepEqual(await view.cards(), ["周报模板", "Email reply"]);

    await view.click("//aside//button[.//span[text()='收藏提示词']]");
    assert.equal(await view.title(), "收藏提示词");
    assert.deepEqual(await view.cards(), ["周报模板", "Code review"]);

    await view.search().sendKeys("REVIEW");
    await eventually(async () => assert.equal(await view.title(), '收藏提示词 (搜索: "REVIEW")'));
    assert.deepEqual(await view.cards(), ["Code review"]);

    await view.click("//aside//button[.//span[text()='所有提示词']]");
    assert.equal(await view.title(), '所有提示词 (搜索: "REVIEW")');
    assert.deepEqual(await view.cards(), ["Code review"]);

    await view.click("//aside//button[.//span[text()='未使用']]");
    assert.equal(await view.title(), '已过滤提示词 (搜索: "REVIEW")');
    assert.deepEqual(await view.texts("main > div > div > p"), ["没有找到匹配的提示词"]);

    await view.click("//main//button[text()='清除搜索']");
    assert.equal(await view.search().getAttribute("value"), "");
    await view.click("//aside//button[.//span[text()='所有提示词']]");
    await eventually(async () => assert.equal(await view.title(), "所有提示词"));
  });

  test("keeps the filter and the search when switching between grid and list", async () => {
    await view.click("//aside//button[.//span[text()='English']]");
    await view.search().sendKeys("翻译");
    await eventually(async () => assert.deepEqual(await view.cards(), ["翻译助手"]));

    await view.click("//button[@aria-label='列表视图']");
    assert.deepEqual(await view.rows(), ["翻译助手"]);
    assert.deepEqual(await view.cards(), []);
    assert.equal(await view.title(), '标签: English (搜索: "翻译")');

    await view.replaceText(view.search(), "");
    await eventually(async () => assert.deepEqual(await view.rows(), ["Email reply", "翻译助手"]));
    await pageShot(session, "views-list-800x600.png");

    await view.click("//button[@aria-label='网格视图']");
    assert.deepEqual(await view.cards(), ["Email reply", "翻译助手"]);
    await view.click("//aside//button[.//span[text()='所有提示词']]");
  });

  test("stores a favourite toggle in the database file", async () => {
    await view.click("//article[.//h3[text()='Email reply']]//button[@aria-label='收藏']");
    await eventually(async () =>
      assert.equal(
        await sqlite(desktop, "SELECT is_favorite FROM prompts WHERE id = 'p-email'"),
        "1",
      ),
    );
    await eventually(() =>
      view.driver.findElement(
        By.xpath("//article[.//h3[text()='Email reply']]//button[@aria-label='取消收藏']"),
      ),
    );
  });

  test("asks before deleting and deletes from the file on 删除 only", async () => {
    const count = () => sqlite(desktop, "SELECT COUNT(*) FROM prompts WHERE id = 'p-translate'");
    await view.click(view.cardButton("翻译助手", "删除提示词"));
    const dialog = await view.driver.findElement(By.css("[role=alertdialog]"));
    assert.equal(
      await dialog.findElement(By.css("p")).getText(),
      "确定要删除这个提示词吗？删除后 8 秒内可以撤销。",
    );
    await view.click("//div[@role='alertdialog']//button[text()='取消']");
    assert.deepEqual(await view.texts("[role=alertdialog]"), []);
    assert.equal(await count(), "1");

    await view.click(view.cardButton("翻译助手", "删除提示词"));
    await view.click("//div[@role='alertdialog']//button[text()='删除']");
    await eventually(async () =>
      assert.deepEqual(await view.cards(), ["周报模板", "Email reply", "Code review"]),
    );
    assert.equal(await count(), "0");
  });

  test("undoes a delete with 撤销: the tables are as they were, the tray lists it again", async () => {
    const item = await watcher.item();
    const recent = async () => (await menuEntries(desktop, item)).filter((e) => e.startsWith("  "));
    const tables = async () => ({
      prompts: await sqlite(desktop, "SELECT * FROM prompts ORDER BY id"),
      links: await sqlite(desktop, "SELECT * FROM prompt_tags ORDER BY prompt_id, tag_id"),
      tags: await sqlite(desktop, "SELECT * FROM tags ORDER BY id"),
    });
    await eventually(async () => assert.equal((await recent())[0], "  周报模板"));
    const before = await tables();

    await view.click(view.cardButton("周报模板", "删除提示词"));
    await view.click("//div[@role='alertdialog']//button[text()='删除']");
    await eventually(async () =>
      assert.deepEqual(await view.cards(), ["Email reply", "Code review"]),
    );
    await eventually(async () => assert.equal((await recent())[0], "  Email reply"));
    assert.ok((await view.texts("[role=status]")).includes("已删除「周报模板」撤销"));

    await view.click("//div[@role='status']//button[text()='撤销']");
    await eventually(async () =>
      assert.deepEqual(await view.cards(), ["周报模板", "Email reply", "Code review"]),
    );
    assert.deepEqual(await tables(), before);
    await eventually(async () => assert.equal((await recent())[0], "  周报模板"));
  });

  test("copies a prompt to the clipboard and moves it to the top of the tray menu", async () => {
    const item = await watcher.item();
    const recent = async () => (await menuEntries(desktop, item)).filter((e) => e.startsWith("  "));
    // The deletion refreshed the tray.
    await eventually(async () =>
      assert.deepEqual(await recent(), ["  周报模板", "  Email reply", "  Code review"]),
    );

    await view.click(view.cardButton("Code review", "复制提示词"));
    await eventually(async () => {
      const { stdout } = await desktop.exec("xclip", ["-o", "-selection", "clipboard"]);
      assert.equal(stdout, "Review this diff for bugs, naming and missing tests.");
    });
    // The clipboard can be read before the page's write promise settles and the notice draws.
    await eventually(async () => assert.deepEqual(await view.texts("[role=status]"), ["已复制"]));
    await eventually(async () =>
      assert.deepEqual(await recent(), ["  Code review", "  周报模板", "  Email reply"]),
    );
    assert.deepEqual(await view.cards(), ["周报模板", "Email reply", "Code review"]);
  });

  test("opens no menu on a right click anywhere", async () => {
    const id = await mainWindow(desktop);
    const windows = async () =>
      (await desktop.exec("xdotool", ["search", "--onlyvisible", "--name", ""])).stdout
        .trim()
        .split("\n");
    const before = await windows();
    // Window coordinates: a card, the sidebar, the search field and an empty area.
    for (const [x, y] of [
      [400, 150],
      [100, 300],
      [560, 32],
      [500, 560],
    ]) {
      await desktop.exec("xdotool", [
        "mousemove",
        "--window",
        id,
        String(x),
        String(y),
        "click",
        "3",
      ]);
      await new Promise((done) => setTimeout(done, 300));
      assert.deepEqual(await windows(), before, `a window appeared after right-clicking ${x},${y}`);
      // The card's own menu, which is part of the page.
      await desktop.exec("xdotool", ["key", "Escape"]);
    }

    // A card's right click opens the page's menu of that prompt.
    await desktop.exec("xdotool", ["mousemove", "--window", id, "400", "150", "click", "3"]);
    await eventually(async () =>
      assert.deepEqual(await view.texts("[role=menu] [role=menuitem]"), [
        "复制",
        "编辑",
        "取消收藏",
        "删除",
      ]),
    );
    await desktop.exec("xdotool", ["key", "Escape"]);
    await eventually(async () => assert.deepEqual(await view.texts("[role=menu]"), []));

    // The same click with the page's cancellation bypassed does open the menu, so the check
    // above can see one.
    await view.driver.executeScript(
      "window.letMenuThrough = (e) => e.stopPropagation();" +
        "window.addEventListener('contextmenu', window.letMenuThrough, true);",
    );
    try {
      await desktop.exec("xdotool", ["mousemove", "--window", id, "500", "560", "click", "3"]);
      await eventually(async () => assert.ok((await windows()).length > before.length));
    } finally {
      await desktop.exec("xdotool", ["key", "Escape"]);
      await view.driver.executeScript(
        "window.removeEventListener('contextmenu', window.letMenuThrough, true);",
      );
    }
    await eventually(async () => assert.deepEqual(await windows(), before));
  });

  test("lays the cards out in three columns at 1280×800", async () => {
    const id = await mainWindow(desktop);
    await desktop.exec("xdotool", ["windowsize", id, "1280", "800"]);
    const columns = () =>
      view.driver.executeScript(
        "return new Set(Array.from(document.querySelectorAll('article'), (e) => e.getBoundingClientRect().left)).size",
      );
    await eventually(async () => assert.equal(await columns(), 3));
    await pageShot(session, "views-1280x800.png");
    await desktop.exec("xdotool", ["windowsize", id, "800", "600"]);
    await eventually(async () => assert.equal(await columns(), 2));
  });
});

describe("searching the main window", () => {
  let desktop;
  let session;
  let view;
  before(async () => {
    desktop = await startDesktop();
    await seedLibrary(desktop, {
      prompts: [
        {
          id: "p-other",
          title: "Report a bug",
          content: "Steps to reproduce",
          updatedAt: hoursAgo(1),
        },
        {
          id: "p-weekly",
          title: "周报 Weekly report",
          content: "本周完成",
          updatedAt: hoursAgo(2),
        },
        { id: "p-old", title: "Old notes", content: "weekly", updatedAt: hoursAgo(3) },
      ],
    });
    session = await startSession(desktop);
    view = page(session);
    await eventually(async () => assert.equal((await view.cards()).length, 3));
  });
  after(async () => {
    await session?.stop();
    await desktop?.stop();
  });

  test("finds every word in any order, marks them and counts; pinyin initials find Chinese", async () => {
    await view.search().sendKeys("weekly report");
    await eventually(async () => assert.deepEqual(await view.cards(), ["周报 Weekly report"]));
    assert.deepEqual(await view.texts("article h3 mark"), ["Weekly", "report"]);
    assert.deepEqual(await view.texts("main [role=status]"), ["找到 1 个提示词"]);

    await view.search().sendKeys(Key.ESCAPE);
    await eventually(async () => assert.equal((await view.cards()).length, 3));
    assert.equal(await view.search().getAttribute("value"), "");
    assert.deepEqual(await view.texts("main [role=status]"), []);

    await view.search().sendKeys("zb");
    await eventually(async () => assert.deepEqual(await view.cards(), ["周报 Weekly report"]));
    assert.deepEqual(await view.texts("article h3 mark"), ["周报"]);
    await view.search().sendKeys(Key.ESCAPE);
  });

  test("an edited prompt is first at once in 修改时间 order", async () => {
    await eventually(async () =>
      assert.deepEqual(await view.cards(), ["Report a bug", "周报 Weekly report", "Old notes"]),
    );
    assert.equal(
      await view.find("//header//select[@aria-label='排序']").getAttribute("value"),
      "modified",
    );
    await view.click(
      "//article[.//h3[normalize-space(.)='Old notes']]//button[@title='编辑提示词']",
    );
    const title = await view.find("//*[@role='dialog']//input[@placeholder='输入提示词标题...']");
    await view.replaceText(title, "Old notes, edited");
    await view.click("//*[@role='dialog']//button[normalize-space(.)='保存']");
    await eventually(async () =>
      assert.deepEqual(await view.cards(), [
        "Old notes, edited",
        "Report a bug",
        "周报 Weekly report",
      ]),
    );
  });

  test("a copied prompt is first at once in 最近使用 order", async () => {
    const order = await view.find("//header//select[@aria-label='排序']");
    await order.sendKeys("最近使用");
    // None has been used: the newest change first.
    await eventually(async () =>
      assert.deepEqual(await view.cards(), [
        "Old notes, edited",
        "Report a bug",
        "周报 Weekly report",
      ]),
    );
    await view.click(
      "//article[.//h3[normalize-space(.)='周报 Weekly report']]//button[@title='复制提示词']",
    );
    await eventually(async () =>
      assert.deepEqual(await view.cards(), [
        "周报 Weekly report",
        "Old notes, edited",
        "Report a bug",
      ]),
    );
  });
});

describe("the main window with an unreadable database", () => {
  test("shows the banner over the empty state", async () => {
    const desktop = await startDesktop();
    let session;
    try {
      await mkdir(desktop.dataDir, { recursive: true });
      await writeFile(join(desktop.dataDir, "quillory.db"), "this is no database ".repeat(256));
      session = await startSession(desktop);
      const view = page(session);
      await eventually(async () =>
        assert.deepEqual(await view.texts("[role=alert] > span"), [
          "无法加载数据，请检查数据库连接或重启应用。",
        ]),
      );
      assert.deepEqual(await view.texts("main > div > div > p"), [
        "没有提示词",
        "点击右下角的按钮添加一个提示词",
      ]);
      await pageShot(session, "views-unreadable-800x600.png");
    } finally {
      await session?.stop();
      await desktop.stop();
    }
  });
});
