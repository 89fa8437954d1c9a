#!/usr/bin/python3
"""A notification server for the end-to-end cases: owns
org.freedesktop.Notifications on the session bus of its environment, writes a
JSON line to standard output for every call it receives ({"kind": "notify",
...}, {"kind": "close", "id": n}) and, told "click <id> <action>" on standard
input, emits ActionInvoked and NotificationClosed as a desktop does when the
user clicks a notification."""

import json
import sys

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>"""
PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"
CLOSED_BY_CALL, DISMISSED = 3, 2


def say(**record):
    sys.stdout.write(json.dumps(record, default=str) + "\n")
    sys.stdout.flush()


def plain(hints):
    """Hints as JSON values; image data is recorded by its size."""
    found = {}
    for key, value in hints.items():
        if key in ("image-data", "image_data", "icon_data"):
            found[key] = {"width": value[0], "height": value[1]}
        elif isinstance(value, (bytes, bytearray)):
            found[key] = "%d bytes" % len(value)
        else:
            found[key] = value
    return found


class Server:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.next_id = 1
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        self.bus.register_object(PATH, info, self.call, None, None)
        owned = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", GLib.Variant("(su)", (INTERFACE, 4)), GLib.VariantType("(u)"),
                                   Gio.DBusCallFlags.NONE, 10000, None)
        if owned.unpack()[0] != 1:
            sys.exit("the name %s is taken" % INTERFACE)

    def call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, timeout = parameters.unpack()
            number = replaces_id or self.next_id
            if not replaces_id:
                self.next_id += 1
            say(kind="notify", id=number, app_name=app_name, replaces_id=replaces_id, app_icon=app_icon,
                summary=summary, body=body, actions=actions, hints=plain(hints), timeout=timeout)
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "CloseNotification":
            number = parameters.unpack()[0]
            say(kind="close", id=number)
            invocation.return_value(None)
            self.emit("NotificationClosed", GLib.Variant("(uu)", (number, CLOSED_BY_CALL)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body", "icon-static", "persistence"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("plyx-e2e", "plyx", "1.0", "1.2")))

    def emit(self, name, parameters):
        self.bus.emit_signal(None, PATH, INTERFACE, name, parameters)
        self.bus.flush_sync(None)

    def command(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if words and words[0] == "click":
            number = int(words[1])
            self.emit("ActionInvoked", GLib.Variant("(us)", (number, words[2])))
            self.emit("NotificationClosed", GLib.Variant("(uu)", (number, DISMISSED)))
        return True


server = Server()
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                  server.command)
say(kind="ready")
loop.run()
