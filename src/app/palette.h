#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "shell/shell.h"

// The quick-paste palette: a small window, kept ready while hidden, that the global shortcut or
// `quillory palette` calls up over whatever the user is doing.
namespace quillory {

// The action a later start asks the running program for; also the command-line word.
inline constexpr std::string_view kPaletteAction = "palette";
inline constexpr std::string_view kDefaultPaletteShortcut = "<Control><Alt>space";
// The user's combination, kept in the data directory.
inline constexpr std::string_view kPaletteShortcutFile = "palette-shortcut";

// Why a combination cannot be the palette's, or empty when it can: it needs a key after its
// modifiers, and Ctrl, Alt or Super, or is a function key, so that it takes no plain key from the
// programs the user types in; and Ctrl with one of the editing letters every program answers is
// refused too. The names and texts are src/bridge/shortcut_rule.json's, which the page's settings
// refuse by as well.
std::string unusable_shortcut(std::string_view accelerator);

// The combination kept in file: nullopt when there is none (no file, or only blanks); fails with a
// short reason that repeats nothing of the content when the file cannot be used (not a regular
// file, too large, not printable, a combination unusable_shortcut refuses).
Result<std::optional<std::string>> read_shortcut_file(const std::filesystem::path& file);

// The palette's state: the window the user came from and the shortcut in force. The program holds
// one, which the commands, the setup hook and the run events share; it is safe on any thread.
class Palette {
 public:
  // Remembers which window had the focus, shows the palette at the pointer and tells its page.
  // When the palette is shown already it only takes the focus again. With a prompt's id, the page
  // shows the form of that prompt's blanks instead of the search.
  void open(shell::App& app, std::optional<std::string> fill = std::nullopt);

  // Hides the palette; with give_back, the window that had the focus before it gets it again.
  void close(shell::App& app, bool give_back);

  // Binds the stored combination, or the default one, at start-up. A stored file that cannot be
  // used (read_shortcut_file) is ignored with one line on standard error. A combination that cannot
  // be taken is reported on standard error and in shortcut(); the program runs on without it.
  void bind_shortcut(shell::App& app);

  // {"accelerator": the combination in force or wanted, "problem": why it is not bound, or null,
  // "note": how the desktop's portal holds it, or null}.
  Json shortcut(shell::App& app) const;

  // Binds the new combination and keeps it for later starts; on failure the old one stays bound
  // and the text says why.
  Result<> set_shortcut(shell::App& app, const std::string& accelerator);

 private:
  mutable std::mutex mutex_;
  // Written when the palette opens, taken when it closes, possibly on different threads.
  std::unique_ptr<shell::ForeignWindow> previous_;
  std::string accelerator_{kDefaultPaletteShortcut};
  std::string problem_;
  bool through_desktop_ = false;  // handed to the desktop's portal, which answers later
};

}  // namespace quillory
