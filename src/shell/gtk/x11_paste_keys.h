#pragma once

#include <optional>
#include <string_view>

#include "shell/keystrokes.h"

// Which keys paste into the X11 window that has the focus, and sending them. Most programs take
// Ctrl+V; terminal emulators keep it for the program they run and paste on Ctrl+Shift+V; xterm
// pastes no clipboard from a key at all, but inserts the PRIMARY selection on Shift+Insert.
namespace quillory::shell::x11 {

enum class PasteKeys { CtrlV, CtrlShiftV, ShiftInsert, PrimaryShiftInsert };

// From the window's WM_CLASS: its instance and class names.
PasteKeys paste_keys_for(std::string_view instance, std::string_view window_class);

// Whether the X server of DISPLAY takes synthetic key events: nullopt, or why not.
std::optional<MechanismFault> synthetic_keys_ready();

// Sends the keys as if typed on the server's keyboard, modifiers the user holds let go for them
// and pressed again after; returns once the server has them, or why none went out.
std::optional<MechanismFault> send_paste_keys(PasteKeys keys);

}  // namespace quillory::shell::x11
