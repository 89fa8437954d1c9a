#!/usr/bin/env python3
"""Runs one end-to-end case: Xvfb (and openbox where a case needs a window
manager), a loopback HTTPS fixture server with certificates issued by the test
CA, and the shell built with test settings. Exits 0 when the case holds."""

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

import update_fixture

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from https_server import HttpsServer, context_for  # noqa: E402

USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
              "(KHTML, like Gecko) Version/18.3 Safari/605.1.15")
PAGE_COLOUR = (51, 102, 204)  # the fixture pages' background, #3366cc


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
            out.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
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


# ---------------------------------------------------------------- display and shell

class Display:
    def __init__(self, with_window_manager):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                                      "-nolisten", "tcp"], pass_fds=(write,),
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


class Shell:
    def __init__(self, binary, display, home, artifacts, name, extra_env=None):
        self.stderr_path = os.path.join(artifacts, name + ".stderr")
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(DISPLAY=display.name, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
        env.update(extra_env or {})
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([binary], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=self.stderr)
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

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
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


# ---------------------------------------------------------------- cases

def case_window_geometry(env):
    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    info = env.display.run("xwininfo", "-id", window)
    check("Width: 1280" in info and "Height: 832" in info, "window size is not 1280x832:\n" + info)
    hints = env.display.run("xprop", "-id", window, "WM_NORMAL_HINTS", "WM_NAME")
    check("minimum size: 720 by 560" in hints, "minimum size is not 720x560:\n" + hints)
    check('WM_NAME(STRING) = "Plyx"' in hints or 'WM_NAME(UTF8_STRING) = "Plyx"' in hints, "title:\n" + hints)


def case_user_agent(env):
    env.start()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    agents = {h.get("User-Agent") for h in env.fixture.requested("/") + env.fixture.requested("/report")}
    check(agents == {USER_AGENT}, "user agents seen: %r" % agents)


def case_persistence(env):
    shell = env.start()
    wait_for(lambda: env.fixture.reports(event="stored"), "the page did not store its values")
    first = env.fixture.reports(event="loaded")[0]
    check(first.get("cookie") == "" and first.get("local") == "", "a fresh profile already held data: %r" % first)
    time.sleep(1.5)  # as a user would: the store has its moment to write
    os.kill(shell.process.pid, signal.SIGTERM)  # log-out's path, the same as Quit
    check(shell.wait_exit() == 0, "the shell did not exit 0 on SIGTERM")
    shell.kill()
    env.fixture.requests.clear()
    env.start()
    second = wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load again")[0]
    check(second.get("cookie") == "kept", "cookie after restart: %r" % second)
    check(second.get("local") == "kept", "local storage after restart: %r" % second)


def click_element(env, shell, window, report_key):
    """Clicks the centre of an element the page reported as x,y (content coordinates)."""
    where = wait_for(lambda: env.fixture.reports(event="layout"), "the page reported no layout")[0]
    x, y = where[report_key].split(",")
    origin = env.display.run("xwininfo", "-id", window)
    left = int(origin.split("Absolute upper-left X:")[1].split()[0])
    top = int(origin.split("Absolute upper-left Y:")[1].split()[0])
    # The page starts below the menu bar: what the window has beyond the page's height.
    height = int(origin.split("Height:")[1].split()[0])
    offset = height - int(where["innerHeight"])
    env.display.run("xdotool", "mousemove", str(left + int(x)), str(top + offset + int(y)), "click", "1")


def case_no_new_window(env):
    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    time.sleep(0.5)
    click_element(env, shell, window, "blank")
    click_element(env, shell, window, "open")
    opened = wait_for(lambda: env.fixture.reports(event="window-open"), "window.open was not tried")[0]
    check(opened.get("result") == "null", "window.open returned %r" % opened.get("result"))
    time.sleep(1.0)
    check(not env.fixture.requested("/popup"), "a new window loaded /popup")
    check(len(env.fixture.reports(event="loaded")) == 1, "the page was navigated or reloaded")
    check(len(shell.visible_windows()) <= 1, "more than one window is open")


def case_second_origin(env):
    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    time.sleep(0.5)
    click_element(env, shell, window, "other")
    wait_for(lambda: env.fixture.requested("/second", port=env.port + 1), "the second origin was not visited")
    wait_for(lambda: env.fixture.reports(event="second-loaded"), "the second origin's page did not run")
    check(shell.window() == window, "the second page is not in the same window")
    check(len(shell.visible_windows()) == 1, "another window opened")


def case_download(env):
    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    time.sleep(0.5)
    click_element(env, shell, window, "download")
    click_element(env, shell, window, "attachment")
    # The download link's request may be stopped before it is sent; the
    # attachment, clicked after it, shows that both clicks happened.
    wait_for(lambda: env.fixture.requested("/attachment"), "the attachment link was not followed")
    time.sleep(1.5)
    written = []
    for root in (env.home, tempfile.gettempdir()):
        for folder, _, files in os.walk(root):
            written += [os.path.join(folder, f) for f in files if f.startswith(("file.bin", "attached"))]
    check(not written, "downloads were written: %r" % written)
    check(len(env.fixture.reports(event="loaded")) == 1, "the page was loaded again")
    check(shows_page(env, window, "download"), "the page did not stay")


def case_close_button(env):
    shell = env.start(window_manager=True)
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    env.display.run("xdotool", "windowactivate", "--sync", window)
    env.display.run("xdotool", "key", "--clearmodifiers", "alt+F4")  # openbox sends the close request
    check(shell.wait_exit() == 0, "closing the window did not exit 0")


def case_quit_shortcut(env):
    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    env.display.run("xdotool", "windowfocus", "--sync", window)
    env.display.run("xdotool", "key", "--window", window, "ctrl+q")
    check(shell.wait_exit() == 0, "Ctrl+Q did not exit 0")


def shows_page(env, window, name):
    """Takes a screenshot (kept as an artifact) and tells whether it shows the fixture page's colour."""
    shot = os.path.join(env.artifacts, name + ".png")
    env.display.run("import", "-window", window, shot)
    check(os.path.exists(shot), "no screenshot was taken")
    pixel = env.display.run("convert", shot, "-format", "%[pixel:p{640,500}]", "info:").strip()
    return pixel in ("srgb(%d,%d,%d)" % PAGE_COLOUR, "rgb(%d,%d,%d)" % PAGE_COLOUR)


def case_screenshot(env):
    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="painted"), "the page did not paint")
    time.sleep(1.0)
    check(shows_page(env, window, "screenshot"), "the window does not show the page (see the screenshot artifact)")


