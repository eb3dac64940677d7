// The desktop portal's paste keys and shortcut against a fake portal on a bus of its own: the
// desktops at hand offer only version 1 of RemoteDesktop and no GlobalShortcuts, and a portal that
// answers before its call returns, keeps the permission or never answers cannot be had from them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"
#include "shell/gtk/remote_desktop_portal.h"
#include "shell/gtk/shortcuts_portal.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quillory {
namespace {

using Reason = shell::MechanismFault::Reason;
using shell::gtk::GObjectPtr;

shell::PasteRequest pressing(shell::PasteKey key) {
  shell::PasteRequest request;
  request.text = "text";
  request.key = key;
  return request;
}
constexpr auto kPortal = shell::PasteMechanismKind::RemoteDesktopPortal;

class Portal : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The fake portal of that version, with its bus, in a process group of their own.
  // "no-shortcuts" leaves GlobalShortcuts out.
  void start_portal(int version, std::string shortcuts = "shortcuts") {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string script = std::string(QUILLORY_SOURCE_DIR) + "/tests/shell/fake_portal.py";
    std::string version_text = std::to_string(version);
    std::string run = "dbus-run-session", separator = "--", python = "/usr/bin/python3";
    char* argv[] = {run.data(),          separator.data(), python.data(), script.data(),
                    version_text.data(), shortcuts.data(), nullptr};
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    std::FILE* output = fdopen(out[0], "r");
    ASSERT_EQ(spawned, 0);
    char line[1024] = {};
    const bool answered = std::fgets(line, sizeof line, output) != nullptr;
    std::fclose(output);
    ASSERT_TRUE(answered) << "the fake portal did not start";
    std::string address(line);
    address.erase(address.find_last_not_of('\n') + 1);
    GError* error = nullptr;
    bus_.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    ASSERT_NE(bus_, nullptr) << error->message;
  }

  std::unique_ptr<shell::PasteMechanism> mechanism(std::optional<std::filesystem::path> token = {},
                                                   shell::gtk::PortalTimeLimits limits = {}) {
    GDBusConnection* bus = bus_.get();
    return shell::gtk::remote_desktop_portal(
        [bus]() -> Result<GObjectPtr<GDBusConnection>> {
          return GObjectPtr<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(bus)));
        },
        std::move(token), limits);
  }

  GVariant* steer(const char* method, GVariant* arguments = nullptr) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.quillory.FakePortal", method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    EXPECT_NE(reply, nullptr) << error->message;
    return reply;
  }

  void answer_start(const char* answer) {
    g_variant_unref(steer("StartAnswer", g_variant_new("(s)", answer)));
  }

  // What the portal was asked, one line a call: keys as "29 down", requests by name.
  std::vector<std::string> calls() {
    GVariant* reply = steer("Calls");
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    std::vector<std::string> lines;
    for (const Json& call : Json::parse(text)) {
      std::string line = call["call"];
      if (line == "NotifyKeyboardKeycode") {
        line = std::to_string(call["keycode"].get<int>()) + (call["state"] == 1 ? " down" : " up");
      }
      lines.push_back(line);
    }
    g_variant_unref(reply);
    return lines;
  }

  // The options of each SelectDevices call but its handle token.
  std::vector<Json> device_selections() {
    GVariant* reply = steer("Calls");
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    std::vector<Json> selections;
    for (Json call : Json::parse(text)) {
      if (call["call"] == "SelectDevices") {
        call["options"].erase("handle_token");
        selections.push_back(call["options"]);
      }
    }
    g_variant_unref(reply);
    return selections;
  }

  pid_t pid_ = -1;
  GObjectPtr<GDBusConnection> bus_;
  testing::TempDir dir_;
};

