#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  // Sends the paste keys; says why whenever they did not go out. A selection of its own it sets
  // for them comes back as the request asks of the clipboard.
  virtual std::optional<MechanismFault> paste(const PasteRequest& request) = 0;
};

using PasteMechanisms = std::vector<std::unique_ptr<PasteMechanism>>;

// A mechanism that runs a tool as a child process, looked up in PATH when it runs. The probe
// counts as passed when it exits with status 0.
struct ToolMechanism {
  PasteMechanismKind kind = PasteMechanismKind::VirtualKeyboard;
  // The command line that sends those keys.
  std::function<std::vector<std::string>(PasteKey key)> paste;
  std::vector<std::string> probe;
};
std::unique_ptr<PasteMechanism> tool_mechanism(ToolMechanism tool);

// Puts a selection's earlier text back after a paste, on a thread of its own so that the paste
// answers as soon as its keys went out: once the target has read the pasted text, or after
// kRestoreAfter when nothing asks for it; never earlier. Only the latest paste's restore is kept:
// an earlier one that has not happened yet hands its text on, since that, not the text pasted
// before, is what the user had.
class SelectionRestorer {
 public:
  explicit SelectionRestorer(Clipboard& selection);
  SelectionRestorer(const SelectionRestorer&) = delete;
  SelectionRestorer& operator=(const SelectionRestorer&) = delete;
  ~SelectionRestorer();

  // The text to put back after the coming paste (nullopt: none): a restore still waiting gives
  // way to it.
  std::optional<std::string> take_over(std::optional<std::string> text);

  // The count of reads before the paste keys went out: a read counts only after them, since a
  // program that reads every new clipboard text (a clipboard manager) is not the target.
  std::uint64_t reads() { return selection_.reads(); }

  void restore_after_read(std::uint64_t seen, std::string text);

 private:
  struct Job {
    std::uint64_t seen;
    std::chrono::steady_clock::time_point deadline;
    std::string text;
    std::uint64_t generation;
  };

  void serve();

  Clipboard& selection_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> job_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// Keystrokes through the first of the mechanisms, in the order given, that is ready: chosen at the
// first paste and chosen again after the chosen one fails. A paste whose text the clipboard does
// not hold sends no key. A paste that sent no key fails with the reason; none is reported done
// that did not happen. `settings` opens the desktop's settings. The
// clipboard, which the program's copy wrote, gets its earlier text back after a paste that asks.
std::unique_ptr<Keystrokes> mechanism_keystrokes(PasteMechanisms mechanisms,
                                                 std::vector<std::string> settings,
                                                 Clipboard& clipboard);

}  // namespace quillory::shell