def case_menu_click(env):
    """A menu the page built and installed as the application menu: its item,
    clicked with the pointer, sends its id on the page's channel."""
    shell = env.start()
    window = shell.window()
    ready = wait_for(lambda: env.fixture.reports(event="menu-ready"),
                     "the page did not install its menu: %r" % env.fixture.reports(event="menu-failed"))[0]
    replaced = json.loads(ready["replaced"])
    check(isinstance(replaced, list) and len(replaced) == 2 and isinstance(replaced[0], int),
          "set_as_app_menu did not answer the start-up menu: %r" % ready["replaced"])
    time.sleep(0.5)
    info = env.display.run("xwininfo", "-id", window)
    left = int(info.split("Absolute upper-left X:")[1].split()[0])
    top = int(info.split("Absolute upper-left Y:")[1].split()[0])
    bar = int(info.split("Height:")[1].split()[0]) - int(ready["innerHeight"])
    check(bar > 0, "no menu bar above the page")
    env.display.run("xdotool", "mousemove", str(left + 20), str(top + bar // 2), "click", "1")
    time.sleep(0.7)  # the submenu opens below its title
    env.display.run("xdotool", "mousemove", str(left + 40), str(top + bar + 14), "click", "1")
    clicked = wait_for(lambda: env.fixture.reports(event="clicked"), "the click reached no channel")
    check(clicked[0].get("id") == "page-item" and clicked[0].get("index") == "0",
          "the channel got %r" % clicked[0])


# ---------------------------------------------------------------- command families (families.html)

SIZE = r'\{"width":\d+,"height":\d+\}'
POSITION = r'\{"x":-?\d+,"y":-?\d+\}'
NUMBER = r'-?\d+(\.\d+)?(e[-+]?\d+)?'
MONITOR = (r'\{"name":(null|"[^"]*"),"size":%s,"position":%s,"workArea":\{"position":%s,"size":%s\},'
           r'"scaleFactor":%s\}') % (SIZE, POSITION, POSITION, SIZE, NUMBER)
BOOL = r'(true|false)'


def family_expectations(home):
    """Command → (answered on the success path, a regular expression its JSON text must match whole)."""
    quoted = lambda text: re.escape(json.dumps(text))
    not_found = lambda name: (False, quoted("Command %s not found" % name))
    flags = ["is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
             "is_enabled", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_always_on_top"]
    expected = {
        "plugin:path|join": (True, quoted("a/c")),
        "plugin:path|normalize": (True, quoted("a/c/")),
        "plugin:path|resolve": (True, quoted(os.path.join(home, "y"))),
        "plugin:path|dirname": (True, quoted("/a")),
        "plugin:path|extname": (True, quoted("gz")),
        "plugin:path|basename": (True, quoted("file")),
        "plugin:path|is_absolute": (True, "true"),
        "plugin:path|resolve_directory": (True, quoted(os.path.join(home, "notes.txt"))),
        "plugin:window|title": (True, quoted("Plyx")),
        "plugin:window|inner_size": (True, SIZE),
        "plugin:window|outer_size": (True, SIZE),
        "plugin:window|inner_position": (True, POSITION),
        "plugin:window|outer_position": (True, POSITION),
        "plugin:window|scale_factor": (True, "1"),
        "plugin:window|theme": (True, '"(light|dark)"'),
        "plugin:window|current_monitor": (True, MONITOR),
        "plugin:window|primary_monitor": (True, MONITOR),
        "plugin:window|available_monitors": (True, r"\[%s\]" % MONITOR),
        "plugin:window|cursor_position": (True, r'\{"x":%s,"y":%s\}' % (NUMBER, NUMBER)),
        "plugin:window|get_all_windows": (True, re.escape('["main"]')),
        "plugin:window|internal_toggle_maximize": (True, "null"),
        "plugin:window|activity_name": not_found("activity_name"),
        "plugin:window|scene_identifier": not_found("scene_identifier"),
        "plugin:webview|get_all_webviews": (True, re.escape('[{"window_label":"main","label":"main"}]')),
        "plugin:webview|webview_position": (True, POSITION),
        "plugin:webview|webview_size": (True, SIZE),
        "plugin:webview|internal_toggle_devtools": not_found("internal_toggle_devtools"),
        "plugin:app|name": (True, quoted("Plyx")),
        "plugin:app|version": (True, quoted("0.1.0")),
        "plugin:app|identifier": (True, quoted("com.plyxapp.desktop")),
        "plugin:app|shell_version": (True, quoted("2.11.3")),
        "plugin:app|bundle_type": (True, quoted("app")),
        "plugin:app|supports_multiple_windows": (True, "true"),
        "plugin:app|register_listener": not_found("register_listener"),
        "plugin:app|remove_listener": not_found("remove_listener"),
        "plugin:resources|close": (False, quoted("The resource id 1 is invalid.")),
        "plugin:resources|close (image)": (True, "null"),
        "event name refused": (True, quoted("invalid args `event` for command `emit`: Event name must include only "
                                            "alphanumeric characters, `-`, `/`, `:` and `_`.")),
    }
    expected.update({"plugin:window|" + flag: (True, BOOL) for flag in flags})
    return expected


def family_results(env):
    found = wait_for(lambda: env.fixture.reports(event="families") or env.fixture.reports(event="page-error"),
                     "the page did not finish its calls")[0]
    check(found.get("event") == "families", "the page failed: %r" % found)
    return {}, json.loads(found["results"])


def case_families(env):
    env.start()
    _, results = family_results(env)
    expected = family_expectations(env.home)
    answers = {}
    for key, ok, text in results:
        answers.setdefault(key, []).append((ok, text))
    for key, (ok, pattern) in expected.items():
        check(key in answers, "no answer for %s" % key)
        for got_ok, text in answers[key]:
            check(got_ok == ok and re.fullmatch(pattern, text or ""),
                  "%s answered %s %s, expected %s %s" % (key, got_ok, text, ok, pattern))
    # Every granted key of the six families was called.
    granted = {k.split(" ")[0] for k in expected if k.startswith("plugin:")} | {"plugin:event|" + c for c in (
        "listen", "unlisten", "emit", "emit_to")} | {"plugin:window|monitor_from_point"}
    check(len(granted) == 8 + 4 + 28 + 4 + 8 + 1, "the fixture does not cover every granted key: %d" % len(granted))
    # The point outside every monitor answers null; the web view fills the window below its menu bar.
    points = answers["plugin:window|monitor_from_point"]
    check(re.fullmatch(MONITOR, points[0][1]) and points[1] == (True, "null"), "monitor_from_point: %r" % points)
    inner = json.loads(answers["plugin:window|inner_size"][0][1])
    size = json.loads(answers["plugin:webview|webview_size"][0][1])
    position = json.loads(answers["plugin:webview|webview_position"][0][1])
    check(size["width"] == inner["width"] and position["x"] == 0 and position["y"] >= 0
          and size["height"] + position["y"] == inner["height"],
          "web view frame %r at %r in a window of %r" % (size, position, inner))
    # Events: both listeners, each with its own id; the Webview address reached only "Any"; unlisten ended one.
    events = json.loads(answers["events"][0][1])
    window_id, any_id = events["ids"]
    payload = {"n": 1, "list": [1, "two"]}
    check(window_id != any_id, "two listeners share an id")
    check(events["seen"] == [["window", {"event": "ping:é", "payload": payload, "id": window_id}],
                             ["any", {"event": "ping:é", "payload": payload, "id": any_id}],
                             ["any", {"event": "ping:é", "payload": None, "id": any_id}],
                             ["window", {"event": "ping:é", "payload": 3, "id": window_id}]],
          "events seen: %r" % events["seen"])


def shell_events(env, name):
    return [q.get("payload") for q in env.fixture.reports(event="shell-event", name=name)]


def case_window_events(env):
    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="listening"), "the page did not listen")
    env.display.run("xdotool", "windowsize", "--sync", window, "1000", "700")
    env.display.run("xdotool", "windowmove", "--sync", window, "50", "60")
    # Under Xvfb the scale factor is 1: physical pixels are the X server's.
    wait_for(lambda: '{"width":1000,"height":700}' in shell_events(env, "shell://resize"),
             "no shell://resize of 1000x700: %r" % shell_events(env, "shell://resize"))
    wait_for(lambda: '{"x":50,"y":60}' in shell_events(env, "shell://move"),
             "no shell://move to 50,60: %r" % shell_events(env, "shell://move"))


def case_close_hold(env):
    shell = env.start(window_manager=True)
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="listening"), "the page did not listen")
    env.display.run("xdotool", "windowactivate", "--sync", window)
    env.display.run("xdotool", "key", "--clearmodifiers", "alt+F4")
    wait_for(lambda: shell_events(env, "shell://close-requested"), "the page got no shell://close-requested")
    wait_for(lambda: env.fixture.reports(event="close-switched"), "the page did not switch its listener")
    time.sleep(1.0)
    check(shell.process.poll() is None, "a Window main listener did not hold the window open")
    check(shell.window() == window, "the window is gone")
    # Now only a listener with target Any is left: it sees the request, and the window closes.
    env.display.run("xdotool", "windowactivate", "--sync", window)
    env.display.run("xdotool", "key", "--clearmodifiers", "alt+F4")
    check(shell.wait_exit() == 0, "closing with only an Any listener did not exit 0")


