/*
 * Runs the application's commands against an in-memory shell and checks both the answer and what
 * the shell recorded: choosers opened, menus replaced, keys sent, notifications shown. Two helpers
 * turn a command name and JSON arguments into a Called. The free function starts with a new
 * Palette each time, while CommandTable keeps one palette and one table, for tests where a later
 * command depends on an earlier one. Library tests work on real files in a temporary folder and
 * queue the chooser's results beforehand, so the order of the calls has to match the order of that
 * queue.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

#include "app/commands.h"
#include "app/library_actions.h"
#include "app/run_command.h"
#include "library/library_file.h"
#include "shell/call_message.h"
#include "support/memory_shell.h"
#include "support/temp_dir.h"

namespace quillory {
namespace {

using testing::MemoryApp;

// What one call came to. An unknown name leaves handled false and the answer empty; an answer that
// holds an error still counts as handled.
struct Called {
  bool handled;
  std::optional<shell::Answer> answer;
};

// A file that cannot be opened reads as an empty string, because the stream iterator is at its end
// from the start. A missing export therefore fails the caller's expectation instead of throwing.
std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The library's prompt titles in the order of their bytes.
std::string prompt_titles(const std::filesystem::path& data_dir) {
  // The error text is returned in place of the titles, so a failed comparison in a test prints why
  // the library did not open.
  auto db = library::open_library(data_dir / "quillory.db");
  if (!db) {
    return db.error();
  }
  // The inner query sorts before the titles are joined. In UTF-8, 周 starts E5, 日 is E6 97 and 月 is
  // E6 9C, which gives 周报,日报,月报 whatever the order of import.
  auto titles = store::prepare(db.value().get(),
                               "SELECT group_concat(title, ',') FROM"
                               " (SELECT title FROM prompts ORDER BY title)");
  // An aggregate without GROUP BY yields one row even for an empty table, so anything but a row
  // here is an error and not a lack of prompts.
  if (!titles || sqlite3_step(titles.value().get()) != SQLITE_ROW) {
    return "unreadable";
  }
  // The text belongs to the statement; the returned string copies it before titles goes out of
  // scope.
  return reinterpret_cast<const char*>(sqlite3_column_text(titles.value().get(), 0));
}

// The palette lives for this one call, so nothing it holds reaches the next command. Tests that
// need such memory use CommandTable.
Called call(MemoryApp& app, const std::string& command, Json args) {
  Called called{false, std::nullopt};
  // The callback writes into a local through a reference, so the answer has to arrive before this
  // function returns.
  shell::Invoke invoke{command, std::move(args), [&](shell::Answer a) { called.answer = a; }};
  Palette palette;
  called.handled = testing::run_command(app, palette, invoke);
  return called;
}

// One command table for a whole test, as the program has one for its run: what a command
// remembers between calls stays.
class CommandTable {
 public:
  // Looks the name up in the kept table and runs the body directly. The loop does not stop at a
  // match: were a name listed twice, both bodies would run and the later answer would remain.
  Called call(MemoryApp& app, const std::string& command, Json args) {
    Called called{false, std::nullopt};
    for (auto& [name, body] : commands_) {
      if (name.view() == command) {
        called.handled = true;
        body(app, args, [&](shell::Answer a) { called.answer = a; });
      }
    }
    return called;
  }

 private:
  // Members are initialised in the order they are declared, so palette_ has to stay above
  // commands_, whose initialiser uses it.
  Palette palette_;
  std::vector<shell::NamedCommand> commands_ = commands(palette_);
};

TEST(Commands, NamesAreComparedWholeAndCaseSensitively) {
  MemoryApp app;
  // Near misses of real names: another case, an added character, a hyphen for the underscore, and
  // no name at all. A lookup by prefix or without regard to case would handle one of them.
  for (const std::string name : {"Greet", "greet2", "GREET", "simulate-paste", ""}) {
    EXPECT_FALSE(call(app, name, Json::object()).handled) << name;
  }
}

TEST(Commands, GreetAnswersASentenceWithTheName) {
  MemoryApp app;
  // The name mixes a space with a character outside ASCII, to show that it comes through the JSON
  // and the sentence unchanged.
  auto greeted = call(app, "greet", {{"name", "Ada 李"}});
  ASSERT_TRUE(greeted.handled && greeted.answer->ok());
  const auto text = std::get<Json>(greeted.answer->value()).get<std::string>();
  EXPECT_NE(text.find("Ada 李"), std::string::npos);

  // A missing name and one of the wrong type are both refused, and the error names the argument as
  // well as the command.
  for (const Json& args : {Json::object(), Json{{"name", 5}}}) {
    auto refused = call(app, "greet", args);
    ASSERT_FALSE(refused.answer->ok());
    EXPECT_NE(refused.answer->error().find("`name`"), std::string::npos);
    EXPECT_NE(refused.answer->error().find("`greet`"), std::string::npos);
  }
}

// The window's buttons: the host's chooser names the file; the same code as the command line runs.
TEST(Commands, LibraryCommandsWorkOnTheFileTheChooserGives) {
  testing::TempDir dir;
  MemoryApp app;
  // The folder does not exist yet; the first import has to work without a library already there.
  app.data_dir = dir.path() / "data";
  const auto exported = dir.path() / "library.json";
  {
    // The temporary stream is closed at the end of its statement, so the whole text is on disk
    // before a command reads it.
    std::ofstream(dir.path() / "list.json") << R"([{"title":"周报","content":"本周"}])";
    std::ofstream(dir.path() / "bad.json") << "[{";
  }
  // One entry for each chooser, in the order of the calls below: import, export, a cancelled
  // restore, a bad import, a bad restore, and an export onto the library itself. Adding or moving
  // a call means changing this list with it.
  app.chosen_files = {dir.path() / "list.json",
                      exported,
                      std::nullopt,
                      dir.path() / "bad.json",
                      dir.path() / "bad.json",
                      app.data_dir / "quillory.db"};

  auto imported = call(app, "import_library", Json::object());
  ASSERT_TRUE(imported.answer && imported.answer->ok()) << imported.answer->error();
  // The one entry of list.json is new and has no tags, hence 1 added and 0 for the other three
  // counts. The whole object is compared, so an extra field would fail too.
  EXPECT_EQ(std::get<Json>(imported.answer->value()),
            (Json{{"message", "导入完成：新增 1 条，更新 0 条，未变 0 条；新建标签 0 个"},
                  {"libraryChanged", true}}));

  auto saved = call(app, "export_library", Json::object());
  ASSERT_TRUE(saved.answer && saved.answer->ok()) << saved.answer->error();
  // An export only reads the library, so the page is told that nothing changed.
  EXPECT_EQ(std::get<Json>(saved.answer->value())["libraryChanged"], false);
  EXPECT_NE(file_text(exported).find("\"周报\""), std::string::npos);

  auto cancelled = call(app, "restore_library", Json::object());
  // Cancelling is no error: the command succeeds with null, which sets it apart from both a result
  // and a refusal.
  EXPECT_EQ(std::get<Json>(cancelled.answer->value()), Json(nullptr));

  // The file holds an array that breaks off after its first brace. It is neither a list to import
  // nor a database to restore, so both commands refuse it, each with its own wording.
  auto bad = call(app, "import_library", Json::object());
  ASSERT_FALSE(bad.answer->ok());
  EXPECT_NE(bad.answer->error().find("导入失败"), std::string::npos);
  auto refused = call(app, "restore_library", Json::object());
  ASSERT_FALSE(refused.answer->ok());
  EXPECT_NE(refused.answer->error().find("恢复被拒绝"), std::string::npos);

  // The chooser may name the library itself: refused, the library still readable.
  auto own = call(app, "export_library", Json::object());
  ASSERT_FALSE(own.answer->ok());
  EXPECT_NE(own.answer->error().find("不能写入提示词库自己的文件"), std::string::npos)
      << own.answer->error();
  // These are the first 15 characters with which an SQLite database file begins. An export written
  // over the library would have left JSON here.
  EXPECT_EQ(file_text(app.data_dir / "quillory.db").substr(0, 15), "SQLite format 3");

  // Each of the six commands opened one chooser, the cancelled and refused ones included. Index 0
  // is the import and index 1 the export.
  ASSERT_EQ(app.choices.size(), 6u);
  EXPECT_EQ(app.choices[1].mode, shell::FileChoice::Mode::Save);
  EXPECT_EQ(app.choices[1].suggested_name, "quillory-library.json");
  EXPECT_EQ(app.choices[0].mode, shell::FileChoice::Mode::Open);
  EXPECT_EQ(app.choices[0].cancel_label, "取消");
}

// Exchange files start in the documents folder (the shell's default, an empty folder here) and
// a restore in the library's backups; each then starts where the last file of its kind was
// chosen, and a cancelled chooser changes nothing.
TEST(Commands, ChoosersStartWhereTheLastFileOfTheirKindWasChosen) {
  testing::TempDir dir;
  MemoryApp app;
  CommandTable table;
  app.data_dir = dir.path() / "data";
  const auto elsewhere = dir.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::ofstream(elsewhere / "list.json") << R"([{"title":"周报","content":"本周"}])";
  // Results for the six commands in the loop below: export and restore cancelled, an import and an
  // export in elsewhere, then import and restore cancelled.
  app.chosen_files = {std::nullopt,           std::nullopt, elsewhere / "list.json",
                      elsewhere / "out.json", std::nullopt, std::nullopt};

  // The answers are left unread, since only the folder each chooser started in matters here.
  for (const char* command : {"export_library", "restore_library", "import_library",
                              "export_library", "import_library", "restore_library"}) {
    table.call(app, command, Json::object());
  }

  ASSERT_EQ(app.choices.size(), 6u);
  const auto backups = app.data_dir / "backups";
  // The import at index 2 still starts at the default because the export before it was cancelled.
  // Its file in elsewhere then moves the start for the export at 3 and the import at 4, as the two
  // share one memory. The restore at 5 stays with the backups, as exchange files do not move it.
  const std::vector<std::filesystem::path> started = {{},        backups,   {},
                                                      elsewhere, elsewhere, backups};
  for (std::size_t i = 0; i < started.size(); ++i) {
    EXPECT_EQ(app.choices[i].folder, started[i]) << i;
  }
}

// A restore asks first, naming what the backup holds; only the question's id replaces the library,
// once.
TEST(Commands, RestoreAsksBeforeItReplacesTheLibrary) {
  testing::TempDir dir;
  MemoryApp app;
  CommandTable table;
  app.data_dir = dir.path() / "data";
  // Writes the text to a list and imports it into the library, on top of what is there. A failed
  // assertion leaves only this lambda, not the test that called it.
  const auto import = [&](const std::string& text) {
    const auto list = dir.path() / "list.json";
    std::ofstream(list) << text;
    app.chosen_files = {list};
    ASSERT_TRUE(table.call(app, "import_library", Json::object()).answer->ok());
  };
  import(
      R"([{"title":"周报","content":"本周","tags":["工作"]},{"title":"日报","content":"今天"}])");
  const auto backup = dir.path() / "backup.db";
  // The copy is made between the two imports, so it holds two prompts and one tag while the
  // library goes on to a third prompt.
  ASSERT_TRUE(backup_library_to(app.data_dir, backup));
  import(R"([{"title":"月报","content":"本月"}])");
  // Two entries for the two restore_library calls below; confirm_restore is given an id and no
  // file.
  app.chosen_files = {backup, backup};

  auto asked = table.call(app, "restore_library", Json::object());
  ASSERT_TRUE(asked.answer && asked.answer->ok()) << asked.answer->error();
  const Json question = std::get<Json>(asked.answer->value())["question"];
  EXPECT_EQ(question["file"], "backup.db");
  // The first two counts come from the backup and the third from the library as it stands: 2
  // prompts and 1 tag against 3 prompts.
  EXPECT_EQ(question["prompts"], 2);
  EXPECT_EQ(question["tags"], 1);
  EXPECT_EQ(question["currentPrompts"], 3);
  // Only the form of the time is checked, since its value depends on when the test runs.
  EXPECT_TRUE(std::regex_match(question["written"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")))
      << question["written"];

  // A question that a later choice replaced is not the one to answer.
  auto later = table.call(app, "restore_library", Json::object());
  const Json later_id = std::get<Json>(later.answer->value())["question"]["id"];
  // The second choice took the place of the first, so the first id is refused. The three titles
  // below show that the library was not touched by the refusal.
  auto stale = table.call(app, "confirm_restore", {{"id", question["id"]}});
  ASSERT_FALSE(stale.answer->ok());
  EXPECT_NE(stale.answer->error().find("重新选择备份"), std::string::npos);
  EXPECT_EQ(prompt_titles(app.data_dir), "周报,日报,月报");

  auto restored = table.call(app, "confirm_restore", {{"id", later_id}});
  ASSERT_TRUE(restored.answer->ok()) << restored.answer->error();
  EXPECT_EQ(std::get<Json>(restored.answer->value())["libraryChanged"], true);
  // 月报 came after the backup and is gone: a restore replaces the library and does not merge into
  // it.
  EXPECT_EQ(prompt_titles(app.data_dir), "周报,日报");
  // Answered once; an id of another type is refused.
  EXPECT_FALSE(table.call(app, "confirm_restore", {{"id", later_id}}).answer->ok());
  EXPECT_FALSE(table.call(app, "confirm_restore", {{"id", "1"}}).answer->ok());
}

// Gives each test a tray named default with a single quit entry, so that update_tray_menu has a
// menu to rebuild.
class TrayMenuCommand : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on the tray being
  // there.
  void SetUp() override {
    ASSERT_TRUE(app_.create_tray({"default",
                                  {},
                                  "Quillory",
                                  {shell::MenuItem{"quit", "退出", true}},
                                  nullptr,
                                  nullptr})
                    .ok());
  }
  MemoryApp app_;
};

TEST_F(TrayMenuCommand, RebuildsTheMenuIgnoringExtraKeys) {
  auto done = call(app_, "update_tray_menu",
                   {{"items", {{{"id", "p1"}, {"title", "One"}, {"content", "ignored"}}}}});
  ASSERT_TRUE(done.answer->ok());
  EXPECT_EQ(std::get<Json>(done.answer->value()), Json(nullptr));
  // The prompt is found at index 3, below the first three entries of the rebuilt menu, and its
  // title is indented by two spaces. std::get throws if that place holds another kind of entry.
  const auto& item = std::get<shell::MenuItem>(app_.tray("default").menu[3]);
  EXPECT_EQ(item.id, "p1");
  EXPECT_EQ(item.text, "  One");
}

TEST_F(TrayMenuCommand, BadArgumentsAreRefusedAndLeaveTheMenuAlone) {
  // Raw messages, because the last case repeats the key title, which a Json object built in code
  // would not keep. The others leave items out, make it an object, omit the title, use a number as
  // id, null as title, or a bare string as the item.
  const std::vector<std::string> messages{
      R"({"cmd":"update_tray_menu","args":{}})",
      R"({"cmd":"update_tray_menu","args":{"items":{}}})",
      R"({"cmd":"update_tray_menu","args":{"items":[{"id":"p1"}]}})",
      R"({"cmd":"update_tray_menu","args":{"items":[{"id":7,"title":"x"}]}})",
      R"({"cmd":"update_tray_menu","args":{"items":[{"id":"p1","title":null}]}})",
      R"({"cmd":"update_tray_menu","args":{"items":["p1"]}})",
      R"({"cmd":"update_tray_menu","args":{"items":[{"id":"p1","title":"a","title":"b"}]}})",
  };
  for (const auto& message : messages) {
    // The bridge parses the message first; what it refuses never reaches the command.
    auto parsed = shell::parse_request(message).call;
    // Takes the error from whichever stage refused the message. Both have to name the argument and
    // the command, so the user of the bridge sees no difference.
    std::string error;
    if (!parsed.ok()) {
      error = parsed.error();
    } else {
      auto refused = call(app_, parsed.value().command, parsed.value().args);
      ASSERT_TRUE(refused.handled);
      ASSERT_FALSE(refused.answer->ok()) << message;
      error = refused.answer->error();
    }
    EXPECT_NE(error.find("`items`"), std::string::npos) << error;
    EXPECT_NE(error.find("`update_tray_menu`"), std::string::npos) << error;
    // The tray stays the same through the loop, so the count has to remain 0 after each message; a
    // menu replaced before the check of its items would show here.
    EXPECT_EQ(app_.tray("default").replaced, 0) << message;
  }
}

TEST(Commands, PasteCommandsGoThroughTheShellsKeystrokes) {
  MemoryApp app;
  // All four arguments at once. The line break in the text has to survive, and a paste that works
  // answers null.
  EXPECT_EQ(std::get<Json>(call(app, "simulate_paste",
                                {{"title", "周报"},
                                 {"text", "第一行\n第二行"},
                                 {"key", "ctrl+shift+v"},
                                 {"restore", "旧的文本"}})
                               .answer->value()),
            Json(nullptr));
  // Typed where the window has no key that pastes.
  EXPECT_EQ(app.keys.pasted.text, "第一行\n第二行");
  EXPECT_EQ(app.keys.pasted.key, shell::PasteKey::CtrlShiftV);
  EXPECT_EQ(app.keys.pasted.restore, "旧的文本");
  // Empty braces make a null value and not an empty object; commands that take no arguments accept
  // that as well.
  EXPECT_EQ(std::get<Json>(call(app, "open_accessibility_settings", {}).answer->value()),
            Json(nullptr));
  EXPECT_EQ(std::get<Json>(call(app, "check_accessibility_permission", {}).answer->value()),
            Json(true));
  // Without a mechanism the same check answers false: it reports whether keys can be sent at this
  // moment.
  app.keys.ready = {std::nullopt, {}};
  EXPECT_EQ(std::get<Json>(call(app, "check_accessibility_permission", {}).answer->value()),
            Json(false));
  // Of the commands above only the first sent keys; asking for the permission or opening the
  // settings did not. A paste that works also shows no notification.
  EXPECT_EQ(app.keys.pastes, 1);
  EXPECT_EQ(app.keys.settings_opened, 1);
  EXPECT_TRUE(app.notifications.empty());
}

// The keys the user chose in the settings; nothing goes out for a choice the program lacks.
TEST(Commands, PasteKeysAreTheUsersChoice) {
  MemoryApp app;
  struct Case {
    Json key;
    shell::PasteKey sent;
  };
  // Null stands for a setting that was never made and comes to the same as auto. The other names
  // each map to one combination.
  for (const Case& c : {
           Case{nullptr, shell::PasteKey::Automatic},
           Case{"auto", shell::PasteKey::Automatic},
           Case{"ctrl+v", shell::PasteKey::CtrlV},
           Case{"ctrl+shift+v", shell::PasteKey::CtrlShiftV},
           Case{"shift+insert", shell::PasteKey::ShiftInsert},
       }) {
    SCOPED_TRACE(c.key.dump());
    ASSERT_TRUE(call(app, "simulate_paste", {{"key", c.key}}).answer->ok());
    EXPECT_EQ(app.keys.pasted.key, c.sent);
    // Without a restore argument the shell gets no text at all, which differs from being told to
    // restore an empty one.
    EXPECT_EQ(app.keys.pasted.restore, std::nullopt);
  }
  // An unknown name and a value of another type get the same message. It ends with the value as
  // JSON, so the string appears in quotes and the number as 3.
  for (const Json& key : {Json("ctrl+x"), Json(3)}) {
    const auto refused = call(app, "simulate_paste", {{"key", key}});
    ASSERT_FALSE(refused.answer->ok());
    EXPECT_EQ(refused.answer->error(),
              "invalid args `key` for command `simulate_paste`: expected auto, ctrl+v, "
              "ctrl+shift+v or shift+insert, found " +
                  key.dump());
  }
  // The five accepted keys were sent and the two refused ones were not; otherwise the count would
  // be 6 or 7.
  EXPECT_EQ(app.keys.pastes, 5);
}

// The text stays on the clipboard; the user learns why it was not pasted and what to press.
TEST(Commands, AFailedPasteIsToldToTheUser) {
  using Reason = shell::MechanismFault::Reason;
  using shell::PasteMechanismKind::RemoteDesktopPortal;
  using shell::PasteMechanismKind::VirtualKeyboard;
  using shell::PasteMechanismKind::X11Keys;
  MemoryApp app;
  // One failure as the shell reports it and what the user reads: the summary heads the
  // notification, and the reason is its body.
  struct Case {
    Json args;
    shell::PasteFailure failure;
    const char* summary;
    const char* reason;
  };
  // A single fault, shared by the cases that vary only the arguments.
  const shell::PasteFailure no_wtype{{{VirtualKeyboard, Reason::ToolNotFound, "wtype", ""}}};
  const char* const kNoWtype = "无法自动粘贴：Wayland 虚拟键盘不可用（找不到 wtype）";
  // The summary depends on the arguments and the reason on the faults. A title that is missing or
  // no string is left out and not refused, so the user still hears of the failure. The keys to
  // press follow the key argument, with Ctrl+V when there is none.
  for (const Case& c : {
           // Each fault gives one clause, joined by ； in the order reported, and an empty list has
           // a sentence of its own. The last two strings of a fault fill in the clause: ToolExited
           // with wtype and 3 reads as wtype ending with status 3. PortalNoAnswer is worded by its
           // request: Start with 120 speaks of the system dialog, CreateSession with 10 of the
           // portal.
           Case{{{"title", "周报"}}, no_wtype, "已复制「周报」，请按 Ctrl+V 粘贴", kNoWtype},
           Case{Json::object(), no_wtype, "已复制，请按 Ctrl+V 粘贴", kNoWtype},
           Case{{{"title", 5}}, no_wtype, "已复制，请按 Ctrl+V 粘贴", kNoWtype},
           // The desktop did not take the copy: the user is not told to paste it.
           Case{{{"title", "周报"}},
                {{}, true},
                "未能复制「周报」",
                "无法自动粘贴：桌面没有接受复制的内容（复制时本程序的窗口没有键盘焦点）"},
           Case{{{"title", "周报"}, {"key", "shift+insert"}},
                {},
                "已复制「周报」，请按 Shift+Insert 粘贴",
                "无法自动粘贴：此桌面没有发送按键的方式"},
           Case{{{"key", "ctrl+shift+v"}},
                {{{X11Keys, Reason::NoDisplay, "", ":1"},
                  {VirtualKeyboard, Reason::ToolExited, "wtype", "3"},
                  {VirtualKeyboard, Reason::ToolKilled, "wtype", "9"},
                  {VirtualKeyboard, Reason::ToolNotStarted, "wtype", "Permission denied"},
                  {X11Keys, Reason::NoSyntheticKeys, "", ":0"},
                  {X11Keys, Reason::NoKeycode, "", "v"},
                  {X11Keys, Reason::SelectionNotTaken, "PRIMARY", "not handed over"}}},
                "已复制，请按 Ctrl+Shift+V 粘贴",
                "无法自动粘贴：X11 键盘模拟不可用（无法连接 X 服务器 :1）；Wayland "
                "虚拟键盘不可用（wtype 以状态 3 结束）；Wayland 虚拟键盘不可用（wtype 被信号 9 "
                "结束）；Wayland 虚拟键盘不可用（wtype: Permission denied）；X11 键盘模拟不可用"
                "（X 服务器 :0 没有 XTEST 扩展，不接受模拟按键）；X11 键盘模拟不可用（键盘映射中"
                "没有 v 键）；X11 键盘模拟不可用（无法设置 PRIMARY 选区：not handed over）"},
           Case{{{"title", "周报"}},
                {{{VirtualKeyboard, Reason::ToolSaid, "wtype",
                   "Compositor does not support the virtual keyboard protocol"},
                  {RemoteDesktopPortal, Reason::PortalRefused, "Start", ""}}},
                "已复制「周报」，请按 Ctrl+V 粘贴",
                "无法自动粘贴：Wayland 虚拟键盘不可用（Compositor does not support the virtual "
                "keyboard protocol）；远程桌面门户不可用（在系统对话框中被拒绝，下次粘贴时将再次"
                "询问）"},
           Case{Json::object(),
                {{{RemoteDesktopPortal, Reason::PortalSessionClosed, "", ""},
                  {RemoteDesktopPortal, Reason::PortalNoAnswer, "Start", "120"},
                  {RemoteDesktopPortal, Reason::PortalNoAnswer, "CreateSession", "10"},
                  {RemoteDesktopPortal, Reason::PortalEnded, "SelectDevices", ""},
                  {RemoteDesktopPortal, Reason::PortalNoKeyboard, "Start", ""},
                  {RemoteDesktopPortal, Reason::PortalError, "NotifyKeyboardKeycode",
                   "Session is not started"},
                  {RemoteDesktopPortal, Reason::PortalError, "",
                   "No such interface “org.freedesktop.portal.RemoteDesktop”"}}},
                "已复制，请按 Ctrl+V 粘贴",
                "无法自动粘贴：远程桌面门户不可用（远程交互已被关闭，下次粘贴时将再次询问）；"
                "远程桌面门户不可用（系统对话框 120 秒内未获允许）；远程桌面门户不可用（门户 10 "
                "秒内未回应 CreateSession 请求）；远程桌面门户不可用（门户中止了 SelectDevices "
                "请求）；远程桌面门户不可用（未获准使用键盘）；远程桌面门户不可用"
                "（NotifyKeyboardKeycode: Session is not started）；远程桌面门户不可用（No such "
                "interface “org.freedesktop.portal.RemoteDesktop”）"},
       }) {
    SCOPED_TRACE(c.args.dump());
    // Cleared for each case, so that the comparison below also proves that one failure gives
    // exactly one notification.
    app.notifications.clear();
    app.keys.failure = c.failure;
    ::testing::internal::CaptureStderr();
    const auto failed = call(app, "simulate_paste", c.args);
    // The same reason goes to standard error as one line, to the page as the error, and to the
    // user in the notification.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(c.reason) + "\n");
    ASSERT_FALSE(failed.answer->ok());
    EXPECT_EQ(failed.answer->error(), c.reason);
    EXPECT_EQ(app.notifications,
              (std::vector<std::pair<std::string, std::string>>{{c.summary, c.reason}}));
  }
}

// The settings name the way pastes go out here, or say that they cannot and why.
TEST(Commands, PasteMechanismIsNamedForTheSettings) {
  using Reason = shell::MechanismFault::Reason;
  MemoryApp app;
  // The two inputs are independent: ready decides the mechanism and the reason, needs_focus
  // decides whether the earlier clipboard content can be restored.
  struct Case {
    shell::PasteReadiness ready;
    bool needs_focus;
    Json answer;
  };
  // A usable mechanism has a null reason. Without one, the reason is built from the faults, and
  // with no faults either it falls back to a general sentence, as in the last case.
  for (const Case& c : {
           Case{{shell::PasteMechanismKind::X11Keys, {}},
                false,
                {{"mechanism", "X11 键盘模拟"},
                 {"reason", nullptr},
                 {"restoreUnavailable", nullptr}}},
           Case{{shell::PasteMechanismKind::VirtualKeyboard, {}},
                false,
                {{"mechanism", "Wayland 虚拟键盘"},
                 {"reason", nullptr},
                 {"restoreUnavailable", nullptr}}},
           // GNOME: the clipboard is taken only from a focused window of the program.
           Case{{shell::PasteMechanismKind::RemoteDesktopPortal, {}},
                true,
                {{"mechanism", "远程桌面门户（首次粘贴时请在系统对话框中允许）"},
                 {"reason", nullptr},
                 {"restoreUnavailable",
                  "此桌面只在本程序的窗口有焦点时接受剪贴板内容，粘贴后无法恢复原来的内容"}}},
           Case{{std::nullopt,
                 {{{shell::PasteMechanismKind::VirtualKeyboard, Reason::ToolSaid, "wtype",
                    "Compositor does not support the virtual keyboard protocol"}}}},
                false,
                {{"mechanism", "无法自动粘贴：只复制到剪贴板"},
                 {"reason",
                  "Wayland 虚拟键盘不可用（Compositor does not support the virtual keyboard "
                  "protocol）"},
                 {"restoreUnavailable", nullptr}}},
           Case{{std::nullopt, {}},
                false,
                {{"mechanism", "无法自动粘贴：只复制到剪贴板"},
                 {"reason", "此桌面没有发送按键的方式"},
                 {"restoreUnavailable", nullptr}}},
       }) {
    app.keys.ready = c.ready;
    app.needs_focus = c.needs_focus;
    // The whole object is compared, so fields that do not apply have to be present as null and not
    // left out.
    EXPECT_EQ(std::get<Json>(call(app, "paste_mechanism", {}).answer->value()), c.answer);
  }
}

TEST(Commands, TrayMenuWithoutATrayFailsWithItsText) {
  MemoryApp app;
  ::testing::internal::CaptureStderr();
  // An empty list is valid, so the refusal comes from the missing tray and not from the arguments.
  // Standard error is captured to keep it out of the test's output.
  auto failed = call(app, "update_tray_menu", {{"items", Json::array()}});
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(failed.answer->ok());
  EXPECT_EQ(failed.answer->error(), "找不到默认托盘图标");
}

}  // namespace
}  // namespace quillory
