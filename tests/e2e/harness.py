"""The end-to-end harness: Xvfb (and openbox where a case needs a window
manager), a loopback HTTPS fixture server with certificates issued by the test
CA, and the shell built with test settings. Cases live in cases/."""


import argparse
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from https_server import HttpsServer, context_for  # noqa: E402

# The main window's user agent names this machine; a build with
# PLYX_MACOS_USER_AGENT sends the macOS string instead.
MACOS_USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                    "(KHTML, like Gecko) Version/18.3 Safari/605.1.15")
USER_AGENT = MACOS_USER_AGENT.replace("Macintosh; Intel Mac OS X 10_15_7", "X11; Linux " + os.uname().machine)
PAGE_COLOUR = (51, 102, 204)  # the fixture pages' background, #3366cc
# The app's host name in the shell built with a named address (the DNS cases):
# it resolves only where a case's private network lists it.
NAMED_APP_HOST = "app.plyx-e2e.test"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------- fixture server

class Fixture:
    """Two HTTPS origins on loopback (port and port+1) that log every request."""

    def __init__(self, pki, port, page, workdir):
        self.requests = []  # (origin port, path, query dict, headers)
        self.lock = threading.Lock()
        self.page = page
        # A case may answer some paths itself: route(handler, path) -> True when it answered.
        self.route = None
        cert, key = self._issue(pki, workdir)
        context = context_for(cert, key)
        self.servers = []
        for each in (port, port + 1):
            server = HttpsServer(("127.0.0.1", each), self._handler(each), context)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)

    @staticmethod
    def _issue(pki, workdir):
        """A fresh leaf certificate for 127.0.0.1, issued by the test CA now."""
        key, csr, cert = (os.path.join(workdir, name) for name in ("leaf.key", "leaf.csr", "leaf.pem"))
        ext = os.path.join(workdir, "leaf.ext")
        with open(ext, "w") as out:
            out.write("subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:%s\n" % NAMED_APP_HOST + "extendedKeyUsage=serverAuth\n"
                      "basicConstraints=CA:FALSE\n")
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"], **quiet)
        subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(pki, "ca.pem"),
                        "-CAkey", os.path.join(pki, "ca.key"), "-CAcreateserial", "-out", cert, "-days", "2",
                        "-extfile", ext], **quiet)
        return cert, key

    def _handler(self, port):
        fixture = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                parsed = urllib.parse.urlsplit(self.path)
                query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
                with fixture.lock:
                    fixture.requests.append((port, parsed.path, query, dict(self.headers)))
                if fixture.route and fixture.route(self, parsed.path):
                    pass
                elif parsed.path == "/":
                    self._send(200, "text/html", fixture.page)
                elif parsed.path == "/second":
                    self._send(200, "text/html", SECOND_PAGE)
                elif parsed.path == "/file.bin":
                    self._send(200, "application/octet-stream", b"\0" * 4096)
                elif parsed.path == "/attachment":
                    self._send(200, "application/octet-stream", b"attached",
                               {"Content-Disposition": 'attachment; filename="attached.bin"'})
                else:
                    self._send(204, "text/plain", b"")

            def _send(self, status, kind, body, extra=None):
                body = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in (extra or {}).items():
                    self.send_header(name, value)
                self.end_headers()
                if status != 204:
                    self.wfile.write(body)

        return Handler

    def reports(self, **wanted):
        """The /report queries received so far that hold every wanted key=value."""
        with self.lock:
            found = [q for (_, path, q, _) in self.requests if path == "/report"]
        return [q for q in found if all(q.get(k) == v for k, v in wanted.items())]

    def requested(self, path, port=None):
        with self.lock:
            return [h for (p, each, _, h) in self.requests if each == path and (port is None or p == port)]

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


SECOND_PAGE = """<!doctype html><html><body style="background:#3366cc">
<script>fetch('https://127.0.0.1:' + location.port + '/report?event=second-loaded').catch(() => {});
fetch('/report?event=second-loaded');</script></body></html>"""


# ---------------------------------------------------------------- private network

