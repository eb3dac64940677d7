#include "shell/gtk/x11_paste_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace quillory::shell::x11 {

namespace {

// The common terminal emulators, by the lower-cased names they give WM_CLASS.
constexpr std::array<std::string_view, 19> kTerminals{
    "urxvt",
    "rxvt",
    "gnome-terminal",
    "gnome-terminal-server",
    "konsole",
    "xfce4-terminal",
    "alacritty",
    "kitty",
    "foot",
    "wezterm",
    "org.wezfurlong.wezterm",
    "tilix",
    "com.gexperts.tilix",
    "terminator",
    "qterminal",
    "lxterminal",
    "st",
    "st-256color",
    "x-terminal-emulator",
};

std::string lower(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

MechanismFault x11_fault(MechanismFault::Reason reason, std::string detail) {
  return {PasteMechanismKind::X11Keys, reason, {}, std::move(detail)};
}

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// A connection of its own for each call, made on the calling worker: the toolkit's belongs to
// the UI thread, and a fresh one reads the keyboard mapping as the server has it now.
std::optional<MechanismFault> open_display(DisplayPtr& display) {
  display.reset(XOpenDisplay(nullptr));
  if (!display) {
    return x11_fault(MechanismFault::Reason::NoDisplay, XDisplayName(nullptr));
  }
  int opcode = 0;
  int event = 0;
  int error = 0;
  if (XQueryExtension(display.get(), "XTEST", &opcode, &event, &error) == False) {
    return x11_fault(MechanismFault::Reason::NoSyntheticKeys, DisplayString(display.get()));
  }
  return std::nullopt;
}

// Pressed in this order, released in the reverse one.
std::vector<KeySym> key_symbols(PasteKeys keys) {
  switch (keys) {
    case PasteKeys::CtrlShiftV:
      return {XK_Control_L, XK_Shift_L, XK_v};
    case PasteKeys::ShiftInsert:
    case PasteKeys::PrimaryShiftInsert:
      return {XK_Shift_L, XK_Insert};
    case PasteKeys::CtrlV:
      break;
  }
  return {XK_Control_L, XK_v};
}

bool is_down(const std::array<char, 32>& keymap, KeyCode code) {
  return (static_cast<unsigned char>(keymap[code / 8]) & (1U << (code % 8))) != 0;
}

// The modifiers in force as the keys go out: with Ctrl+Alt still held from a shortcut, Ctrl+V
// would arrive as Ctrl+Alt+V, which pastes nothing. Caps Lock, which makes v a V, is switched off
// for the keys and on again after them.
struct HeldModifiers {
  std::vector<KeyCode> keys;
  KeyCode caps_lock = 0;  // set when Caps Lock is on and no held key locks

  void let_go(Display* display) const {
    for (const KeyCode code : keys) {
      XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    toggle_caps_lock(display);
  }
  void press_again(Display* display) const {
    toggle_caps_lock(display);
    for (const KeyCode code : keys) {
      XTestFakeKeyEvent(display, code, True, CurrentTime);
    }
  }

 private:
  void toggle_caps_lock(Display* display) const {
    if (caps_lock != 0) {
      XTestFakeKeyEvent(display, caps_lock, True, CurrentTime);
      XTestFakeKeyEvent(display, caps_lock, False, CurrentTime);
    }
  }
};

HeldModifiers held_modifiers(Display* display) {
  HeldModifiers held;
  std::array<char, 32> keymap{};
  XQueryKeymap(display, keymap.data());
  XModifierKeymap* modifiers = XGetModifierMapping(display);
  for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
    const KeyCode code = modifiers->modifiermap[i];
    if (code != 0 && is_down(keymap, code) &&
        std::find(held.keys.begin(), held.keys.end(), code) == held.keys.end()) {
      held.keys.push_back(code);
    }
  }
  XFreeModifiermap(modifiers);
  ::Window root = None;
  ::Window child = None;
  int root_x = 0;
  int root_y = 0;
  int x = 0;
  int y = 0;
  unsigned state = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y,
                &state);
  if ((state & LockMask) != 0) {
    const KeyCode caps_lock = XKeysymToKeycode(display, XK_Caps_Lock);
    if (std::find(held.keys.begin(), held.keys.end(), caps_lock) == held.keys.end()) {
      held.caps_lock = caps_lock;
    }
  }
  return held;
}

}  // namespace

PasteKeys paste_keys_for(std::string_view instance, std::string_view window_class) {
  const std::string names[] = {lower(instance), lower(window_class)};
  for (const std::string& name : names) {
    if (name == "xterm" || name == "uxterm") {
      return PasteKeys::PrimaryShiftInsert;
    }
  }
  for (const std::string& name : names) {
    if (std::find(kTerminals.begin(), kTerminals.end(), name) != kTerminals.end()) {
      return PasteKeys::CtrlShiftV;
    }
  }
  return PasteKeys::CtrlV;
}

std::optional<MechanismFault> synthetic_keys_ready() {
  DisplayPtr display;
  return open_display(display);
}

std::optional<MechanismFault> send_paste_keys(PasteKeys keys) {
  DisplayPtr display;
  if (auto fault = open_display(display)) {
    return fault;
  }
  std::vector<KeyCode> codes;
  for (const KeySym symbol : key_symbols(keys)) {
    const KeyCode code = XKeysymToKeycode(display.get(), symbol);
    if (code == 0) {
      return x11_fault(MechanismFault::Reason::NoKeycode, XKeysymToString(symbol));
    }
    codes.push_back(code);
  }
  const HeldModifiers held = held_modifiers(display.get());
  held.let_go(display.get());
  for (const KeyCode code : codes) {
    XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
  }
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    XTestFakeKeyEvent(display.get(), *code, False, CurrentTime);
  }
  held.press_again(display.get());
  // The paste is reported done only once the server has sent the keys on.
  XSync(display.get(), False);
  return std::nullopt;
}

}  // namespace quillory::shell::x11
