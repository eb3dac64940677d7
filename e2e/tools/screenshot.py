#!/usr/bin/python3
"""Saves a PNG of one X window (by id) or of the whole screen: screenshot.py OUT.png [WINDOW_ID]"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402

Gdk.init([])
display = Gdk.Display.get_default()
if len(sys.argv) > 2:
    window = GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[2], 0))
else:
    window = Gdk.get_default_root_window()
pixbuf = Gdk.pixbuf_get_from_window(window, 0, 0, window.get_width(), window.get_height())
if pixbuf is None:
    sys.exit("cannot read the window's pixels")
pixbuf.savev(sys.argv[1], "png", [], [])
