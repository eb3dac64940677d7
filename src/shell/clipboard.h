#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace quillory::shell {

// How long a pasted text stays on the clipboard when no program asks for it.
inline constexpr std::chrono::seconds kRestoreAfter{2};

// The desktop's clipboard as the program owns it: the text it put there, and how often other
// programs were handed that text.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Makes the text the clipboard's; returns once the desktop has it. Any thread.
  virtual Result<> set_text(std::string text) = 0;
  // Hands `done` the clipboard's text, nullopt when it holds none, from the UI thread or the
  // calling one. Any thread.
  using TextRead = std::function<void(Result<std::optional<std::string>>)>;
  virtual void read_text(TextRead done) = 0;
  // How many times a program has been handed the program's texts, all of them counted; a count
  // that only rises. Any thread.
  virtual std::uint64_t reads() = 0;
  // Waits until reads() has passed `seen` or the time is up; true when it has. Any thread.
  virtual bool wait_for_read(std::uint64_t seen, std::chrono::milliseconds limit) = 0;
  // Puts the text on the clipboard when it still holds the text the program set last; false, and
  // nothing changed, when another program's text has taken its place. Any thread.
  virtual Result<bool> replace_own(std::string text) = 0;
  // Whether the desktop takes a text from the program only while one of its windows has the
  // keyboard focus (a Wayland compositor without data control): a choice made outside the
  // program's windows must then be copied from one of them. Any thread.
  virtual bool needs_focus() = 0;
  // Whether the desktop's clipboard holds the text as the program set it, as the desktop answers
  // within a second at most. Any thread but the UI thread.
  virtual bool holds(const std::string& text) = 0;
};

}  // namespace quillory::shell
