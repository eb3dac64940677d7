#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "shell/keystrokes.h"
#include "shell/router.h"

// The application shell as the program sees it. The GTK backend (shell/gtk) implements it for
// Linux; tests use an in-memory implementation; a macOS backend can follow behind the same seam.
namespace quillory::shell {

struct Image {
  const std::uint8_t* rgba = nullptr;  // width * height * 4 bytes, rows from the top
  int width = 0;
  int height = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Result<> hide() = 0;
  virtual Result<> show() = 0;
  virtual Result<> unminimize() = 0;
  virtual Result<> set_focus() = 0;
  virtual bool visible() = 0;
  // Shows the window centred on the monitor that holds the pointer, above the others, with the
  // keyboard focus: a window called up over whatever the user is doing.
  virtual Result<> present_at_pointer() = 0;
};

// A window of another program: the one the user was in when one of ours was called up over it,
// kept so that the user can be taken back there.
class ForeignWindow {
 public:
  virtual ~ForeignWindow() = default;
  // Gives it the keyboard focus; called from a worker, also waits a short while at most until it
  // has it (on the UI thread it cannot, since the answer comes through the loop), so that a paste
  // keystroke sent next reaches it.
  virtual void focus() = 0;
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};
struct Separator {};
using MenuEntry = std::variant<MenuItem, Separator>;
using Menu = std::vector<MenuEntry>;

enum class IconEventKind { Click, DoubleClick, Enter, Move, Leave };
struct IconEvent {
  IconEventKind kind = IconEventKind::Click;
  int button = 1;
};

// Why a key combination could not be taken from the other programs; the program words it.
struct ShortcutRefusal {
  // ThroughDesktop: the desktop keeps global keys to itself but may bind the combination through
  // its portal; desktop_shortcut() tells whether it did.
  enum class Reason { NoGlobalKeys, NotAKey, Taken, ThroughDesktop };
  Reason reason = Reason::Taken;
  std::string shown;  // the combination as the desktop writes it ("Ctrl+Shift+P"), when Taken
};

// A key combination as the desktop binds it through its portal, where it keeps global keys to
// itself but offers that.
struct DesktopShortcut {
  enum class State { None, Asking, Bound };
  State state = State::None;
  std::string trigger;  // how the desktop says it is pressed, when Bound and it says
};

class App;

struct TrayConfig {
  std::string id;
  Image icon;
  std::string tooltip;
  Menu menu;
  std::function<void(App&, const std::string& item_id)> on_menu;
  std::function<void(App&, const IconEvent&)> on_icon;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Replaces the whole menu; callable from any thread (carried out on the UI thread).
  virtual Result<> set_menu(const Menu& menu) = 0;
};

// What the desktop's own file chooser asks for.
struct FileChoice {
  enum class Mode { Open, Save };
  Mode mode = Mode::Open;
  std::string title;
  std::string accept_label;
  std::string suggested_name;  // the name a save starts with
  // The folder it starts in; empty, or one that is not there, for the user's documents folder.
  std::filesystem::path folder;
  // Shown as the choice of file types: a name and its glob patterns.
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  std::string cancel_label;
};
// The chosen file, or nullopt when the person cancelled.
using FileChosen = std::function<void(std::optional<std::filesystem::path>)>;

// The running application, handed to hooks, commands and handlers.
//
// Threads: the UI thread runs the event loop and delivers the page's calls (the router, the
// program's synchronous commands, the event bus), the setup hook, run events and tray choices.
// Workers run what spawn() is given and the services' work; they must never wait on the UI thread
// while it waits on them. Windows, trays and emit may be used from either: off the UI thread each
// call hops there and waits, so code that already runs there (as update_tray_menu does) makes no
// hop at all.
class App {
 public:
  virtual ~App() = default;
  // A deferred window (WindowConfig::deferred) is made here, at its first asking.
  virtual Window* get_window(std::string_view label) = 0;
  virtual Result<> create_tray(TrayConfig config) = 0;
  virtual Tray* tray_by_id(std::string_view id) = 0;
  // Delivers the event to every listening page.
  virtual Result<> emit(bridge::EventName event, const Json& payload) = 0;
  // Delivers the event to the page of that window alone; while the page does not listen to it yet
  // (it is still loading), the latest payload of the event is kept for it and delivered when it
  // does, so that what was asked of a window just made is not lost.
  virtual Result<> emit_to(std::string_view label, bridge::EventName event,
                           const Json& payload) = 0;
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  virtual const Image* default_window_icon() const = 0;
  // The window, of any program, that has the keyboard focus now; null when the window system does
  // not tell.
  virtual std::unique_ptr<ForeignWindow> focused_window() = 0;
  // Takes the key combination ("<Control><Alt>space") from every other program and calls the
  // action on the UI thread when it is pressed; the combination bound before is let go only when
  // the new one is taken. Answers why not when it cannot be taken. A Wayland session takes none:
  // the first combination is handed to the desktop's shortcut portal, asked without waiting, and
  // the answer is ThroughDesktop; description, what the combination does in the user's words, is
  // what the desktop lists it by.
  virtual std::optional<ShortcutRefusal> bind_shortcut(const std::string& accelerator,
                                                       const std::string& description,
                                                       std::function<void(App&)> action) = 0;
  // Where the desktop's portal stands with the combination handed to it. Any thread.
  virtual DesktopShortcut desktop_shortcut() = 0;
  // Whether the desktop takes a clipboard text from the program only while one of its windows has
  // the keyboard focus, so that a choice made in the tray must be copied from such a window.
  virtual bool clipboard_needs_focus() = 0;
  // The platform's way of sending the paste keystroke; its calls block, so workers make them.
  virtual Keystrokes& keystrokes() = 0;
  // Shows a desktop notification: the summary, and the body on the next line. Returns at once; a
  // desktop without a notification service shows nothing. Any thread.
  virtual void notify(const std::string& summary, const std::string& body) = 0;
  // Runs the task on the worker pool of the program's commands (not the services').
  virtual void spawn(std::function<void()> task) = 0;
  // Shows the desktop's own file chooser (through the portal where there is one) over the main
  // window and returns at once; chosen is called on the UI thread when it closes. UI thread only.
  virtual void choose_file(const FileChoice& choice, FileChosen chosen) = 0;
  // Ends the process at once, after the services have let go of their files: no run event, no
  // window closed.
  [[noreturn]] virtual void exit_now(int status) = 0;
};

// Run events handed to the program's callback on the UI thread.
struct Ready {};
class CloseRequested {
 public:
  explicit CloseRequested(std::string label) : label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  void prevent_close() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  std::string label_;
  bool prevented_ = false;
};
struct ExitRequested {};
struct Exit {};
// The program was started again while this process runs; the new start has ended.
struct Reopened {};
// Another process of the session activated one of the context's remote actions.
struct RemoteAction {
  std::string name;
};
using RunEvent = std::variant<Ready, CloseRequested, ExitRequested, Exit, Reopened, RemoteAction>;

}  // namespace quillory::shell