std::vector<std::string> operator+(std::vector<std::string> first,
                                   const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const std::vector<std::string> kOpening{"CreateSession", "SelectDevices", "Start"};
const std::vector<std::string> kCtrlV{"29 down", "47 down", "47 up", "29 up"};

// The user allows once; the session then serves every paste, with the keys asked for.
TEST_F(Portal, OneSessionServesEveryPaste) {
  start_portal(1);
  auto portal = mechanism(dir_.path() / "token");
  EXPECT_EQ(portal->kind(), kPortal);
  EXPECT_EQ(portal->ready(), std::nullopt);
  EXPECT_EQ(portal->paste(pressing(shell::PasteKey::Automatic)), std::nullopt);
  EXPECT_EQ(portal->paste(pressing(shell::PasteKey::CtrlShiftV)), std::nullopt);
  EXPECT_EQ(portal->paste(pressing(shell::PasteKey::ShiftInsert)), std::nullopt);
  EXPECT_EQ(portal->paste(pressing(shell::PasteKey::CtrlV)), std::nullopt);
  const std::vector<std::string> ctrl_shift_v{"29 down", "42 down", "47 down",
                                              "47 up",   "42 up",   "29 up"};
  const std::vector<std::string> shift_insert{"42 down", "110 down", "110 up", "42 up"};
  EXPECT_EQ(calls(), kOpening + kCtrlV + ctrl_shift_v + shift_insert + kCtrlV);
  // Version 1 keeps no permission: none is asked for and no file is written.
  const std::vector<Json> keyboard_only{Json{{"types", 1}}};
  EXPECT_EQ(device_selections(), keyboard_only);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "token"));
}

// A refusal, a dialog left open, a permission without the keyboard: each is said, sends no key,
// ends its session, and the next paste asks again.
TEST_F(Portal, WhatTheUserDidNotAllowIsSaidAndTheNextPasteAsksAgain) {
  start_portal(1);
  auto portal = mechanism({}, {std::chrono::milliseconds(5000), std::chrono::milliseconds(1000)});
  struct Case {
    const char* answer;
    shell::MechanismFault fault;
    std::vector<std::string> calls;
  };
  for (const Case& c : {
           Case{"refuse", {kPortal, Reason::PortalRefused, "Start", ""}, {"Session.Close"}},
           Case{"end", {kPortal, Reason::PortalEnded, "Start", ""}, {"Session.Close"}},
           Case{"allow-pointer",
                {kPortal, Reason::PortalNoKeyboard, "Start", ""},
                {"Session.Close"}},
           Case{"silent",
                {kPortal, Reason::PortalNoAnswer, "Start", "1"},
                {"Request.Close", "Session.Close"}},
       }) {
    SCOPED_TRACE(c.answer);
    answer_start(c.answer);
    const auto before = calls().size();
    EXPECT_EQ(portal->paste(pressing(shell::PasteKey::Automatic)), c.fault);
    const auto all = calls();
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
        kOpening + c.calls);
  }
  answer_start("allow");
  const auto before = calls().size();
  EXPECT_EQ(portal->paste(pressing(shell::PasteKey::Automatic)), std::nullopt);
  const auto all = calls();
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            kOpening + kCtrlV);
}

// The desktop closes the session when the user stops it: the next paste says so, and the one
// after asks again.
TEST_F(Portal, AClosedSessionIsSaidOnceThenAskedForAgain) {
  start_portal(1);
  auto portal = mechanism();
  EXPECT_EQ(portal->paste(pressing(shell::PasteKey::Automatic)), std::nullopt);
  g_variant_unref(steer("CloseSessions"));
  EXPECT_EQ(portal->paste(pressing(shell::PasteKey::Automatic)),
            (shell::MechanismFault{kPortal, Reason::PortalSessionClosed, "", ""}));
  EXPECT_EQ(portal->paste(pressing(shell::PasteKey::Automatic)), std::nullopt);
  EXPECT_EQ(calls(), kOpening + kCtrlV + kOpening + kCtrlV);
}

// From version 2 the permission is kept until revoked: each start hands back the latest token,
// which the new one replaces, so the program asks once across its runs.
TEST_F(Portal, APersistentPermissionIsKeptAndRenewed) {
  start_portal(2);
  const auto token = dir_.path() / "token";
  auto read = [&] {
    std::ostringstream text;
    text << std::ifstream(token).rdbuf();
    return text.str();
  };
  EXPECT_EQ(mechanism(token)->paste(pressing(shell::PasteKey::Automatic)), std::nullopt);
  EXPECT_EQ(read(), "token-1");
  EXPECT_EQ(std::filesystem::status(token).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(mechanism(token)->paste(pressing(shell::PasteKey::Automatic)), std::nullopt);
  EXPECT_EQ(read(), "token-2");
  EXPECT_EQ(
      device_selections(),
      (std::vector<Json>{Json{{"types", 1}, {"persist_mode", 2}},
                         Json{{"types", 1}, {"persist_mode", 2}, {"restore_token", "token-1"}}}));
}

// Runs the thread's default main context, where the shortcut's answers arrive, until the
// condition holds or five seconds have passed.
bool run_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return done();
}

