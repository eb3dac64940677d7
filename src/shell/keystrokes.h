#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/clipboard.h"

namespace quillory::shell {

// The ways of sending the paste keys a desktop session may offer; the program names them.
enum class PasteMechanismKind { X11Keys, VirtualKeyboard, RemoteDesktopPortal };

// Why one way of sending the paste keys sent none; the program words it.
struct MechanismFault {
  enum class Reason {
    ToolNotFound,    // `tool` is not in PATH
    ToolNotStarted,  // detail: the system's text for why it could not be started
    ToolSaid,        // detail: the first line the tool wrote on standard error
    ToolExited,      // detail: its exit status
    ToolKilled,      // detail: the number of the signal that ended it
    // X11's:
    NoDisplay,          // detail: the display that cannot be reached
    NoSyntheticKeys,    // detail: the display, whose server takes no synthetic key events
    NoKeycode,          // detail: the key symbol the server's keyboard mapping has no key for
    SelectionNotTaken,  // detail: why the selection the window pastes could not be set
    // The desktop portal's: `tool` names the portal call when one is concerned.
    PortalError,          // detail: the D-Bus error's text
    PortalNoKeyboard,     // the portal offers no keyboard, or the user did not allow one
    PortalRefused,        // the user refused in the portal's dialog
    PortalEnded,          // the portal ended the request otherwise
    PortalNoAnswer,       // detail: the seconds waited without an answer
    PortalSessionClosed,  // the desktop closed the session (the user stopped it)
  };
  PasteMechanismKind mechanism = PasteMechanismKind::X11Keys;
  Reason reason = Reason::ToolNotFound;
  std::string tool;
  std::string detail;

  bool operator==(const MechanismFault&) const = default;
};

// Why a paste sent no key: why each way tried did not, in the order tried; none tried when the
// session offers no way at all.
struct PasteFailure {
  std::vector<MechanismFault> faults;
  // The desktop's clipboard did not hold the text to paste (a compositor that takes it only from
  // a focused window of the program): no key went out, as it would paste the text there.
  bool not_copied = false;

  bool operator==(const PasteFailure&) const = default;
};

// The way a paste would go out now, or why none can.
struct PasteReadiness {
  std::optional<PasteMechanismKind> mechanism;
  PasteFailure failure;  // when there is none
};

// The keys that paste: Automatic follows the window they go to where the session tells which
// (terminal emulators keep Ctrl+V for the program they run), else Ctrl+V.
enum class PasteKey { Automatic, CtrlV, CtrlShiftV, ShiftInsert };

struct PasteRequest {
  // What the clipboard holds; put in the selection that the window's paste key inserts where
  // that is another one.
  std::string text;
  PasteKey key = PasteKey::Automatic;
  // The clipboard's text from before the copy: put back once the target has read the pasted
  // text, or after kRestoreAfter when nothing asks for it; never earlier. Not where the clipboard
  // needs the focus (Clipboard::needs_focus), which is then in the window pasted into.
  std::optional<std::string> restore;
};

// Sending the paste keystroke to the application in front: the backend service behind the
// program's paste commands. Each call blocks until the keys went out or a few seconds have
// passed, so callers run it on workers, never on the UI thread.
class Keystrokes {
 public:
  virtual ~Keystrokes() = default;
  // Sends the keys once the clipboard holds request.text (when it names one); nullopt once they
  // went out, else why none did.
  virtual std::optional<PasteFailure> paste(const PasteRequest& request) = 0;
  // The way a paste would go out now, asked afresh. Never fails.
  virtual PasteReadiness readiness() = 0;
  // Opens the system settings where keystroke permission is granted; fails when the opener cannot
  // be started, with the system's text for the error.
  virtual Result<> open_settings() = 0;
};

// A window's WM_CLASS names, instance and class; empty where the window system does not tell.
using WindowClass = std::pair<std::string, std::string>;

// The platform backend's keystrokes for the desktop session the program runs in (defined by the
// backend), made once at start. focused_class names the window the keys go to; portal_token is
// the file that keeps the desktop portal's permission, where the portal keeps permissions; the
// clipboard is the one the pasted text is on.
std::unique_ptr<Keystrokes> session_keystrokes(std::function<WindowClass()> focused_class,
                                               std::optional<std::filesystem::path> portal_token,
                                               Clipboard& clipboard);

}  // namespace quillory::shell
