/*
 * Tests the quick-paste palette through its methods and through the commands the page calls, with
 * an in-memory shell that records windows, focus and the bound shortcut. One Palette serves a
 * whole test, because it has to remember the window that had the focus between opening and hiding.
 * The shortcut tests follow the combination from the stored file or the command to the shell, and
 * check that a refused one leaves both the binding and the file as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/palette.h"
#include "app/run_command.h"
#include "support/file_size_limit.h"
#include "support/hostile_files.h"
#include "support/memory_shell.h"
#include "support/temp_dir.h"

namespace quillory {
namespace {

using testing::MemoryApp;

// Has the same name as the class under test and hides it inside the tests, which is why palette_
// is declared with its namespace.
class Palette : public ::testing::Test {
 protected:
  void SetUp() override { app_.data_dir = dir_.path(); }

  // Runs a command of the table to its answer (the in-memory shell runs tasks at once).
  shell::Answer command(const std::string& name, Json args) {
    std::optional<shell::Answer> answer;
    shell::Invoke call{name, std::move(args), [&](shell::Answer a) { answer = std::move(a); }};
    // Uses the fixture's palette_, so a command sees what earlier calls to the palette left
    // behind. The answer is read right after, so the name has to be a known command.
    EXPECT_TRUE(testing::run_command(app_, palette_, call));
    return *answer;
  }

  // The file byte for byte, its final line break included; empty if there is no file.
  std::string stored() {
    std::ifstream in(dir_.path() / kPaletteShortcutFile);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  testing::TempDir dir_;
  MemoryApp app_;
  quillory::Palette palette_;
};

TEST_F(Palette, OpensOverTheFocusedWindowAndGivesItBackOnlyWhenAsked) {
  auto& palette = app_.add_window("palette");
  app_.focused = 42;
  palette_.open(app_);
  EXPECT_EQ(palette.requests, std::vector<std::string>{"present_at_pointer"});
  ASSERT_EQ(app_.emitted_to.size(), 1u);
  EXPECT_EQ(app_.emitted_to[0],
            (std::tuple<std::string, std::string, Json>{"palette", "palette-opened", nullptr}));

  // Called up again while open: the focus is the palette's, the window to go back to stays.
  app_.focused = 7;
  // The second open must not record 7 as the window to return to; hiding then leads back to 42.
  palette_.open(app_);
  // Without giveBack the focus is returned; only an explicit false, as further below, leaves it
  // alone.
  ASSERT_TRUE(command("hide_palette", Json::object()).ok());
  EXPECT_FALSE(palette.shown);
  EXPECT_EQ(app_.focused, 42u);

  // Closed because the user went elsewhere: the focus stays where they went.
  palette_.open(app_);
  app_.focused = 9;
  ASSERT_TRUE(command("hide_palette", {{"giveBack", false}}).ok());
  EXPECT_FALSE(palette.shown);
  EXPECT_EQ(app_.focused, 9u);
}

// The tray's choice of a prompt with blanks: the palette shows over the window the user was in,
// with that prompt's form, and gives the focus back when it closes.
TEST_F(Palette, FillingInOpensThePaletteWithThePromptAndGivesTheFocusBack) {
  auto& palette = app_.add_window("palette");
  app_.focused = 42;
  ASSERT_TRUE(command("fill_in_palette", {{"id", "p1"}}).ok());
  EXPECT_TRUE(palette.shown);
  ASSERT_EQ(app_.emitted_to.size(), 1u);
  // The id travels with the event that a plain open sends with null, so the page can tell the two
  // apart.
  EXPECT_EQ(app_.emitted_to[0],
            (std::tuple<std::string, std::string, Json>{"palette", "palette-opened", "p1"}));
  app_.focused = 7;
  ASSERT_TRUE(command("hide_palette", Json::object()).ok());
  EXPECT_EQ(app_.focused, 42u);

  // Without an id there is no prompt to fill in, and the command is refused.
  EXPECT_FALSE(command("fill_in_palette", Json::object()).ok());
}

TEST_F(Palette, WithoutItsWindowNothingHappens) {
  palette_.open(app_);
  EXPECT_TRUE(app_.emitted_to.empty());
  EXPECT_TRUE(command("hide_palette", Json::object()).ok());
}

TEST_F(Palette, TheShortcutIsTheDefaultOrTheStoredOneAndATakenOneIsReported) {
  // No file is stored yet, so the default combination is bound.
  palette_.bind_shortcut(app_);
  EXPECT_EQ(app_.shortcut, "<Control><Alt>space");
  EXPECT_EQ(
      palette_.shortcut(app_),
      (Json{{"accelerator", "<Control><Alt>space"}, {"problem", nullptr}, {"note", nullptr}}));

  app_.add_window("palette");
  // Runs the action bound to the shortcut, as a press of the keys would.
  app_.shortcut_action(app_);
  EXPECT_TRUE(app_.windows.at("palette")->shown);

  std::ofstream(dir_.path() / kPaletteShortcutFile) << "<Super>p\n";
  app_.taken = {"<Super>p"};
  ::testing::internal::CaptureStderr();
  // Binding again reads the file anew. The line break at its end is not part of the combination,
  // and the taken one is still reported as the accelerator, with its problem beside it.
  palette_.bind_shortcut(app_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "快速粘贴快捷键不可用: 快捷键 <Super>p 已被其他程序占用，请换一个组合\n");
  EXPECT_EQ(palette_.shortcut(app_),
            (Json{{"accelerator", "<Super>p"},
                  {"problem", "快捷键 <Super>p 已被其他程序占用，请换一个组合"},
                  {"note", nullptr}}));
}

// On Wayland the desktop's portal binds the combination, or the settings tell how to bind the
// command; pressed, it opens the palette.
TEST_F(Palette, OnWaylandTheSettingsSayWhatTheDesktopDid) {
  using State = shell::DesktopShortcut::State;
  const std::string how_to =
      "此桌面不允许程序占用全局快捷键：请在桌面的键盘设置中为命令 quillory palette 设置快捷键";
  app_.wayland = true;
  ::testing::internal::CaptureStderr();
  palette_.bind_shortcut(app_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  struct Case {
    shell::DesktopShortcut desktop;
    Json problem;
    Json note;
  };
  // What the desktop did decides between problem and note: asking and bound give a note, with the
  // keys in brackets when the desktop named them, while none gives the problem with instructions.
  for (const Case& c : {
           Case{{State::Asking, ""}, nullptr, "正在请桌面绑定快捷键"},
           Case{{State::Bound, "Ctrl+Alt+Space"},
                nullptr,
                "已由桌面绑定（Ctrl+Alt+Space），可在桌面的键盘设置中更改"},
           Case{{State::Bound, ""}, nullptr, "已由桌面绑定，可在桌面的键盘设置中更改"},
           Case{{State::None, ""}, how_to, nullptr},
       }) {
    SCOPED_TRACE(c.note.dump());
    app_.through_desktop = c.desktop;
    EXPECT_EQ(
        std::get<Json>(command("palette_shortcut", Json::object()).value()),
        (Json{{"accelerator", "<Control><Alt>space"}, {"problem", c.problem}, {"note", c.note}}));
  }
  app_.add_window("palette");
  app_.shortcut_action(app_);
  EXPECT_TRUE(app_.windows.at("palette")->shown);

  // On Wayland a change from the settings is refused in both states, but the advice differs:
  // change the binding in the desktop, or set one up there for the command.
  app_.through_desktop = {State::Bound, ""};
  auto changed = command("set_palette_shortcut", {{"accelerator", "<Control><Shift>k"}});
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), "快捷键由桌面绑定：请在桌面的键盘设置中更改");
  app_.through_desktop = {};
  changed = command("set_palette_shortcut", {{"accelerator", "<Control><Shift>k"}});
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), how_to);
}

// A stored file that cannot be a shortcut, or names one every program uses, leaves the default
// in place and says so in one short printable line.
TEST_F(Palette, AStoredShortcutThatCannotBeUsedIsIgnoredWithOneShortLine) {
  const auto file = dir_.path() / kPaletteShortcutFile;
  // One mebibyte of binary data, which must not find its way into the message.
  const std::string binary = testing::binary_bytes(1 << 20);
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // The first four cannot be read as a combination at all; a plain open of the fifo would wait for
  // a writer. The last three are readable, but would take a key that is needed for typing or
  // pasting.
  const Case cases[] = {
      {"folder", [&] { std::filesystem::create_directory(file); }},
      {"fifo", [&] { testing::make_fifo(file); }},
      {"binary", [&] { std::ofstream(file, std::ios::binary) << binary; }},
      {"escape", [&] { std::ofstream(file) << "\x1b[2J<Control>k\n"; }},
      {"a plain key", [&] { std::ofstream(file) << "a\n"; }},
      {"Return", [&] { std::ofstream(file) << "Return\n"; }},
      {"paste", [&] { std::ofstream(file) << "<Control>v\n"; }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The case before may have left a folder, a fifo or a file under the same name.
    std::filesystem::remove_all(file);
    test.make();
    ::testing::internal::CaptureStderr();
    palette_.bind_shortcut(app_);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app_.shortcut, "<Control><Alt>space");
    EXPECT_TRUE(said.starts_with("忽略 palette-shortcut：")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_LT(said.size(), 160u);
    // The last character is the line break and is left out. The cast matters where char is signed:
    // the bytes of the Chinese text would otherwise be negative and count as control characters.
    EXPECT_TRUE(std::none_of(said.begin(), said.end() - 1, [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    })) << said;
  }
}

TEST_F(Palette, ANewShortcutNeedsAModifierOrAFunctionKey) {
  // Shift alone is not enough, as it only types a capital, and the usual copy and paste
  // combinations are refused despite their modifiers.
  for (const char* refused : {"a", "Return", "<Shift>a", "<Control>v", "<Control><Shift>c"}) {
    const auto answer = command("set_palette_shortcut", {{"accelerator", refused}});
    ASSERT_FALSE(answer.ok()) << refused;
    EXPECT_NE(answer.error().find("快捷键"), std::string::npos) << answer.error();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / kPaletteShortcutFile));
  // Nothing has been bound in this test so far, so the empty string shows that no refused
  // combination reached the shell.
  EXPECT_EQ(app_.shortcut, "");
  // The modifiers decide, not the key: v and Return are accepted here with other modifiers than
  // above, and a function key needs none.
  for (const char* allowed : {"F8", "<Super>v", "<Alt>Return", "<Control><Alt>v", "<Primary>k"}) {
    EXPECT_TRUE(command("set_palette_shortcut", {{"accelerator", allowed}}).ok()) << allowed;
    EXPECT_EQ(app_.shortcut, allowed);
  }
}

TEST_F(Palette, ANewShortcutIsKeptOnlyWhenItCouldBeTaken) {
  app_.taken = {"<Control>q"};
  auto refused = command("set_palette_shortcut", {{"accelerator", "<Control>q"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "快捷键 <Control>q 已被其他程序占用，请换一个组合");
  // The file is written only after the shell could take the combination, so a refusal leaves none
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / kPaletteShortcutFile));

  ASSERT_TRUE(command("set_palette_shortcut", {{"accelerator", "<Control><Shift>k"}}).ok());
  EXPECT_EQ(app_.shortcut, "<Control><Shift>k");
  EXPECT_EQ(stored(), "<Control><Shift>k\n");
  EXPECT_EQ(std::get<Json>(command("palette_shortcut", Json::object()).value()),
            (Json{{"accelerator", "<Control><Shift>k"}, {"problem", nullptr}, {"note", nullptr}}));

  EXPECT_FALSE(command("set_palette_shortcut", {{"accelerator", 3}}).ok());
}

TEST_F(Palette, AShortcutFileThatCannotBeWrittenWholeKeepsTheEarlierOne) {
  ASSERT_TRUE(command("set_palette_shortcut", {{"accelerator", "<Control><Shift>k"}}).ok());
  {
    // The new line takes 14 bytes with its line break, more than the limit of 8. The limit lasts
    // only for this block.
    const testing::FileSizeLimit full_disk(8);
    EXPECT_FALSE(command("set_palette_shortcut", {{"accelerator", "<Super><Alt>p"}}).ok());
  }
  EXPECT_EQ(stored(), "<Control><Shift>k\n");
  // Only the earlier file is left in the folder, so the failed write leaves no partial file beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

}  // namespace
}  // namespace quillory
