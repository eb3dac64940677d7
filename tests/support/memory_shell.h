#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace quillory::testing {

// exit_now() of the in-memory shell throws this instead of ending the test process.
struct ExitCalled {
  int status;
};

class MemoryWindow final : public shell::Window {
 public:
  explicit MemoryWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  Result<> hide() override {
    shown = false;
    return record("hide");
  }
  Result<> show() override {
    shown = true;
    return record("show");
  }
  Result<> unminimize() override { return record("unminimize"); }
  Result<> set_focus() override { return record("set_focus"); }
  bool visible() override { return shown; }
  Result<> present_at_pointer() override {
    shown = true;
    return record("present_at_pointer");
  }

  std::vector<std::string> requests;
  bool failing = false;  // every request fails, as a window system may refuse
  bool shown = false;

 private:
  Result<> record(const char* request) {
    requests.emplace_back(request);
    return failing ? Result<>(fail(std::string(request) + " refused")) : Result<>();
  }
  std::string label_;
};

class MemoryTray final : public shell::Tray {
 public:
  explicit MemoryTray(shell::TrayConfig given) : config(std::move(given)), menu(config.menu) {}
  Result<> set_menu(const shell::Menu& replacement) override {
    menu = replacement;
    ++replaced;
    return {};
  }
  shell::TrayConfig config;
  shell::Menu menu;
  int replaced = 0;
};

// Keystrokes that only count what they were asked to do.
class MemoryKeystrokes final : public shell::Keystrokes {
 public:
  std::optional<shell::PasteFailure> paste(const shell::PasteRequest& request) override {
    ++pastes;
    pasted = request;
    return failure;
  }
  shell::PasteReadiness readiness() override { return ready; }
  Result<> open_settings() override {
    ++settings_opened;
    return {};
  }

  int pastes = 0;
  shell::PasteRequest pasted;  // the latest paste
  int settings_opened = 0;
  shell::PasteReadiness ready{shell::PasteMechanismKind::X11Keys, {}};
  std::optional<shell::PasteFailure> failure;
};

// An application shell that keeps everything in memory: windows, trays and emitted events.
class MemoryApp final : public shell::App {
 public:
  MemoryWindow& add_window(const std::string& label) {
    return *windows.emplace(label, std::make_unique<MemoryWindow>(label)).first->second;
  }

  shell::Window* get_window(std::string_view label) override {
    const auto found = windows.find(std::string(label));
    return found == windows.end() ? nullptr : found->second.get();
  }
  Result<> create_tray(shell::TrayConfig config) override {
    auto id = config.id;
    trays[id] = std::make_unique<MemoryTray>(std::move(config));
    return {};
  }
  shell::Tray* tray_by_id(std::string_view id) override {
    const auto found = trays.find(std::string(id));
    return found == trays.end() ? nullptr : found->second.get();
  }
  MemoryTray& tray(const std::string& id) { return *trays.at(id); }
  Result<> emit(bridge::EventName event, const Json& payload) override {
    if (!emit_error.empty()) {
      return fail(emit_error);
    }
    emitted.emplace_back(event.str(), payload);
    return {};
  }
  Result<> emit_to(std::string_view label, bridge::EventName event, const Json& payload) override {
    if (!emit_error.empty()) {
      return fail(emit_error);
    }
    emitted_to.emplace_back(std::string(label), event.str(), payload);
    return {};
  }
  Result<std::filesystem::path> app_data_dir() override { return data_dir; }
  const shell::Image* default_window_icon() const override { return icon ? &*icon : nullptr; }
  // The window with the focus is a number; 0 is none.
  class MemoryForeignWindow final : public shell::ForeignWindow {
   public:
    MemoryForeignWindow(MemoryApp& app, std::uint64_t id) : app_(app), id_(id) {}
    void focus() override { app_.focused = id_; }

   private:
    MemoryApp& app_;
    std::uint64_t id_;
  };
  std::unique_ptr<shell::ForeignWindow> focused_window() override {
    return focused == 0 ? nullptr : std::make_unique<MemoryForeignWindow>(*this, focused);
  }
  std::optional<shell::ShortcutRefusal> bind_shortcut(
      const std::string& accelerator, const std::string&,
      std::function<void(shell::App&)> action) override {
    if (wayland) {
      shortcut_action = std::move(action);
      return shell::ShortcutRefusal{shell::ShortcutRefusal::Reason::ThroughDesktop, {}};
    }
    if (taken.contains(accelerator)) {
      return shell::ShortcutRefusal{shell::ShortcutRefusal::Reason::Taken, accelerator};
    }
    shortcut = accelerator;
    shortcut_action = std::move(action);
    return std::nullopt;
  }
  shell::DesktopShortcut desktop_shortcut() override { return through_desktop; }
  bool clipboard_needs_focus() override { return needs_focus; }
  shell::Keystrokes& keystrokes() override { return keys; }
  void notify(const std::string& summary, const std::string& body) override {
    notifications.emplace_back(summary, body);
  }
  // Tasks run at once, so a test sees their effect when the call returns.
  void spawn(std::function<void()> task) override { task(); }
  // Answers with the next of chosen_files at once; nullopt stands for a cancelled chooser.
  void choose_file(const shell::FileChoice& choice, shell::FileChosen chosen) override {
    choices.push_back(choice);
    auto file = chosen_files.empty() ? std::nullopt : chosen_files.front();
    if (!chosen_files.empty()) {
      chosen_files.erase(chosen_files.begin());
    }
    chosen(file);
  }
  [[noreturn]] void exit_now(int status) override { throw ExitCalled{status}; }

  std::map<std::string, std::unique_ptr<MemoryWindow>> windows;
  std::map<std::string, std::unique_ptr<MemoryTray>> trays;
  std::vector<std::pair<std::string, Json>> emitted;
  std::vector<std::tuple<std::string, std::string, Json>> emitted_to;  // label, event, payload
  std::vector<std::pair<std::string, std::string>> notifications;      // summary, body
  std::vector<shell::FileChoice> choices;
  std::vector<std::optional<std::filesystem::path>> chosen_files;
  std::string emit_error;
  std::filesystem::path data_dir;
  std::optional<shell::Image> icon;
  std::uint64_t focused = 0;
  bool needs_focus = false;  // what clipboard_needs_focus answers
  bool wayland = false;      // combinations go to the desktop's portal, as through_desktop says
  shell::DesktopShortcut through_desktop;
  std::set<std::string> taken;  // combinations another program holds
  std::string shortcut;
  std::function<void(shell::App&)> shortcut_action;
  MemoryKeystrokes keys;
};

}  // namespace quillory::testing
