"""The desktop's own components for end-to-end cases: a private session bus,
the settings portal (xdg-desktop-portal with its GTK back end reading dconf),
and a small notification server on that bus that records what arrives.

A case starts a DesktopSession after its display (the portal's GTK back end
needs one), hands `session.environment()` to the shell, and closes the session
when it ends. Services the bus starts on demand (the portal, dconf, the
accessibility bus) inherit the session's environment and end with the bus."""

import json
import os
import signal
import subprocess
import sys
import threading

from harness import Failure, check, wait_for

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=%(socket)s</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings")
# org.gnome.desktop.interface color-scheme, as the portal publishes it (org.freedesktop.appearance color-scheme).
COLOR_SCHEMES = {"default": 0, "prefer-dark": 1, "prefer-light": 2}


class DesktopSession:
    def __init__(self, display, home, artifacts):
        self.home = home
        self.folder = os.path.join(home, "session-bus")
        os.makedirs(self.folder, exist_ok=True)
        self.address = "unix:path=" + os.path.join(self.folder, "bus")
        config = os.path.join(self.folder, "session.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG % {"socket": os.path.join(self.folder, "bus")})
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_"))}
        self.env.update(DISPLAY=display.name, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_RUNTIME_DIR=os.path.join(home, "runtime"), XDG_CURRENT_DESKTOP="GNOME",
                        GSETTINGS_BACKEND="dconf")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.log = open(os.path.join(artifacts, "session-bus.log"), "wb")
        # Its own process group: the services it starts end with it.
        self.daemon = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=" + config, "--print-address"],
                                       env=self.env, stdout=subprocess.PIPE, stderr=self.log, start_new_session=True)
        printed = self.daemon.stdout.readline().decode().strip()
        check(printed.startswith("unix:"), "the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.notifications = None
        self.stalled = None

    def environment(self):
        """What a program on this desktop has in its environment (the shell adds it to its own)."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "XDG_CURRENT_DESKTOP": "GNOME"}

    def run(self, *command):
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=60)
        check(result.returncode == 0, "%s failed: %s" % (" ".join(command), result.stderr.strip()))
        return result.stdout

    # ------------------------------------------------------------ settings portal

    def set_color_scheme(self, scheme):
        """Sets org.gnome.desktop.interface color-scheme, as the desktop's style switch does."""
        self.run("gsettings", "set", "org.gnome.desktop.interface", "color-scheme", scheme)

    def portal_color_scheme(self):
        """What the portal answers for org.freedesktop.appearance color-scheme (None while it does not answer)."""
        result = subprocess.run(["gdbus", "call", "--session", "--dest", PORTAL[0], "--object-path", PORTAL[1],
                                 "--method", PORTAL[2] + ".Read", "org.freedesktop.appearance", "color-scheme"],
                                env=self.env, capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            return None
        digits = [int(word) for word in result.stdout.replace(">", " ").replace(",", " ").split() if word.isdigit()]
        return digits[-1] if digits else None

    def start_portal(self, scheme):
        """Sets the style, starts the portal and waits until it answers with it."""
        self.set_color_scheme(scheme)
        wait_for(lambda: self.portal_color_scheme() == COLOR_SCHEMES[scheme],
                 "the settings portal does not answer color-scheme %d" % COLOR_SCHEMES[scheme])

    def start_stalled_portal(self):
        """A settings portal that never answers a read but sends changes (stalled_portal.py)."""
        self.stalled = StalledPortal(self.env)
        return self.stalled

    # ------------------------------------------------------------ notification server

    def start_notification_server(self):
        self.notifications = NotificationServer(self.env)
        return self.notifications

    def close(self):
        for service in (self.notifications, self.stalled):
            if service:
                service.close()
        if self.daemon.poll() is None:
            try:
                os.killpg(self.daemon.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.daemon.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.daemon.pid, signal.SIGKILL)
                self.daemon.wait()
        # The services the bus started on demand are in its process group.
        try:
            os.killpg(self.daemon.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.daemon.stdout.close()
        self.log.close()


def system_python():
    """The system's Python, which has GObject introspection (python3-gi)."""
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


class StalledPortal:
    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stalled_portal.py")

    def __init__(self, env):
        self.process = subprocess.Popen([system_python(), self.SCRIPT], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.asked = []
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.ready.wait(30):
            raise Failure("the stalled portal did not start")

    def _read(self):
        for line in self.process.stdout:
            if line.strip() == "ready":
                self.ready.set()
            elif line.startswith("asked "):
                self.asked.append(line.split()[1])

    def send_color_scheme(self, value):
        self.process.stdin.write("scheme %d\n" % value)
        self.process.stdin.flush()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.process.stdin.close()
        self.process.stdout.close()


class NotificationServer:
    """org.freedesktop.Notifications on the session bus (notification_server.py,
    run by the system's Python, which has GObject introspection): records
    every Notify and CloseNotification, and clicks a notification
    (ActionInvoked) as the desktop does when the user clicks it."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notification_server.py")

    def __init__(self, env):
        self.process = subprocess.Popen([system_python(), self.SCRIPT], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lock = threading.Lock()
        self.notified = []  # dicts: id, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout
        self.closed = []  # ids the client closed
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.ready.wait(30):
            raise Failure("the notification server did not start")

    def _read(self):
        for line in self.process.stdout:
            record = json.loads(line)
            with self.lock:
                if record["kind"] == "ready":
                    self.ready.set()
                elif record["kind"] == "notify":
                    self.notified.append(record)
                elif record["kind"] == "close":
                    self.closed.append(record["id"])

    def click(self, number, action="default"):
        """The user clicks the notification: its action is invoked, then it is closed."""
        self.process.stdin.write("click %d %s\n" % (number, action))
        self.process.stdin.flush()

    def snapshot(self):
        with self.lock:
            return list(self.notified), list(self.closed)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.process.stdin.close()
        self.process.stdout.close()
