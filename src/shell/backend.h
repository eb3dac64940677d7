#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "shell/shell.h"
#include "shell/ui_thread.h"

namespace quillory::shell {

// The primitives a platform backend gives the shell core (shell/core.h): the process and its
// display, the loop, the program's one instance in the session, windows with their web views, and
// the desktop's tray, keys, focus, notifications and file chooser. The core decides the order and
// the rules; a backend only carries them out. Calls come on the UI thread unless said otherwise.
class Backend {
 public:
  // What the backend reports to the core, on the UI thread.
  class Events {
   public:
    virtual ~Events() = default;
    // A message from a page: its text (nullopt when it was no text) and who sent it (an empty
    // label when no window of ours did). send hands the answer's envelope back to that page; it
    // is called and dropped on the UI thread only.
    virtual void page_message(const Caller& caller, std::optional<std::string> text,
                              std::function<void(const std::string& envelope)> send) = 0;
    // The window's page starts anew, or the window is gone.
    virtual void page_gone(const std::string& label) = 0;
    // The user asked to close the window; true when the program keeps it open.
    virtual bool close_requested(const std::string& label) = 0;
    // Another process of the session activated the action, or started the program again.
    virtual void remote_action(const std::string& name) = 0;
    virtual void reopened() = 0;
    // The desktop's preference for dark or light colours changed.
    virtual void appearance_changed(bool dark) = 0;
  };

  // Where this process stands in the session: the only one, the first of the identifier, or a
  // second start while the first one runs.
  enum class Instance { Separate, First, Second };

  virtual ~Backend() = default;

  // Prepares the process and opens the display; false when there is none.
  virtual bool open(Events& events) = 0;
  // Claims the context's identifier in the session, offering the actions to other processes.
  virtual Instance claim_instance(const std::vector<std::string>& actions) = 0;
  // For a second start: asks the first to carry out the action, or to show itself when action is
  // empty, and returns once the request has left.
  virtual void ask_first_instance(const std::string& action) = 0;
  // Prepares what windows need: the app's scheme, the pages' storage, the remembered sizes, and
  // WebDriver when automation is on.
  virtual void start_pages(bool automation) = 0;
  virtual void create_window(const WindowConfig& config) = 0;
  virtual Window* window(std::string_view label) = 0;
  // Hands the event (its payload already JSON text) to the page of the window.
  virtual void deliver(const std::string& label, const std::string& event,
                       const std::string& payload) = 0;
  // A signal to end (SIGTERM, SIGINT, SIGHUP) ends the loop.
  virtual void end_on_signals() = 0;
  // Runs the loop until the program ends.
  virtual void run_loop() = 0;

  // Any thread: the UI thread, as the page replies need it.
  virtual UiThread ui_thread() = 0;

  // What App offers of the desktop (see shell.h); the App itself is handed on to callbacks.
  virtual Result<> create_tray(App& app, TrayConfig config) = 0;
  virtual Tray* tray_by_id(std::string_view id) = 0;
  virtual std::unique_ptr<ForeignWindow> focused_window() = 0;
  virtual std::optional<ShortcutRefusal> bind_shortcut(App& app, const std::string& accelerator,
                                                       const std::string& description,
                                                       std::function<void(App&)> action) = 0;
  virtual DesktopShortcut desktop_shortcut() = 0;
  virtual bool clipboard_needs_focus() = 0;
  virtual Keystrokes& keystrokes() = 0;
  virtual void notify(const std::string& summary, const std::string& body) = 0;
  virtual void choose_file(const FileChoice& choice, FileChosen chosen) = 0;
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  // Whether the desktop prefers dark colours, as far as known now; after start_pages.
  virtual bool prefers_dark() = 0;
};

}  // namespace quillory::shell
