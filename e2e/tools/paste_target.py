#!/usr/bin/python3
"""A second X client for paste tests: one window with a focused text field. Prints its X window
id as the first line, then the field's whole text as a JSON string after every change."""
import json

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, Gtk  # noqa: E402,F401

window = Gtk.Window(title="paste target")
window.set_default_size(400, 200)
view = Gtk.TextView()
window.add(view)
buffer = view.get_buffer()
buffer.connect(
    "changed",
    lambda b: print(json.dumps(b.get_text(b.get_start_iter(), b.get_end_iter(), True)), flush=True),
)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()
print(window.get_window().get_xid(), flush=True)
Gtk.main()
