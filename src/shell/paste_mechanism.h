#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/clipboard.h"
#include "shell/keystrokes.h"

// The ways of sending the paste keys that a desktop session may offer, and the choice among them.
namespace quillory::shell {

// One way of sending the paste keys to the window that has the keyboard focus. Calls block (a
// child process, a round trip to the desktop), so workers make them.
class PasteMechanism {
 public:
  virtual ~PasteMechanism() = default;
  virtual PasteMechanismKind kind() const = 0;
  // Whether it can send keys on this desktop now: nullopt, or why not.
  virtual std::optional<MechanismFault> ready() = 0;
  // Sends the paste keys, or types the text; says why whenever they did not go out.
  virtual std::optional<MechanismFault> paste(const std::string& text, PasteKey key) = 0;
};

using PasteMechanisms = std::vector<std::unique_ptr<PasteMechanism>>;

// A mechanism that runs a tool as a child process, looked up in PATH when it runs. The probe
// counts as passed when it exits with status 0 and, with probe_must_be_silent, writes nothing on
// standard error.
struct ToolMechanism {
  PasteMechanismKind kind = PasteMechanismKind::X11Keys;
  // The command line for a paste of that text with those keys.
  std::function<std::vector<std::string>(const std::string& text, PasteKey key)> paste;
  std::vector<std::string> probe;
  bool probe_must_be_silent = false;
};
std::unique_ptr<PasteMechanism> tool_mechanism(ToolMechanism tool);

// Keystrokes through the first of the mechanisms, in the order given, that is ready: chosen at the
// first paste and chosen again after the chosen one fails. A paste whose text the clipboard does
// not hold sends no key. A paste that sent no key fails with the reason; none is reported done
// that did not happen. `settings` opens the desktop's settings. The
// clipboard, which the program's copy wrote, gets its earlier text back after a paste that asks.
std::unique_ptr<Keystrokes> mechanism_keystrokes(PasteMechanisms mechanisms,
                                                 std::vector<std::string> settings,
                                                 Clipboard& clipboard);

}  // namespace quillory::shell
