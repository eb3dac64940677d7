#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/x11_paste_keys.h"
#include "shell/keystrokes.h"
#include "shell/paste_mechanism.h"
#include "tool_dir.h"

namespace quillory {
namespace {

using Reason = shell::MechanismFault::Reason;
using shell::PasteMechanismKind::VirtualKeyboard;
using shell::PasteMechanismKind::X11Keys;

shell::PasteRequest text_request(std::string text,
                                 shell::PasteKey key = shell::PasteKey::Automatic) {
  shell::PasteRequest request;
  request.text = std::move(text);
  request.key = key;
  return request;
}

// Whether the paste went out.
testing::AssertionResult pasted(const std::optional<shell::PasteFailure>& failure) {
  if (!failure) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << failure->faults.size() << " faults";
}

struct Session {
  const char* name;
  std::optional<std::string> display;
  std::optional<std::string> wayland_display;
};

const Session kX11{"X11", ":quillory-test", std::nullopt};
const Session kWayland{"Wayland", std::nullopt, "wayland-quillory-test"};
// GNOME and KDE name their XWayland server in DISPLAY too.
const Session kWaylandWithX11{"Wayland with XWayland", ":quillory-test", "wayland-quillory-test"};

// Where the session bus is missing, as here, the desktop portal is not offered.
const shell::MechanismFault kNoPortal{shell::PasteMechanismKind::RemoteDesktopPortal,
                                      Reason::PortalError, "",
                                      "Could not connect: No such file or directory"};

// The clipboard as the restore sees it: another program reads it when the test says so. It holds
// the text the tests paste unless told otherwise.
class MemoryClipboard final : public shell::Clipboard {
 public:
  Result<> set_text(std::string text) override {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    return {};
  }
  void read_text(TextRead done) override { done(std::optional<std::string>()); }
  std::uint64_t reads() override {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  bool wait_for_read(std::uint64_t seen, std::chrono::milliseconds limit) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return reads_ > seen; });
  }
  Result<bool> replace_own(std::string text) override {
    std::lock_guard lock(mutex_);
    if (!own_) {
      return false;
    }
    restored_.push_back(std::move(text));
    changed_.notify_all();
    return true;
  }
  bool needs_focus() override { return false; }
  bool holds(const std::string& text) override {
    std::lock_guard lock(mutex_);
    return text_ == text;
  }

  void read() {
    std::lock_guard lock(mutex_);
    ++reads_;
    changed_.notify_all();
  }
  void taken_by_another() {
    std::lock_guard lock(mutex_);
    own_ = false;
  }
  std::vector<std::string> restored() {
    std::lock_guard lock(mutex_);
    return restored_;
  }
  // Waits for a restore, a few seconds at most.
  std::vector<std::string> wait_restored(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return !restored_.empty(); });
    return restored_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t reads_ = 0;
  bool own_ = true;
  std::string text_ = "pasted";
  std::vector<std::string> restored_;
};

class Automation : public test::ToolDirTest {
 protected:
  void SetUp() override {
    test::ToolDirTest::SetUp();
    // The desktop portal would ask the user of the bus the tests run on: they get none.
    bus_.assign("unix:path=" + (dir_ / "no-bus").string());
  }

  // The keystrokes a program started in that session has, pasting into windows of that class.
  std::unique_ptr<shell::Keystrokes> start_in(const Session& session,
                                              shell::WindowClass focused = {}) {
    display_.assign(session.display);
    wayland_display_.assign(session.wayland_display);
    return shell::session_keystrokes([focused] { return focused; }, std::nullopt, clipboard_);
  }

  test::EnvVar bus_{"DBUS_SESSION_BUS_ADDRESS"};
  MemoryClipboard clipboard_;
};

