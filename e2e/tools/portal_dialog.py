#!/usr/bin/python3
"""Answers the desktop portal's remote desktop dialog as a user would, through the accessibility
bus: "allow" ticks "Allow remote interaction" where it is not ticked and presses Share, "refuse"
presses Cancel. Waits up to 60 s for the dialog; prints "answered" once the button was pressed,
or exits with a failure and the windows it saw."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BACKEND = "xdg-desktop-portal-gnome"
TITLE = "Remote desktop"


def children(node):
    # A child that went while the tree was walked comes back as None.
    found = (node.get_child_at_index(i) for i in range(node.get_child_count()))
    return [child for child in found if child is not None]


def find(node, role, name):
    if node.get_role_name() == role and name in (node.get_name() or ""):
        return node
    for child in children(node):
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def dialog():
    for application in children(Atspi.get_desktop(0)):
        if application.get_name() == BACKEND:
            for window in children(application):
                if window.get_name() == TITLE and window.get_state_set().contains(
                    Atspi.StateType.VISIBLE
                ):
                    return window
    return None


def press(node):
    node.do_action(0)


answer = sys.argv[1]
deadline = time.monotonic() + 60
window = dialog()
while window is None:
    if time.monotonic() > deadline:
        seen = [a.get_name() for a in children(Atspi.get_desktop(0))]
        sys.exit(f"no {TITLE} dialog; applications: {seen}")
    time.sleep(0.2)
    window = dialog()

if answer == "allow":
    interaction = find(window, "check box", "Allow remote interaction")
    if interaction is not None and not interaction.get_state_set().contains(
        Atspi.StateType.CHECKED
    ):
        press(interaction)
    share = find(window, "push button", "Share")
    # The button takes presses once the tick has reached it.
    while not share.get_state_set().contains(Atspi.StateType.SENSITIVE):
        if time.monotonic() > deadline:
            sys.exit("Share never became pressable")
        time.sleep(0.1)
    press(share)
else:
    press(find(window, "push button", "Cancel"))
print("answered", flush=True)
