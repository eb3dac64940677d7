// The portal mechanism against a fake portal on a bus of its own: the desktops at hand offer only
// version 1 of the interface, and a portal that answers before its call returns, keeps the
// permission or never answers cannot be had from them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "shell/gtk/remote_desktop_portal.h"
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
  void start_portal(int version) {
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
    char* argv[] = {run.data(),    separator.data(),    python.data(),
                    script.data(), version_text.data(), nullptr};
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

}  // namespace
}  // namespace quillory
