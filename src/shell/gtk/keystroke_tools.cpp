// The keystroke tools of the Linux desktop sessions this backend runs in.

#include <cstdlib>

#include "shell/keystrokes.h"

namespace quillory::shell {

namespace {

// There is no keystroke permission to grant on Linux and no desktop-neutral settings address.
// Plasma registers the systemsettings: scheme, and kcm_access is its accessibility page; elsewhere
// xdg-open finds no handler and exits with a failure status, which the command does not report.
const std::vector<std::string> kSettings{"xdg-open", "systemsettings://kcm_access"};

const KeystrokeTools kX11{
    {"xdotool", "key", "--clearmodifiers", "ctrl+v"},
    // Needs a reachable X server. A server without XTEST answers with status 0 but warns on
    // standard error, and keystrokes then go nowhere.
    {"xdotool", "getmouselocation"},
    kSettings,
    true,
};

const KeystrokeTools kWayland{
    {"wtype", "-M", "ctrl", "v", "-m", "ctrl"},
    // A 1 ms pause and no key: exits 0 only when the compositor offers a seat and the virtual
    // keyboard protocol, which is what the paste needs of it. wtype refuses a pause of 0 ms.
    {"wtype", "-s", "1"},
    kSettings,
    false,
};

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

// X11 whenever an X display is named (XWayland included); the Wayland tools only when there is no X
// display at all. With neither, the X11 tools run and fail as they do for an unreachable display.
const KeystrokeTools& session_keystroke_tools() {
  if (!is_set("DISPLAY") && is_set("WAYLAND_DISPLAY")) {
    return kWayland;
  }
  return kX11;
}

}  // namespace quillory::shell