TEST_F(Automation, MissingToolIsNamedAndNothingIsReportedDone) {
  path_.assign(dir_.string());  // nothing in it
  struct Case {
    const Session& session;
    shell::PasteFailure expected;
  };
  const shell::MechanismFault no_wtype{VirtualKeyboard, Reason::ToolNotFound, "wtype", ""};
  for (const Case& c : {
           // X11 keys need no tool, but an X server: this session's does not exist.
           Case{kX11, {{{X11Keys, Reason::NoDisplay, "", ":quillory-test"}}}},
           Case{kWayland, {{no_wtype, kNoPortal}}},
           Case{kWaylandWithX11, {{no_wtype, kNoPortal}}},
       }) {
    SCOPED_TRACE(c.session.name);
    auto keys = start_in(c.session);
    const shell::PasteFailure& expected = c.expected;
    EXPECT_EQ(keys->paste(text_request("")), expected);
    Result<> settings = keys->open_settings();
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error(), "No such file or directory");
    const auto readiness = keys->readiness();
    EXPECT_EQ(readiness.mechanism, std::nullopt);
    EXPECT_EQ(readiness.failure, expected);
  }
}

// The probe decides whether the tool is used; a paste that the tool reports failed is failed,
// with the tool's own words. The settings opener succeeds whatever its status.
TEST_F(Automation, PasteAndProbeAnswerFromHowTheToolEnded) {
  struct Case {
    const Session& session;
    const char* tool;
    const char* probe;
    const char* paste;
    bool permitted;
    std::optional<shell::MechanismFault> fault;  // none: the paste succeeds
  };
  const char* const kCannotConnect = "echo 'failed to connect to Wayland server' >&2; exit 1";
  const shell::MechanismFault cannot_connect{VirtualKeyboard, Reason::ToolSaid, "wtype",
                                             "failed to connect to Wayland server"};
  for (const Case& c : {
           Case{kWayland, "wtype", "exit 0", "exit 0", true, std::nullopt},
           Case{kWayland, "wtype", kCannotConnect, "exit 0", false, cannot_connect},
           Case{kWayland, "wtype", "exit 0", kCannotConnect, true, cannot_connect},
           Case{kWayland, "wtype", "exit 0", "exit 3", true,
                shell::MechanismFault{VirtualKeyboard, Reason::ToolExited, "wtype", "3"}},
           Case{kWayland, "wtype", "kill -KILL $$", "exit 0", false,
                shell::MechanismFault{VirtualKeyboard, Reason::ToolKilled, "wtype", "9"}},
           Case{kWaylandWithX11, "wtype",
                "echo 'Compositor does not support the virtual keyboard protocol' >&2; exit 1",
                "exit 0", false,
                shell::MechanismFault{VirtualKeyboard, Reason::ToolSaid, "wtype",
                                      "Compositor does not support the virtual keyboard "
                                      "protocol"}},
       }) {
    SCOPED_TRACE(std::string(c.session.name) + ": " + c.probe + " / " + c.paste);
    // The probe is the call that sends no key.
    tool(c.tool,
         std::string("case \"$*\" in '-s 1') ") + c.probe + " ;; *) " + c.paste + " ;; esac");
    tool("xdg-open", "exit 1");
    auto keys = start_in(c.session);
    const auto failure = keys->paste(text_request(""));
    if (c.fault) {
      // A paste fails with the fault of the way chosen, or of every way when none is ready.
      shell::PasteFailure expected{{*c.fault}};
      if (!c.permitted) {
        expected.faults.push_back(kNoPortal);
      }
      EXPECT_EQ(failure, expected);
    } else {
      EXPECT_TRUE(pasted(failure));
    }
    EXPECT_TRUE(keys->open_settings().ok());
    EXPECT_EQ(keys->readiness().mechanism.has_value(), c.permitted);
  }
}

