// The ways of sending the paste keys in the Linux desktop sessions this backend runs in.

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "shell/gtk/desktop_clipboard.h"
#include "shell/gtk/remote_desktop_portal.h"
#include "shell/gtk/x11_paste_keys.h"
#include "shell/paste_mechanism.h"

namespace quillory::shell {

namespace {

// There is no keystroke permission to grant on Linux and no desktop-neutral settings address.
// Plasma registers the systemsettings: scheme, and kcm_access is its accessibility page; elsewhere
// xdg-open finds no handler and exits with a failure status, which the command does not report.
const std::vector<std::string> kSettings{"xdg-open", "systemsettings://kcm_access"};

// How long the owner of a selection may take to hand its text over before a paste goes ahead
// without putting it back afterwards.
constexpr std::chrono::seconds kSelectionOwnerAnswers{1};

// The user's choice, or the keys that paste into the window they go to.
x11::PasteKeys x11_keys(PasteKey key, const WindowClass& focused) {
  switch (key) {
    case PasteKey::CtrlV:
      return x11::PasteKeys::CtrlV;
    case PasteKey::CtrlShiftV:
      return x11::PasteKeys::CtrlShiftV;
    case PasteKey::ShiftInsert:
      return x11::PasteKeys::ShiftInsert;
    case PasteKey::Automatic:
      break;
  }
  return x11::paste_keys_for(focused.first, focused.second);
}

// The selection's text as it is now; nullopt when it holds none or its owner does not answer in
// time, as there is nothing to put back then.
std::optional<std::string> current_text(Clipboard& selection) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable given;
    bool done = false;
    std::optional<std::string> text;
  };
  auto answer = std::make_shared<Answer>();
  selection.read_text([answer](Result<std::optional<std::string>> text) {
    std::lock_guard lock(answer->mutex);
    answer->done = true;
    if (text) {
      answer->text = std::move(text).value();
    }
    answer->given.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  answer->given.wait_for(lock, kSelectionOwnerAnswers, [&] { return answer->done; });
  return answer->text;
}

// X11 keys go out from this process through XTEST. A window that pastes the PRIMARY selection
// gets the text there, and the user's selection back as the clipboard gets its own.
class X11Keys final : public PasteMechanism {
 public:
  X11Keys(std::function<WindowClass()> focused_class, Clipboard& primary)
      : focused_class_(std::move(focused_class)), primary_(primary), restorer_(primary) {}

  PasteMechanismKind kind() const override { return PasteMechanismKind::X11Keys; }
  std::optional<MechanismFault> ready() override { return x11::synthetic_keys_ready(); }

  std::optional<MechanismFault> paste(const PasteRequest& request) override {
    const x11::PasteKeys keys = x11_keys(request.key, focused_class_());
    if (keys != x11::PasteKeys::PrimaryShiftInsert) {
      return x11::send_paste_keys(keys);
    }
    std::optional<std::string> earlier;
    if (request.restore) {
      earlier = restorer_.take_over(current_text(primary_));
    }
    if (auto set = primary_.set_text(request.text); !set) {
      return MechanismFault{PasteMechanismKind::X11Keys, MechanismFault::Reason::SelectionNotTaken,
                            "PRIMARY", set.error()};
    }
    const std::uint64_t seen = restorer_.reads();
    auto fault = x11::send_paste_keys(keys);
    // Without the keys nothing reads it, and the user's text is back after the wait.
    if (earlier) {
      restorer_.restore_after_read(seen, *std::move(earlier));
    }
    return fault;
  }

 private:
  std::function<WindowClass()> focused_class_;
  Clipboard& primary_;
  SelectionRestorer restorer_;
};

// GTK 3 looks a key up in the keymap a client was given only below its highest keycode, and
// wtype hands over a keymap of just the keys it sends: a harmless key after the paste keys keeps
// them findable. The window they go to is unknown on Wayland, so Automatic is Ctrl+V.
std::vector<std::string> wtype_paste(PasteKey key) {
  switch (key) {
    case PasteKey::CtrlShiftV:
      return {"wtype", "-M",    "ctrl", "-M",   "shift", "v",
              "-m",    "shift", "-m",   "ctrl", "-k",    "VoidSymbol"};
    case PasteKey::ShiftInsert:
      return {"wtype", "-M", "shift", "-k", "Insert", "-m", "shift", "-k", "VoidSymbol"};
    case PasteKey::Automatic:
    case PasteKey::CtrlV:
      break;
  }
  return {"wtype", "-M", "ctrl", "v", "-m", "ctrl", "-k", "VoidSymbol"};
}

ToolMechanism virtual_keyboard_tool() {
  return {
      PasteMechanismKind::VirtualKeyboard,
      wtype_paste,
      // A 1 ms pause and no key: exits 0 only when the compositor offers a seat and the virtual
      // keyboard protocol, which is what the paste needs of it. wtype refuses a pause of 0 ms.
      {"wtype", "-s", "1"},
  };
}

Result<gtk::GObjectPtr<GDBusConnection>> session_bus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string text = error->message;
    g_error_free(error);
    return fail(std::move(text));
  }
  return gtk::GObjectPtr<GDBusConnection>(bus);
}

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

// X11 keys follow the window they go to (see x11_paste_keys.h). A Wayland session is one
// whatever DISPLAY says: GNOME and KDE name their XWayland server there
// too, and X11 keys reach only the windows on it. X11 keys go out only without a Wayland display
// (with neither, they fail as for an unreachable X server). On Wayland, wlroots compositors offer
// the virtual keyboard and GNOME and KDE the desktop portal.
std::unique_ptr<Keystrokes> session_keystrokes(std::function<WindowClass()> focused_class,
                                               std::optional<std::filesystem::path> portal_token,
                                               Clipboard& clipboard) {
  PasteMechanisms offered;
  if (is_set("WAYLAND_DISPLAY")) {
    offered.push_back(tool_mechanism(virtual_keyboard_tool()));
    offered.push_back(gtk::remote_desktop_portal(session_bus, std::move(portal_token)));
  } else {
    offered.push_back(
        std::make_unique<X11Keys>(std::move(focused_class), gtk::primary_selection()));
  }
  return mechanism_keystrokes(std::move(offered), kSettings, clipboard);
}

}  // namespace quillory::shell