# ---------------------------------------------------------------- file drags (file_drag.html, drag_source.c)

class DragSource:
    """The test drag source: a small window at (x, y) offering the given files
    as a text/uri-list drag; it ends with the drag."""

    def __init__(self, env, paths, x=1600, y=200, size=120):
        check(env.args.drag_source, "the case needs --drag-source")
        self.x, self.y, self.size = x, y, size
        self.process = subprocess.Popen([env.args.drag_source, str(x), str(y), str(size), *paths],
                                        env=dict(os.environ, DISPLAY=env.display.name),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        env.sources.append(self)
        check(self.process.stdout.readline().strip() == "ready", "the drag source did not start")

    def result(self, timeout=20):
        """'dropped' or 'not-dropped', as the drag source saw the end of its drag."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the drag never ended")
        check(err == "", "the drag source wrote to standard error: %r" % err)
        return out.strip()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def drag_along(env, source, points, release):
    """Presses on the source, moves through the screen points in small steps
    (a drag starts and crosses windows only on motion), then releases."""
    env.display.run("xdotool", "mousemove", str(source.x + source.size // 2), str(source.y + source.size // 2))
    time.sleep(0.2)
    env.display.run("xdotool", "mousedown", "1")
    here = (source.x + source.size // 2, source.y + source.size // 2)
    for target in points:
        for step in range(1, 7):
            x = here[0] + (target[0] - here[0]) * step // 6
            y = here[1] + (target[1] - here[1]) * step // 6
            env.display.run("xdotool", "mousemove", str(x), str(y))
            time.sleep(0.08)
        here = target
        time.sleep(0.4)  # hover: the shell answers each position
    env.display.run("xdotool", "mousemove", str(here[0] + 1), str(here[1] + 1))
    time.sleep(0.3)
    if release:
        env.display.run("xdotool", "mouseup", "1")


def web_view_origin(env, window, listening):
    """The web view's top-left on the screen: below the menu bar of the window."""
    info = env.display.run("xwininfo", "-id", window)
    left = int(info.split("Absolute upper-left X:")[1].split()[0])
    top = int(info.split("Absolute upper-left Y:")[1].split()[0])
    height = int(info.split("Height:")[1].split()[0])
    return left, top + height - int(listening["innerHeight"])


def drag_events(env):
    """The shell events the page saw, in the page's order: (name, payload)."""
    found = sorted(env.fixture.reports(event="shell-event"), key=lambda q: int(q["seq"]))
    return [(q["name"], json.loads(q["payload"])) for q in found]


def start_drag_page(env, files):
    shell = env.start()
    window = shell.window()
    listening = wait_for(lambda: env.fixture.reports(event="listening"), "the page did not listen")[0]
    folder = os.path.join(os.path.dirname(env.home), "dragged files")
    os.makedirs(folder)
    paths = []
    for name in files:
        paths.append(os.path.join(folder, name))
        with open(paths[-1], "w") as out:
            out.write("dragged %s\n" % name)
    return shell, window, listening, paths


def check_page_untouched(env, window):
    dom = [q["event"] for q in env.fixture.reports() if q["event"].startswith("dom-")]
    check(not dom, "the page's own drag listeners ran: %r" % dom)
    check(len(env.fixture.requested("/")) == 1, "the page was loaded again")
    check(shows_page(env, window, "after-drag"), "the window no longer shows the page")


def case_file_drag(env):
    """Two real files dragged over the web view and dropped: enter with the
    paths, over with the position alone, drop with the paths, all in the web
    view's pixels; the page's own drop handling never sees them."""
    shell, window, listening, paths = start_drag_page(env, ["notes.txt", "a b é.txt"])
    left, top = web_view_origin(env, window, listening)
    source = DragSource(env, paths)
    first, last = (left + 300, top + 200), (left + 640, top + 410)
    drag_along(env, source, [first, last], release=True)
    check(source.result() == "dropped", "the drag source saw no drop")
    wait_for(lambda: env.fixture.reports(event="after-drop"), "no shell://drag-drop, or the page went away: %r"
             % drag_events(env))
    events = drag_events(env)
    names = [name for name, _ in events]
    check(names[0] == "shell://drag-enter" and names[-1] == "shell://drag-drop"
          and set(names[1:-1]) == {"shell://drag-over"},
          "the events were not enter, over..., drop: %r" % names)
    enter, drop = events[0][1], events[-1][1]
    check(enter["paths"] == paths and drop["paths"] == paths, "paths: enter %r, drop %r, made %r"
          % (enter["paths"], drop["paths"], paths))
    width, height = int(listening["innerWidth"]), int(listening["innerHeight"])
    for name, payload in events:
        check(set(payload) == ({"position"} if name == "shell://drag-over" else {"paths", "position"}),
              "%s payload keys: %r" % (name, payload))
        where = payload["position"]
        check(set(where) == {"x", "y"} and 0 <= where["x"] < width and 0 <= where["y"] < height,
              "%s position %r is not inside the %dx%d web view" % (name, where, width, height))
    # Under Xvfb the scale factor is 1: the pointer's place less the web view's origin.
    release = (last[0] + 1 - left, last[1] + 1 - top)
    check((drop["position"]["x"], drop["position"]["y"]) == release,
          "the drop was at %r, the pointer at %r" % (drop["position"], release))
    check(any((p["position"]["x"], p["position"]["y"]) == (first[0] - left, first[1] - top)
              for _, p in events[1:-1]), "no shell://drag-over where the pointer hovered: %r" % events)
    check_page_untouched(env, window)


def case_file_drag_leave(env):
    """A drag that crosses the web view and comes back to be released on its
    source (no drop target): enter, over, then leave with a null payload."""
    shell, window, listening, paths = start_drag_page(env, ["kept.txt"])
    left, top = web_view_origin(env, window, listening)
    source = DragSource(env, paths)
    drag_along(env, source, [(left + 500, top + 300), (source.x + source.size // 2, source.y + source.size // 2)], release=True)
    check(source.result() == "not-dropped", "the drag source saw a drop")
    wait_for(lambda: any(name == "shell://drag-leave" for name, _ in drag_events(env)),
             "no shell://drag-leave: %r" % drag_events(env))
    time.sleep(0.5)
    events = drag_events(env)
    names = [name for name, _ in events]
    check(names[0] == "shell://drag-enter" and names[-1] == "shell://drag-leave"
          and set(names[1:-1]) == {"shell://drag-over"} and len(names) > 2,
          "the events were not enter, over..., leave: %r" % names)
    check(events[0][1]["paths"] == paths, "enter paths: %r" % events[0][1])
    check(events[-1][1] is None, "leave payload: %r" % events[-1][1])
    check_page_untouched(env, window)
    # A drag of plain text is no file drag: it stays the page's, which also
    # shows that the page's drag listeners above would have heard a drag.
    text = DragSource(env, ["--text", "plain words"])
    drag_along(env, text, [(left + 500, top + 300)], release=True)
    check(text.result() == "dropped", "the page did not take the text")
    wait_for(lambda: env.fixture.reports(event="dom-drop"), "the page's drop listener never ran for text")
    check(drag_events(env) == events, "the text drag gave shell events: %r" % drag_events(env)[len(events):])


case_file_drag_leave.page = "file_drag"


# ---------------------------------------------------------------- bridge cases (the shell with the echo family)

def bridge_report(env, event):
    return wait_for(lambda: env.fixture.reports(event=event) or env.fixture.reports(event=event + "-failed"),
                    "the page reported no %s" % event)[0]


def stderr_text(shell):
    with open(shell.stderr_path, "rb") as err:
        return err.read().decode("utf-8", "replace")


def case_bridge_scheme(env):
    """The hosted page calls a command over the ipc scheme: JSON and bytes both ways."""
    env.start()
    got = bridge_report(env, "bridge")
    check(got.get("event") == "bridge", "the calls failed: %r" % got)
    check(got["json"] == '{"a":[1,"two"]}', "JSON answer: %r" % got["json"])
    check(got["kind"] == "[object ArrayBuffer]" and got["bytes"] == "0.1.127.128.255", "bytes answer: %r" % got)
    check(got["refused"] == "rejected:Command missing not found", "unknown command: %r" % got["refused"])


def case_bridge_message(env):
    """A page whose content-security policy blocks ipc: falls back to the message carrier."""
    env.start()
    got = bridge_report(env, "bridge")
    check(got.get("event") == "bridge", "the calls failed: %r" % got)
    check(got["json"] == '{"via":"message"}', "JSON answer: %r" % got["json"])
    # On the message carrier bytes come back as the array of their values.
    check(got["bytes"] == "3.2.1", "bytes answer: %r" % got["bytes"])


def case_bridge_second_origin(env):
    """A second loopback origin in the same web view is refused a granted command."""
    env.start()
    try:
        wait_for(lambda: len(env.fixture.reports(event="origin")) >= 2, "")
    except Failure:
        raise Failure("the second origin did not report: %r" % env.fixture.reports(event="origin"))
    by_port = {r["port"]: r["result"] for r in env.fixture.reports(event="origin")}
    check(by_port.get(str(env.port)) == "ok", "the hosted origin was refused: %r" % by_port)
    check(by_port.get(str(env.port + 1)) == "rejected:Command plugin:echo|echo not allowed by ACL",
          "the second origin got: %r" % by_port)


def case_bridge_wrong_key(env):
    """A call with a wrong key never settles and writes one line quoting the key received."""
    shell = env.start()
    got = bridge_report(env, "wrong-key")
    check(got["settled"] == "false", "the forged call settled")
    check(got["control"] == '{"ok":true}', "the right key's call did not answer: %r" % got)
    shell.kill()
    lines = stderr_text(shell).splitlines()
    check(len(lines) == 1 and "forged-key-123" in lines[0], "standard error: %r" % lines)
    # The one expected line is accounted for; any other output still fails the case.
    open(shell.stderr_path, "wb").close()


def case_bridge_channel(env):
    """Large channel messages arrive through the fetch command, JSON and bytes."""
    env.start()
    got = bridge_report(env, "channel")
    check(got.get("event") == "channel", "the channel call failed: %r" % got)
    check(got["length"] == "3000000" and got["index"] == "0", "the large message: %r" % got)
    check(got["bytes"] == "2048" and got["byte300"] == str(300 % 251), "the binary message: %r" % got)
    check(got["ends"] == "2", "end markers: %r" % got)


def case_bridge_relay_hidden(env):
    """Page listeners for the message carrier's event, on window and document in both phases
    and added before any other page script, never see a message (it holds the invoke key)."""
    env.start()
    got = bridge_report(env, "relay")
    check(got.get("event") == "relay", "the calls failed: %r" % got)
    check(got["heard"] == "", "page listeners saw the bridge's messages: %r" % got["heard"])
    check(got["schemeJson"] == '{"via":"scheme"}' and got["schemeKind"] == "[object ArrayBuffer]"
          and got["schemeBytes"] == "5.6.7", "the scheme carrier: %r" % got)
    # Bytes come back as an array of their values only over posted messages: that carrier did answer.
    check(got["messageJson"] == '{"via":"message"}' and got["messageKind"] == "[object Array]"
          and got["messageBytes"] == "7.8.9", "the message carrier: %r" % got)


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}
CASES.update(update_fixture.cases(sys.modules[__name__]))


class Environment:
    def __init__(self, args, workdir):
        self.args = args
        self.port = args.port
        self.home = os.path.join(workdir, "home")
        os.makedirs(self.home)
        self.artifacts = os.path.join(args.artifacts, args.case)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        # A case may have a page of its own, pages/<case>.html; the others share app.html.
        own = os.path.join(args.pages, getattr(CASES[args.case], "page", args.case) + ".html")
        with open(own if os.path.exists(own) else os.path.join(args.pages, "app.html")) as page:
            text = page.read()
        self.fixture = Fixture(args.pki, args.port, text, workdir)
        self.display = None
        self.shells = []
        self.sources = []

    def start(self, window_manager=False, binary=None, extra_env=None):
        if self.display is None:
            self.display = Display(window_manager)
        shell = Shell(binary or self.args.shell, self.display, self.home, self.artifacts, "shell%d" % len(self.shells),
                      extra_env)
        self.shells.append(shell)
        return shell

    def close(self):
        for source in self.sources:
            source.close()
        for shell in self.shells:
            shell.kill()
        if self.display:
            self.display.close()
        self.fixture.close()


def run(args):
    """One attempt at the case: 0 when it holds, 1 when it fails, 2 when it
    failed before the shell requested any page."""
    with tempfile.TemporaryDirectory(prefix="plyx-e2e-") as workdir:
        env = Environment(args, workdir)
        try:
            CASES[args.case](env)
            for shell in env.shells:
                shell.kill()
                with open(shell.stderr_path, "rb") as err:
                    check(err.read() == b"", "the shell wrote to standard error (see %s)" % shell.stderr_path)
        except Failure as failure:
            print("FAIL:", failure)
            with env.fixture.lock:
                seen = ["%d%s" % (port, path) for port, path, _, _ in env.fixture.requests]
            print("-- the fixture's last requests: %s" % (seen[-30:] or "none"))
            for shell in env.shells:
                state = shell.process.poll()
                print("-- the shell %s" % ("is still running" if state is None else "exited with %d" % state))
                shell.kill()
                with open(shell.stderr_path, "rb") as err:
                    tail = err.read()[-4000:]
                if tail:
                    print("-- standard error of the shell (%s):" % shell.stderr_path)
                    print(tail.decode(errors="replace"))
            pages = [path for path in seen if not path.endswith("/desktop/latest.json")]
            return 2 if env.shells and not pages else 1
        finally:
            env.close()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--shell", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--drag-source", help="the test drag source, for the file drag cases")
    parser.add_argument("--update-keys", help="the folder of the release signing key (update cases)")
    args = parser.parse_args()
    outcome = run(args)
    if outcome == 2:
        # Now and then, on a loaded machine, a freshly started engine never asks
        # for the first page; that says nothing about the case. Said, and tried once more.
        print("-- the shell never requested a page; the case runs once more")
        outcome = run(args)
    if outcome:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
