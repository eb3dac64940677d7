#include "shell/keystrokes.h"

#include <chrono>

#include "shell/child_process.h"

namespace quillory::shell {

namespace {

// The keystroke tools end within milliseconds when the desktop answers; a desktop that does not
// answer must not keep a command, or the thread it runs on, waiting. The settings opener only
// hands an address over and returns.
constexpr std::chrono::seconds kKeystrokeTimeLimit{5};
constexpr std::chrono::seconds kOpenerTimeLimit{3};

Result<> run_for_effect(const std::vector<std::string>& argv,
                        std::chrono::milliseconds time_limit) {
  auto ran = run_child(argv, time_limit);
  if (!ran) {
    return fail(ran.error());
  }
  return {};
}

class ToolKeystrokes final : public Keystrokes {
 public:
  explicit ToolKeystrokes(const KeystrokeTools& (*tools)()) : tools_(tools) {}

  Result<> paste() override { return run_for_effect(tools_().paste, kKeystrokeTimeLimit); }

  bool can_send() override {
    const KeystrokeTools& tools = tools_();
    auto ran = run_child(tools.probe, kKeystrokeTimeLimit);
    if (!ran) {
      return false;
    }
    const ChildExit& ending = ran.value();
    return ending.exited && ending.status == 0 &&
           !(tools.probe_must_be_silent && ending.wrote_stderr);
  }

  Result<> open_settings() override { return run_for_effect(tools_().settings, kOpenerTimeLimit); }

 private:
  const KeystrokeTools& (*tools_)();
};

}  // namespace

std::unique_ptr<Keystrokes> tool_keystrokes(const KeystrokeTools& (*tools)()) {
  return std::make_unique<ToolKeystrokes>(tools);
}

}  // namespace quillory::shell
