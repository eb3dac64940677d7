#!/usr/bin/python3
"""A second client for paste tests: one window with a focused text field. Prints its X window id
as the first line once the window is mapped and can take the focus ("wayland" under Wayland, where
clients have no global ids), then the field's whole text as a JSON string after every change.
With --late SECONDS, a paste asks for the clipboard's text only that long after the paste keys, as
a slow program would. Each line read on standard input, a JSON string, is copied to the
clipboard, as the user copies while in this window; "copied" on file descriptor 3 says the
display server holds it."""
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401

window = Gtk.Window(title="paste target")
window.set_default_size(400, 200)
view = Gtk.TextView()
window.add(view)
buffer = view.get_buffer()
buffer.connect(
    "changed",
    lambda b: print(json.dumps(b.get_text(b.get_start_iter(), b.get_end_iter(), True)), flush=True),
)


def paste_late(widget):
    widget.stop_emission_by_name("paste-clipboard")
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    GLib.timeout_add(
        int(float(sys.argv[2]) * 1000),
        lambda: clipboard.request_text(lambda _, text: buffer.insert_at_cursor(text or "")),
    )


copies = os.fdopen(3, "w")


def copy_line(source, condition):
    line = sys.stdin.readline()
    if not line:
        return False
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(json.loads(line), -1)
    # The display server has taken the selection once it has answered what was sent after it.
    Gdk.Display.get_default().sync()
    print("copied", file=copies, flush=True)
    return True


if sys.argv[1:2] == ["--late"]:
    view.connect("paste-clipboard", paste_late)
GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, copy_line)
def mapped(widget, event):
    widget.disconnect(mapping)
    native = widget.get_window()
    print(native.get_xid() if isinstance(native, GdkX11.X11Window) else "wayland", flush=True)
    return False


mapping = window.connect("map-event", mapped)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()
Gtk.main()