using ShortcutState = shell::DesktopShortcut::State;

// The combination is handed to the desktop at start, which answers later: nothing waits for it.
// Pressed, that shortcut and no other calls the action.
TEST_F(Portal, TheShortcutIsBoundThroughTheDesktopAndPressedThere) {
  start_portal(1);
  int pressed = 0;
  shell::gtk::ShortcutsPortal shortcut("palette", "打开快速粘贴", "<Control><Alt>space",
                                       [&] { ++pressed; });
  shortcut.start_on(bus_.get());
  EXPECT_EQ(shortcut.state().state, ShortcutState::Asking);
  ASSERT_TRUE(run_until([&] { return shortcut.state().state == ShortcutState::Bound; }));
  EXPECT_EQ(shortcut.state().trigger, "Ctrl+Alt+Space");
  EXPECT_EQ(calls(), (std::vector<std::string>{"CreateSession", "BindShortcuts"}));
  GVariant* reply = steer("Calls");
  const gchar* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  EXPECT_EQ(Json::parse(text)[1]["shortcuts"],
            Json::parse(R"([["palette", {"description": "打开快速粘贴",
                                         "preferred_trigger": "CTRL+ALT+space"}]])"));
  g_variant_unref(reply);

  g_variant_unref(steer("Activate", g_variant_new("(s)", "another")));
  g_variant_unref(steer("Activate", g_variant_new("(s)", "palette")));
  ASSERT_TRUE(run_until([&] { return pressed > 0; }));
  EXPECT_EQ(pressed, 1);
}

// Refused in the desktop's dialog, or not offered: not bound, which the program says once.
TEST_F(Portal, AShortcutTheDesktopDoesNotBindIsSaid) {
  struct Case {
    const char* name;
    const char* offered;
    const char* bind_answer;
    std::vector<std::string> calls;
    const char* said;
  };
  for (const Case& c : {
           Case{"refused",
                "shortcuts",
                "refuse",
                {"CreateSession", "BindShortcuts", "Session.Close"},
                "无法通过桌面绑定快捷键（打开快速粘贴）: BindShortcuts 被用户拒绝\n"},
           Case{"not offered",
                "no-shortcuts",
                "allow",
                {},
                "无法通过桌面绑定快捷键（打开快速粘贴）: No such interface "
                "“org.freedesktop.portal.GlobalShortcuts”"},
       }) {
    SCOPED_TRACE(c.name);
    TearDown();
    start_portal(1, c.offered);
    g_variant_unref(steer("BindAnswer", g_variant_new("(s)", c.bind_answer)));
    shell::gtk::ShortcutsPortal shortcut("palette", "打开快速粘贴", "<Control><Alt>space", [] {});
    ::testing::internal::CaptureStderr();
    shortcut.start_on(bus_.get());
    const bool settled = run_until([&] { return shortcut.state().state == ShortcutState::None; });
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(settled);
    EXPECT_TRUE(said.starts_with(c.said)) << said;
    EXPECT_EQ(calls(), c.calls);
  }
}

TEST(ShortcutTrigger, IsWrittenAsThePortalReadsIt) {
  for (const auto& [accelerator, trigger] : std::vector<std::pair<std::string, std::string>>{
           {"<Control><Alt>space", "CTRL+ALT+space"},
           {"<Shift><Control>k", "CTRL+SHIFT+k"},
           {"<Super>p", "LOGO+p"},
           {"F5", "F5"},
           {"<Control>", ""},
       }) {
    EXPECT_EQ(shell::gtk::ShortcutsPortal::trigger_of(accelerator), trigger) << accelerator;
  }
}

}  // namespace
}  // namespace quillory
