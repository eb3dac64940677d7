#!/usr/bin/python3
"""Waits until the window titled WINDOW is shown and the element in it whose name begins with
NAME holds the focus there, as the accessibility bus tells (the program must run with its bridge
to that bus on): keys the window gets go to that element. A field that controls a list, as a
search field does, holds it also while a row of that list is the focused one. Whether the window
itself has the keyboard is the desktop's to tell: a headless GNOME says so to the window only at
the first key. Prints "focused" then, or exits with a failure and what it saw after 20 s."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

title, name = sys.argv[1:3]


def children(node):
    # A child that went while the tree was walked comes back as None.
    found = (node.get_child_at_index(i) for i in range(node.get_child_count()))
    return [child for child in found if child is not None]


def descendants(node):
    yield node
    for child in children(node):
        yield from descendants(child)


def focused(node):
    return node.get_state_set().contains(Atspi.StateType.FOCUSED)


def controlled(node):
    return [
        relation.get_target(i)
        for relation in node.get_relation_set()
        if relation.get_relation_type() == Atspi.RelationType.CONTROLLER_FOR
        for i in range(relation.get_n_targets())
        if relation.get_target(i) is not None
    ]


def windows():
    return [
        window
        for application in children(Atspi.get_desktop(0))
        for window in children(application)
        if window.get_name() == title
        and window.get_state_set().contains(Atspi.StateType.SHOWING)
    ]


def field_focused():
    for window in windows():
        for field in descendants(window):
            if (field.get_name() or "").startswith(name) and (
                focused(field)
                or any(focused(row) for target in controlled(field) for row in descendants(target))
            ):
                return True
    return False


def seen():
    return [
        [node.get_name() for node in descendants(window) if focused(node) and node.get_name()]
        for window in windows()
    ]


deadline = time.monotonic() + 20
while True:
    try:
        if field_focused():
            break
    except GLib.Error:
        # The page changed under the walk.
        pass
    if time.monotonic() > deadline:
        sys.exit(f"{name} has no focus in a shown window {title}; focused there: {seen()}")
    time.sleep(0.1)
print("focused", flush=True)
