#pragma once

#include "shell/result.h"
#include "shell/shell.h"

namespace quillory {

// Assembles and runs the application; does not return. With kStartHidden among the arguments
// the main window starts hidden and the program shows only its tray icon.
[[noreturn]] void run(int argc, char** argv);

// The setup hook: data directory, database path line, tray, the palette's key combination.
Result<> setup_app(shell::App& app);

// Hides the main window instead of closing it, and shows it again when the program is started
// a second time; every other event passes.
void handle_run_event(shell::App& app, shell::RunEvent& event);

}  // namespace quillory