// A Wayland session never gets X11 keys, whatever DISPLAY says: they would reach only the
// windows of XWayland. An X11 session's keys go to its X server, which here does not exist: test
// servers take the lowest free numbers, so one running beside this test may well be :1.
TEST_F(Automation, MechanismFollowsTheSession) {
  constexpr const char* kNoServer = ":999";
  const std::string wayland =
      "wtype -s 1\n"
      "wtype -M ctrl v -m ctrl -k VoidSymbol\n"
      "xdg-open systemsettings://kcm_access\n";
  struct Case {
    std::optional<std::string> display;
    std::optional<std::string> wayland_display;
    bool x11;
  };
  for (const char* name : {"wtype", "xdg-open"}) {
    tool(name, "echo \"$(basename \"$0\") $*\" >> \"$DIR/calls\"");
  }
  for (const Case& c : {
           Case{kNoServer, std::nullopt, true},
           Case{kNoServer, "wayland-0", false},
           Case{std::nullopt, "wayland-0", false},
           Case{"", "wayland-0", false},
           Case{std::nullopt, std::nullopt, true},
           Case{kNoServer, "", true},
       }) {
    SCOPED_TRACE("DISPLAY=" + c.display.value_or("(unset)") +
                 " WAYLAND_DISPLAY=" + c.wayland_display.value_or("(unset)"));
    std::filesystem::remove(dir_ / "calls");
    auto keys = start_in({"", c.display, c.wayland_display});
    const auto failure = keys->paste(text_request(""));
    EXPECT_TRUE(keys->open_settings().ok());
    if (c.x11) {
      ASSERT_TRUE(failure.has_value());
      ASSERT_EQ(failure->faults.size(), 1U);
      EXPECT_EQ(failure->faults[0].reason, Reason::NoDisplay);
      EXPECT_EQ(read("calls"), "xdg-open systemsettings://kcm_access\n");
    } else {
      EXPECT_TRUE(pasted(failure));
      EXPECT_EQ(read("calls"), wayland);
    }
  }
}

// Terminals keep Ctrl+V for the program they run; xterm pastes no clipboard from a key, but its
// Shift+Insert inserts the PRIMARY selection.
TEST(X11PasteKeys, FollowTheWindowTheyGoTo) {
  using shell::x11::PasteKeys;
  struct Case {
    const char* instance;
    const char* window_class;
    PasteKeys keys;
  };
  for (const Case& c : {
           Case{"gedit", "Gedit", PasteKeys::CtrlV},
           Case{"", "", PasteKeys::CtrlV},
           Case{"gnome-terminal-server", "Gnome-terminal", PasteKeys::CtrlShiftV},
           Case{"Alacritty", "Alacritty", PasteKeys::CtrlShiftV},
           Case{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", PasteKeys::CtrlShiftV},
           Case{"st-256color", "st-256color", PasteKeys::CtrlShiftV},
           Case{"urxvt", "URxvt", PasteKeys::CtrlShiftV},
           Case{"xterm", "XTerm", PasteKeys::PrimaryShiftInsert},
           Case{"xterm", "UXTerm", PasteKeys::PrimaryShiftInsert},
       }) {
    SCOPED_TRACE(std::string(c.instance) + " " + c.window_class);
    EXPECT_EQ(shell::x11::paste_keys_for(c.instance, c.window_class), c.keys);
  }
}

// The keys the user chose go out whatever the window; on Wayland, where the window is unknown,
// the automatic choice is Ctrl+V.
TEST_F(Automation, ChosenKeysGoOutAsChosen) {
  struct Case {
    const Session& session;
    shell::PasteKey key;
    const char* call;
  };
  tool("wtype", "[ \"$*\" = '-s 1' ] || echo \"$(basename \"$0\") $*\" >> \"$DIR/calls\"");
  const shell::WindowClass xterm{"xterm", "XTerm"};
  for (const Case& c : {
           Case{kWayland, shell::PasteKey::Automatic, "wtype -M ctrl v -m ctrl -k VoidSymbol"},
           Case{kWayland, shell::PasteKey::CtrlV, "wtype -M ctrl v -m ctrl -k VoidSymbol"},
           Case{kWayland, shell::PasteKey::CtrlShiftV,
                "wtype -M ctrl -M shift v -m shift -m ctrl -k VoidSymbol"},
           Case{kWayland, shell::PasteKey::ShiftInsert,
                "wtype -M shift -k Insert -m shift -k VoidSymbol"},
       }) {
    SCOPED_TRACE(c.call);
    auto keys = start_in(c.session, xterm);
    std::filesystem::remove(dir_ / "calls");
    EXPECT_TRUE(pasted(keys->paste(text_request("pasted", c.key))));
    EXPECT_EQ(read("calls"), std::string(c.call) + "\n");
  }
}

// The way of sending keys is found once, not probed before every paste, and looked for again
// after it failed.
TEST_F(Automation, ChosenOnceAndAgainAfterAFailure) {
  tool("wtype",
       "echo \"$*\" >> \"$DIR/calls\"\n"
       "[ \"$*\" = '-s 1' ] || [ ! -e \"$DIR/broken\" ] || { echo 'Wayland connection lost' >&2; "
       "exit 1; }");
  auto keys = start_in(kWayland);
  EXPECT_TRUE(pasted(keys->paste(text_request(""))));
  EXPECT_TRUE(pasted(keys->paste(text_request(""))));
  tool("broken", "");
  EXPECT_EQ(keys->paste(text_request("")),
            (shell::PasteFailure{
                {{VirtualKeyboard, Reason::ToolSaid, "wtype", "Wayland connection lost"}}}));
  std::filesystem::remove(dir_ / "broken");
  EXPECT_TRUE(pasted(keys->paste(text_request(""))));
  const std::string paste = "-M ctrl v -m ctrl -k VoidSymbol\n";
  EXPECT_EQ(read("calls"), "-s 1\n" + paste + paste + paste + "-s 1\n" + paste);
}

// xdg-open hands the address to a program it leaves running, which keeps the output pipes open.
TEST_F(Automation, SettingsOpenerAnswersWhenItExitsAndIsStoppedWhenItHangs) {
  auto keys = start_in(kX11);
  tool("xdg-open", "sleep 30 &\necho $! > \"$DIR/handler\"\nexit 0");
  const auto started = std::chrono::steady_clock::now();
  const auto opened = keys->open_settings();
  EXPECT_TRUE(opened.ok()) << opened.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  kill(std::stoi(read("handler")), SIGKILL);

  tool("xdg-open", "exec sleep 30");
  const auto hung = keys->open_settings();
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error(), "xdg-open did not finish within 3 s and was stopped");
}

