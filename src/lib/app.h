#pragma once

#include "shell/result.h"
#include "shell/shell.h"

namespace quillory {

// Assembles and runs the application; does not return.
[[noreturn]] void run();

// The setup hook: data directory, database path line, tray.
Result<> setup_app(shell::App& app);

// Hides the main window instead of closing it; every other event passes.
void handle_run_event(shell::App& app, shell::RunEvent& event);

}  // namespace quillory
