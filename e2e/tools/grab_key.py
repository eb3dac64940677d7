#!/usr/bin/python3
"""Another program holding a global key combination: grabs ctrl+alt+KEY on the root window,
prints "grabbed" and keeps it until killed."""
import sys

from Xlib import X, XK, display

keys = sys.argv[1].split("+")
modifiers = {"ctrl": X.ControlMask, "alt": X.Mod1Mask, "shift": X.ShiftMask, "super": X.Mod4Mask}
mask = 0
for name in keys[:-1]:
    mask |= modifiers[name]
connection = display.Display()
root = connection.screen().root
code = connection.keysym_to_keycode(XK.string_to_keysym(keys[-1]))
root.grab_key(code, mask, False, X.GrabModeAsync, X.GrabModeAsync)
connection.sync()
print("grabbed", flush=True)
while True:
    connection.next_event()