// Each probe exits 0 only once all of them are running at the same moment, so a call that waits
// for another to finish first makes every one of them answer false.
TEST_F(Automation, OverlappingProbesRunSideBySide) {
  constexpr int kCalls = 4;
  tool("wtype", R"sh(touch "$DIR/started.$$"
deadline=$(($(date +%s) + 5))
while [ "$(ls "$DIR" | grep -c '^started\.')" -lt )sh" +
                    std::to_string(kCalls) + R"sh( ]; do
  [ "$(date +%s)" -ge "$deadline" ] && exit 1
  sleep 0.01
done
exit 0)sh");
  auto keys = start_in(kWayland);
  std::vector<char> answers(kCalls, false);
  std::vector<std::thread> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.emplace_back(
        [&keys, &answers, i] { answers[i] = keys->readiness().mechanism.has_value(); });
  }
  for (std::thread& call : calls) {
    call.join();
  }
  EXPECT_EQ(answers, std::vector<char>(kCalls, true));
}

class Restore : public test::ToolDirTest {
 protected:
  void SetUp() override {
    test::ToolDirTest::SetUp();
    tool("paste-keys",
         "[ \"$*\" = probe ] || [ ! -e \"$DIR/broken\" ] || exit 1\n"
         "[ \"$*\" = probe ] || echo \"$*\" >> \"$DIR/calls\"");
  }

  std::unique_ptr<shell::Keystrokes> keystrokes(shell::Clipboard& clipboard) {
    shell::PasteMechanisms offered;
    offered.push_back(
        shell::tool_mechanism({VirtualKeyboard,
                               [](shell::PasteKey) {
                                 return std::vector<std::string>{"paste-keys", "ctrl+v"};
                               },
                               {"paste-keys", "probe"}}));
    return shell::mechanism_keystrokes(std::move(offered), {"xdg-open"}, clipboard);
  }

  static shell::PasteRequest restoring(std::string previous) {
    shell::PasteRequest request = text_request("pasted");
    request.restore = std::move(previous);
    return request;
  }

