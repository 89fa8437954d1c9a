#!/usr/bin/python3
"""A settings portal that never answers: owns org.freedesktop.portal.Desktop
on the session bus of its environment, takes every Read and ReadOne without
replying, and, told "scheme <n>" on standard input, emits SettingChanged for
org.freedesktop.appearance color-scheme as a working portal does."""

import sys

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>"""
NAME, PATH, INTERFACE = "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings"

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
held = []  # the unanswered calls, kept so they are never answered


def call(connection, sender, path, interface, method, parameters, invocation):
    held.append(invocation)
    sys.stdout.write("asked %s\n" % method)
    sys.stdout.flush()


bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)
owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000, None)
if owned.unpack()[0] != 1:
    sys.exit("the name %s is taken" % NAME)


def command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if words[:1] == ["scheme"]:
        bus.emit_signal(None, PATH, INTERFACE, "SettingChanged",
                        GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme", GLib.Variant("u", int(words[1])))))
        bus.flush_sync(None)
    return True


loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, command)
sys.stdout.write("ready\n")
sys.stdout.flush()
loop.run()
