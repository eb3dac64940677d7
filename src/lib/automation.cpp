#include "lib/automation.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/child_process.h"

namespace quillory {

namespace {

// The keystroke tools end within milliseconds when the desktop answers; a desktop that does not
// answer must not keep a command, or the thread it runs on, waiting. The settings opener only
// hands an address over and returns.
constexpr std::chrono::seconds kKeystrokeTimeLimit{5};
constexpr std::chrono::seconds kOpenerTimeLimit{3};

// One platform's command lines; each program is looked up in PATH when it runs.
struct AutomationCommands {
  std::vector<std::string> paste;
  std::vector<std::string> probe;
  std::vector<std::string> settings;
  // The probe also counts as failed when it wrote anything on standard error.
  bool probe_must_be_silent;
};

#ifdef __APPLE__

const AutomationCommands kMacOS{
    {"osascript", "-e", R"(tell application "System Events" to keystroke "v" using command down)"},
    // An empty keystroke types nothing; System Events refuses it without the permission.
    {"osascript", "-e", R"(tell application "System Events" to keystroke "")"},
    {"open", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
    false,
};

const AutomationCommands& current_commands() {
  return kMacOS;
}

#else

// There is no keystroke permission to grant on Linux and no desktop-neutral settings address.
// Plasma registers the systemsettings: scheme, and kcm_access is its accessibility page; elsewhere
// xdg-open finds no handler and exits with a failure status, which the command does not report.
const std::vector<std::string> kLinuxSettings{"xdg-open", "systemsettings://kcm_access"};

const AutomationCommands kX11{
    {"xdotool", "key", "--clearmodifiers", "ctrl+v"},
    // Needs a reachable X server. A server without XTEST answers with status 0 but warns on
    // standard error, and keystrokes then go nowhere.
    {"xdotool", "getmouselocation"},
    kLinuxSettings,
    true,
};

const AutomationCommands kWayland{
    {"wtype", "-M", "ctrl", "v", "-m", "ctrl"},
    // A 1 ms pause and no key: exits 0 only when the compositor offers a seat and the virtual
    // keyboard protocol, which is what the paste needs of it. wtype refuses a pause of 0 ms.
    {"wtype", "-s", "1"},
    kLinuxSettings,
    false,
};

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// X11 whenever an X display is named (XWayland included); the Wayland tools only when there is no X
// display at all. With neither, the X11 tools run and fail as they do for an unreachable display.
const AutomationCommands& current_commands() {
  if (!is_set("DISPLAY") && is_set("WAYLAND_DISPLAY")) {
    return kWayland;
  }
  return kX11;
}

#endif

Result<> run_for_effect(const std::vector<std::string>& argv,
                        std::chrono::milliseconds time_limit) {
  auto ran = shell::run_child(argv, time_limit);
  if (!ran) {
    return fail(ran.error());
  }
  return {};
}

}  // namespace

Result<> simulate_paste() {
  return run_for_effect(current_commands().paste, kKeystrokeTimeLimit);
}

bool check_accessibility_permission() {
  const AutomationCommands& commands = current_commands();
  auto ran = shell::run_child(commands.probe, kKeystrokeTimeLimit);
  if (!ran) {
    return false;
  }
  const shell::ChildExit& ending = ran.value();
  return ending.exited && ending.status == 0 &&
         !(commands.probe_must_be_silent && ending.wrote_stderr);
}

Result<> open_accessibility_settings() {
  return run_for_effect(current_commands().settings, kOpenerTimeLimit);
}

}  // namespace quillory