  MemoryClipboard clipboard_;
};

// Keys sent while the clipboard holds another text (the desktop did not take the copy) would
// paste that text: none go out, and the failure says the text was not copied.
TEST_F(Restore, NoKeyGoesOutWhileTheClipboardHoldsAnotherText) {
  auto keys = keystrokes(clipboard_);
  ASSERT_TRUE(clipboard_.set_text("the user's own copy"));
  const auto failure = keys->paste(restoring("the user's own copy"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, (shell::PasteFailure{{}, true}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "calls"));
  ASSERT_TRUE(clipboard_.set_text("pasted"));
  EXPECT_TRUE(pasted(keys->paste(restoring("the user's own copy"))));
  EXPECT_EQ(read("calls"), "ctrl+v\n");
}

// The earlier text comes back only once the target has read the pasted one: a read before the
// keys went out (a clipboard manager's) does not count.
TEST_F(Restore, ComesBackAfterTheTargetReadNeverBefore) {
  auto keys = keystrokes(clipboard_);
  clipboard_.read();
  ASSERT_TRUE(pasted(keys->paste(restoring("earlier"))));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(clipboard_.restored().empty());
  const auto read_at = std::chrono::steady_clock::now();
  clipboard_.read();
  // Nor at once after the read, which the target may still be busy with.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(clipboard_.restored().empty());
  EXPECT_EQ(clipboard_.wait_restored(std::chrono::seconds(5)), std::vector<std::string>{"earlier"});
  EXPECT_LT(std::chrono::steady_clock::now() - read_at, std::chrono::seconds(1));
}

TEST_F(Restore, ComesBackAfterTwoSecondsWhenNothingReads) {
  auto keys = keystrokes(clipboard_);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(pasted(keys->paste(restoring("earlier"))));
  EXPECT_EQ(clipboard_.wait_restored(std::chrono::seconds(5)), std::vector<std::string>{"earlier"});
  EXPECT_GE(std::chrono::steady_clock::now() - sent, shell::kRestoreAfter);
}

// A second paste before the first one's restore: the user's text, not the first prompt, returns
// once, after the second paste was read.
TEST_F(Restore, ASecondPasteHandsTheUsersTextOn) {
  auto keys = keystrokes(clipboard_);
  ASSERT_TRUE(pasted(keys->paste(restoring("the user's"))));
  ASSERT_TRUE(pasted(keys->paste(restoring("first prompt"))));
  clipboard_.read();
  EXPECT_EQ(clipboard_.wait_restored(std::chrono::seconds(5)),
            std::vector<std::string>{"the user's"});
  std::this_thread::sleep_for(shell::kRestoreAfter + std::chrono::milliseconds(300));
  EXPECT_EQ(clipboard_.restored(), std::vector<std::string>{"the user's"});
}

// Nothing is put back over a text another program copied meanwhile, after a paste that asked
// for no restore, or after one that failed, whose text the user is told to paste.
TEST_F(Restore, NothingComesBackWhereItWouldReplaceWhatTheUserWants) {
  struct Case {
    const char* name;
    std::function<void(MemoryClipboard&)> before;
    bool broken;
    bool restore;
  };
  for (const Case& c : {
           Case{"copied meanwhile", [](MemoryClipboard& board) { board.taken_by_another(); }, false,
                true},
           Case{"not asked", [](MemoryClipboard&) {}, false, false},
           Case{"failed", [](MemoryClipboard&) {}, true, true},
       }) {
    SCOPED_TRACE(c.name);
    MemoryClipboard clipboard;
    auto keys = keystrokes(clipboard);
    if (c.broken) {
      tool("broken", "");
    }
    c.before(clipboard);
    auto request = c.restore ? restoring("earlier") : text_request("pasted");
    EXPECT_EQ(static_cast<bool>(pasted(keys->paste(request))), !c.broken);
    clipboard.read();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(clipboard.restored().empty());
    std::filesystem::remove(dir_ / "broken");
  }
}

}  // namespace
}  // namespace quillory
