// The keystroke tools of macOS, for the Cocoa backend: System Events through osascript, which
// needs the Accessibility permission under Privacy & Security.

#include "shell/keystrokes.h"

namespace quillory::shell {

const KeystrokeTools& session_keystroke_tools() {
  static const KeystrokeTools kMacOS{
      {"osascript", "-e",
       R"(tell application "System Events" to keystroke "v" using command down)"},
      // An empty keystroke types nothing; System Events refuses it without the permission.
      {"osascript", "-e", R"(tell application "System Events" to keystroke "")"},
      {"open", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
      false,
  };
  return kMacOS;
}

}  // namespace quillory::shell
