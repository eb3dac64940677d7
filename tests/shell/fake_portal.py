#!/usr/bin/python3
"""A desktop portal offering RemoteDesktop of the version given as the first argument, and
GlobalShortcuts unless the second argument is "no-shortcuts", for the portal tests; run under
dbus-run-session. Prints the bus address once it owns the portal's name. Every request answers
before its call returns, as a portal may, so a caller that listens only after the call misses the
answer. The test steers it through org.quillory.FakePortal: StartAnswer sets what Start answers
("allow", "allow-pointer" granting no keyboard, "refuse", "end", or "silent" for none),
BindAnswer what BindShortcuts answers ("allow" or "refuse"), Activate presses the shortcut of that
id in every session, CloseSessions closes every session as a desktop does when the user stops it,
and Calls returns what was called, as JSON."""
import json
import os
import sys

from gi.repository import Gio, GLib

VERSION = int(sys.argv[1])
SHORTCUTS = sys.argv[2:3] != ["no-shortcuts"]
PATH = "/org/freedesktop/portal/desktop"
XML = """
<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeycode">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.quillory.FakePortal">
    <method name="StartAnswer"><arg type="s" direction="in"/></method>
    <method name="BindAnswer"><arg type="s" direction="in"/></method>
    <method name="Activate"><arg type="s" direction="in"/></method>
    <method name="CloseSessions"/>
    <method name="Calls"><arg type="s" direction="out"/></method>
  </interface>
</node>
"""
REQUEST_XML = """
<node><interface name="org.freedesktop.portal.Request"><method name="Close"/></interface></node>
"""
SESSION_XML = """
<node><interface name="org.freedesktop.portal.Session"><method name="Close"/></interface></node>
"""

calls = []
sessions = {}  # path: registration id
requests = {}  # the requests left unanswered, path: registration id
start_answer = ["allow"]
bind_answer = ["allow"]
tokens = [0]


def handle(sender, options):
    return f"{PATH}/request/{sender[1:].replace('.', '_')}/{options['handle_token']}"


def respond(connection, sender, path, response, results):
    connection.emit_signal(
        sender,
        path,
        "org.freedesktop.portal.Request",
        "Response",
        GLib.Variant("(ua{sv})", (response, results)),
    )


def export(connection, path, xml, on_call):
    info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    return connection.register_object(path, info, on_call, None, None)


def on_request_call(connection, sender, path, interface, method, parameters, invocation):
    calls.append({"call": "Request.Close", "path": path})
    connection.unregister_object(requests.pop(path))
    invocation.return_value(None)


def on_session_call(connection, sender, path, interface, method, parameters, invocation):
    calls.append({"call": "Session.Close"})
    if path in sessions:
        connection.unregister_object(sessions.pop(path))
    invocation.return_value(None)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    args = parameters.unpack()
    if method == "StartAnswer":
        start_answer[0] = args[0]
        return invocation.return_value(None)
    if method == "BindAnswer":
        bind_answer[0] = args[0]
        return invocation.return_value(None)
    if method == "Activate":
        for session in sessions:
            connection.emit_signal(
                None,
                PATH,
                "org.freedesktop.portal.GlobalShortcuts",
                "Activated",
                GLib.Variant("(osta{sv})", (session, args[0], 0, {})),
            )
        return invocation.return_value(None)
    if method == "CloseSessions":
        for session, registration in list(sessions.items()):
            connection.unregister_object(registration)
            connection.emit_signal(
                None, session, "org.freedesktop.portal.Session", "Closed", GLib.Variant("(a{sv})", ({},))
            )
        sessions.clear()
        return invocation.return_value(None)
    if method == "Calls":
        return invocation.return_value(GLib.Variant("(s)", (json.dumps(calls),)))
    if method == "NotifyKeyboardKeycode":
        if args[0] not in sessions:
            return invocation.return_dbus_error(
                "org.freedesktop.DBus.Error.AccessDenied", "Invalid session"
            )
        calls.append({"call": method, "keycode": args[2], "state": args[3]})
        return invocation.return_value(None)

    options = args[-1]
    calls.append({"call": method, "options": options})
    request = handle(sender, options)
    if method == "CreateSession":
        session = f"{PATH}/session/{sender[1:].replace('.', '_')}/{options['session_handle_token']}"
        sessions[session] = export(connection, session, SESSION_XML, on_session_call)
        respond(connection, sender, request, 0, {"session_handle": GLib.Variant("s", session)})
    elif method == "SelectDevices":
        respond(connection, sender, request, 0, {})
    elif method == "BindShortcuts":
        calls[-1]["shortcuts"] = args[1]
        if bind_answer[0] == "allow":
            bound = [
                (name, {"description": GLib.Variant("s", props["description"]),
                        "trigger_description": GLib.Variant("s", "Ctrl+Alt+Space")})
                for name, props in args[1]
            ]
            respond(connection, sender, request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})
        else:
            respond(connection, sender, request, 1, {})
    elif start_answer[0] == "silent":
        requests[request] = export(connection, request, REQUEST_XML, on_request_call)
    elif start_answer[0].startswith("allow"):
        results = {"devices": GLib.Variant("u", 2 if start_answer[0] == "allow-pointer" else 1)}
        if VERSION >= 2:
            tokens[0] += 1
            results["restore_token"] = GLib.Variant("s", f"token-{tokens[0]}")
        respond(connection, sender, request, 0, results)
    else:
        respond(connection, sender, request, 1 if start_answer[0] == "refuse" else 2, {})
    invocation.return_value(GLib.Variant("(o)", (request,)))


def on_property(connection, sender, path, interface, name):
    return GLib.Variant("u", VERSION if name == "version" else 7)


def on_bus(connection, _):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    for info in node.interfaces:
        if SHORTCUTS or info.name != "org.freedesktop.portal.GlobalShortcuts":
            connection.register_object(PATH, info, on_call, on_property, None)


def on_name(connection, _):
    print(os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)


Gio.bus_own_name(
    Gio.BusType.SESSION,
    "org.freedesktop.portal.Desktop",
    Gio.BusNameOwnerFlags.NONE,
    on_bus,
    on_name,
    lambda *_: sys.exit("cannot own the portal's name"),
)
GLib.MainLoop().run()
