#pragma once

#include "shell/result.h"

namespace quillory {

// Each of these runs a system tool as a child process and blocks until it exits or its time limit
// (a few seconds) ends; the command table calls them on worker threads. The tool is chosen anew on
// every call.

// Sends the paste keystroke to the application in front. Fails when the tool cannot be started,
// with the system's text for the error, or is stopped at its time limit; a refused keystroke is
// not reported.
Result<> simulate_paste();

// Whether keystrokes can be sent now. Never fails: a tool that cannot be started or is stopped at
// its time limit answers false.
bool check_accessibility_permission();

// Opens the system settings where keystroke permission is granted. Fails when the tool cannot be
// started, with the system's text for the error, or is stopped at its time limit.
Result<> open_accessibility_settings();

}  // namespace quillory
