// The ways of sending the paste keys in the Linux desktop sessions this backend runs in.

#include <cstdlib>

#include "shell/gtk/remote_desktop_portal.h"
#include "shell/gtk/x11_paste_keys.h"
#include "shell/paste_mechanism.h"

namespace quillory::shell {

namespace {

// There is no keystroke permission to grant on Linux and no desktop-neutral settings address.
// Plasma registers the systemsettings: scheme, and kcm_access is its accessibility page; elsewhere
// xdg-open finds no handler and exits with a failure status, which the command does not report.
const std::vector<std::string> kSettings{"xdg-open", "systemsettings://kcm_access"};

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

ToolMechanism x11_tool(std::function<WindowClass()> focused_class) {
  return {
      PasteMechanismKind::X11Keys,
      [focused_class = std::move(focused_class)](const std::string& text, PasteKey key) {
        return x11::xdotool_paste(x11_keys(key, focused_class()), text);
      },
      // Needs a reachable X server. A server without XTEST answers with status 0 but warns on
      // standard error, and keystrokes then go nowhere.
      {"xdotool", "getmouselocation"},
      true,
  };
}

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
      [](const std::string&, PasteKey key) { return wtype_paste(key); },
      // A 1 ms pause and no key: exits 0 only when the compositor offers a seat and the virtual
      // keyboard protocol, which is what the paste needs of it. wtype refuses a pause of 0 ms.
      {"wtype", "-s", "1"},
      false,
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
    offered.push_back(tool_mechanism(x11_tool(std::move(focused_class))));
  }
  return mechanism_keystrokes(std::move(offered), kSettings, clipboard);
}

}  // namespace quillory::shell