class PrivateNetwork:
    """The network of a case run in network and mount namespaces of its own
    (run_case.py enters them for cases marked private_network): loopback and
    one link, with a default route the case adds and removes, which the system's network
    monitor reads as the network coming and going; and host names resolved only
    from a hosts file the case fills (no name server answers)."""

    def __init__(self, workdir):
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        # Loopback, and one link to a neighbour the default route goes through.
        for command in (["link", "set", "lo", "up"], ["link", "add", "plyx0", "type", "veth", "peer", "name", "plyx1"],
                        ["link", "set", "plyx0", "up"], ["link", "set", "plyx1", "up"],
                        ["addr", "add", "10.89.0.1/24", "dev", "plyx0"]):
            subprocess.run(["ip"] + command, **quiet)
        self.hosts = os.path.join(workdir, "hosts")
        with open(self.hosts, "w") as out:
            out.write("127.0.0.1 localhost\n::1 localhost\n")
        resolv = os.path.join(workdir, "resolv.conf")
        with open(resolv, "w") as out:
            out.write("nameserver 127.0.0.1\n")  # refused at once: nothing listens there
        for mine, system in ((self.hosts, "/etc/hosts"), (resolv, "/etc/resolv.conf")):
            subprocess.run(["mount", "--bind", mine, system], **quiet)
        # An X server in this network namespace finds every display number free
        # (the abstract sockets of the servers outside are not here), takes one
        # already used outside, replaces that server's socket file and removes
        # it when it ends. The other server's sandboxed web processes reach it
        # only through that file ("cannot open display"): this case's X
        # sockets go in a folder of its own.
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix"], **quiet)
        self.connected = False

    def connect(self, up):
        """Adds (or removes) the default route: the network comes (or goes)."""
        subprocess.run(["ip", "route", "add" if up else "del", "default", "via", "10.89.0.2", "dev", "plyx0"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        self.connected = up

    def resolve(self, name, address="127.0.0.1"):
        """The name resolves from now on (appended: the bind mount keeps the file's inode)."""
        with open(self.hosts, "a") as out:
            out.write("%s %s\n" % (address, name))


# ---------------------------------------------------------------- display and shell

class Display:
    def __init__(self, with_window_manager):
        read, write = os.pipe()
        # -noreset: by default the server resets when its last client leaves,
        # and a shell started during the reset cannot open the display.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()
        self.wm = None
        if with_window_manager:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=self.name),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)

    def run(self, *command):
        result = subprocess.run(command, env=dict(os.environ, DISPLAY=self.name), capture_output=True, text=True)
        return result.stdout

    def close(self):
        for process in (self.wm, self.xvfb):
            if process:
                process.terminate()
                process.wait(timeout=10)


def running(pid):
    """Whether the process runs (an ended one waiting to be reaped does not)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


ENGINE_PROCESS_NAMES = {"web": "WebKitWebProces", "network": "WebKitNetworkP"}  # as /proc cuts them


def engine_processes(pid):
    """The engine's helper processes under a shell, by kind ("web", "network").
    They are looked for among all descendants: in the engine's sandbox a web
    process is a grandchild (under bubblewrap), not a child."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                parents.setdefault(int(stat.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            continue  # ended meanwhile
    found = {kind: [] for kind in ENGINE_PROCESS_NAMES}
    pending = list(parents.get(pid, []))
    while pending:
        child = pending.pop()
        pending.extend(parents.get(child, []))
        try:
            with open("/proc/%d/comm" % child) as comm:
                name = comm.read().strip()
        except OSError:
            continue
        for kind, prefix in ENGINE_PROCESS_NAMES.items():
            if name.startswith(prefix):
                found[kind].append(child)
    return found


class Shell:
    def __init__(self, binary, display, home, artifacts, name, extra_env=None, pass_fds=()):
        self.stderr_path = os.path.join(artifacts, name + ".stderr")
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(DISPLAY=display.name, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
        env.update(extra_env or {})
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([binary], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=self.stderr,
                                        pass_fds=pass_fds)
        self.display = display

    def window(self, timeout=60):
        """The X window id of the shell's main window, once it is mapped."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            ids = self.display.run("xdotool", "search", "--onlyvisible", "--name", "^Plyx$").split()
            if ids:
                return ids[0]
            time.sleep(0.2)
        raise Failure("no window named Plyx appeared")

    def visible_windows(self):
        return self.display.run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)).split()

    def wait_exit(self, timeout=20):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the shell did not exit")

    def _descendants(self):
        """The processes the shell started, and theirs (web, network and sandbox processes)."""
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
        found, pending = [], [self.process.pid]
        while pending:
            for child in children.get(pending.pop(), []):
                found.append(child)
                pending.append(child)
        return found

    def kill(self):
        if self.process.poll() is None:
            started = self._descendants()
            self.process.kill()
            self.process.wait()
            # The engine's processes end on their own once the shell is gone (the
            # sandboxed ones a moment later, still writing their caches): the
            # case's folders are removed only after them.
            deadline = time.time() + 10
            while time.time() < deadline and any(running(pid) for pid in started):
                time.sleep(0.05)
            for pid in filter(running, started):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.stderr.close()


def wait_for(condition, message, timeout=60):
    # Generous: a cold WebKit start on a busy machine can take many seconds,
    # and a condition that holds returns at once.
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise Failure(message)


def shows_page(env, window, name):
    """Takes a screenshot (kept as an artifact) and tells whether it shows the fixture page's colour."""
    shot = os.path.join(env.artifacts, name + ".png")
    env.display.run("import", "-window", window, shot)
    check(os.path.exists(shot), "no screenshot was taken")
    pixel = env.display.run("convert", shot, "-format", "%[pixel:p{640,500}]", "info:").strip()
    return pixel in ("srgb(%d,%d,%d)" % PAGE_COLOUR, "rgb(%d,%d,%d)" % PAGE_COLOUR)
