#pragma once

#include "base/json.h"
#include "base/result.h"
#include "shell/shell.h"

namespace quillory {

// The `simulate_paste` command: sends the paste keys to the window in front (or types args.text
// where that window has none). args.key is the user's choice of keys (one of
// src/bridge/contract.json's paste keys; the first, auto, when absent); args.restore, a text, is
// put back on the clipboard once the target has read the pasted one. When no key went out, the text
// stays on the clipboard and the user is told so by a desktop notification naming the prompt
// (args.title) and the reason, which the command also fails with.
Result<> paste_or_tell(shell::App& app, const Json& args);

// The failure as the user reads it: "无法自动粘贴：" and why each way of sending keys did not.
std::string paste_failure_text(const shell::PasteFailure& failure);

// The `paste_mechanism` command: {"mechanism": the line the settings show, "reason": why nothing
// pastes, or null, "restoreUnavailable": why the clipboard's earlier text cannot come back after
// a paste here, or null}.
Json paste_mechanism(shell::App& app);

}  // namespace quillory
