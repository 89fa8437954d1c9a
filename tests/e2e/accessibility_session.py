"""A private session bus with the accessibility bus on it, for the cases that
read the shell's accessible tree as a screen reader would (atspi_tree.py).

The session bus is a dbus-daemon of the case's own; at-spi-bus-launcher runs
on it (org.a11y.Bus) and, on an X display, publishes its address on the root
window as the desktop's does. `without_accessibility` makes a session bus
that offers no accessibility service at all."""

import json
import os
import signal
import subprocess

from harness import check, wait_for

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=%(socket)s</listen>
  <auth>EXTERNAL</auth>
  %(services)s
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SYSTEM_PYTHON = "/usr/bin/python3"  # the one python3-pyatspi is installed for
TREE_READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_tree.py")


class AccessibilitySession:
    def __init__(self, display_name, home, artifacts, without_accessibility=False):
        folder = os.path.join(home, "session-bus")
        os.makedirs(folder, exist_ok=True)
        socket = os.path.join(folder, "bus")
        self.address = "unix:path=" + socket
        config = os.path.join(folder, "session.conf")
        # With the standard service folders the bus starts org.a11y.Bus on demand;
        # without them nothing on it offers the accessibility service.
        services = "" if without_accessibility else "<standard_session_servicedirs/>"
        with open(config, "w") as out:
            out.write(BUS_CONFIG % {"socket": socket, "services": services})
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "AT_SPI"))}
        self.env.update(DISPLAY=display_name, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.log = open(os.path.join(artifacts, "session-bus.log"), "wb")
        # Its own process group: what the bus starts on demand ends with it.
        self.daemon = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=" + config, "--print-address"],
                                       env=self.env, stdout=subprocess.PIPE, stderr=self.log, start_new_session=True)
        check(self.daemon.stdout.readline().decode().startswith("unix:"), "the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.launcher = None
        if not without_accessibility:
            check(os.access(BUS_LAUNCHER, os.X_OK), "at-spi-bus-launcher is not installed (at-spi2-core)")
            self.launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=self.env,
                                             stdout=self.log, stderr=self.log, start_new_session=True)
            wait_for(lambda: self.bus_has("org.a11y.Bus"), "the accessibility bus did not come up", 30)

    def environment(self):
        """What the shell adds to its environment on this desktop."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def bus_has(self, name):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                                env=self.env, capture_output=True, text=True, timeout=30)
        return result.returncode == 0 and "boolean true" in result.stdout

    def tree(self, app_name):
        """The application's accessible tree, read by a screen reader's library."""
        result = subprocess.run([SYSTEM_PYTHON, TREE_READER, app_name], env=self.env, capture_output=True, text=True,
                                timeout=120)
        check(result.returncode == 0, "reading the accessible tree failed: %s" % result.stderr.strip()[-2000:])
        return json.loads(result.stdout)

    def close(self):
        for process in (self.launcher, self.daemon):
            if process and process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                    process.wait(timeout=10)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    pass
        for process in (self.launcher, self.daemon):
            if process:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
        self.daemon.stdout.close()
        self.log.close()
