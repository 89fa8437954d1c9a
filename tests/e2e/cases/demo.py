"""The demo, as a person uses it: the shell runs from an installed bundle
made by plyx-release (through demo/release.sh, as scripts/demo.sh makes it),
the demo's own server (demo/serve.py) serves the demo site on the page API
and a newer release made and signed with plyx-release; the pointer presses
"Check for updates" and "Download and install"; the installed folder then
holds the new bundle, and the shell started again from it says it is the new
version. Screenshots of each step are kept."""

import json
import os
import subprocess
import sys
import threading
import time

from harness import Failure, check, wait_for

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
RELEASE_SCRIPT = os.path.join(ROOT, "demo", "release.sh")
SERVER = os.path.join(ROOT, "demo", "serve.py")
CURRENT, NEXT = "0.1.0", "0.2.0"
# What the demo's path panel shows as failures: the runtime folder, which has no
# code here, and dirname of "/", on purpose.
EXPECTED_PATH_FAILURES = ['Runtime folder: unknown path [unknown-path]',
                          'dirname("/"): path does not have a parent [no-parent]']


class DemoServer:
    """demo/serve.py on the app's address, with the fixture's certificate; collects the page's activity."""

    def __init__(self, env, release):
        scratch = os.path.dirname(env.home)
        # The fixture's server holds the address until now; the demo's own server takes its place.
        env.fixture.close()
        self.log_path = os.path.join(env.artifacts, "demo-server.log")
        self.activity = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            [sys.executable, SERVER, "--port", str(env.port), "--cert", os.path.join(scratch, "leaf.pem"),
             "--key", os.path.join(scratch, "leaf.key"), "--release", release, "--download-seconds", "6"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        with open(self.log_path, "w") as log:
            for line in self.process.stdout:
                log.write(line)
                log.flush()
                if line.startswith("[page] "):
                    event, _, data = line[len("[page] "):].partition(" ")
                    with self.lock:
                        self.activity.append((event, json.loads(data)))

    def wait(self, event, after=0, timeout=60):
        def found():
            with self.lock:
                seen = self.activity[after:]
            errors = [data for name, data in seen if name == "update-error"]
            if errors and event != "update-error":
                raise Failure("the page reported an update error: %r" % errors)
            # Wrapped, so an empty report still counts as found.
            return next(((data,) for name, data in seen if name == event), None)
        return wait_for(found, "the page did not report %s (log: %s)" % (event, self.log_path), timeout)[0]

    def count(self):
        with self.lock:
            return len(self.activity)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def quiet(argv):
    """Runs a tool that reads the signing key: nothing it says is kept."""
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(result.returncode == 0, "%s exited with status %d" % (" ".join(argv[:2]), result.returncode))


HEADER = "srgb(51,102,204)"  # the demo header's blue, #3366cc


def screenshot(env, window, name):
    """A screenshot of the window, kept as an artifact, once it shows the demo's header (the
    engine paints a moment after the page reports)."""
    shot = os.path.join(env.artifacts, name + ".png")

    def painted():
        env.display.run("import", "-window", window, shot)
        pixel = env.display.run("convert", shot, "-format", "%[pixel:p{400,45}]", "info:").strip()
        return os.path.exists(shot) and pixel.replace("rgb(", "srgb(").replace("ssrgb", "srgb") == HEADER
    wait_for(painted, "the window does not show the demo (see %s)" % shot, timeout=30)


def click(env, window, place, button="1"):
    """Clicks a point given in the window's own coordinates."""
    info = env.display.run("xwininfo", "-id", window)
    left = int(info.split("Absolute upper-left X:")[1].split()[0])
    top = int(info.split("Absolute upper-left Y:")[1].split()[0])
    env.display.run("xdotool", "mousemove", str(left + place["x"]), str(top + place["y"]), "click", button)


def marker(folder):
    with open(os.path.join(folder, "plyx-bundle.json")) as text:
        return json.load(text)


def case_demo(env):
    args = env.args
    check(args.update_keys and args.next_shell, "the demo case needs --update-keys and --next-shell")
    scratch = os.path.dirname(env.home)
    bundle = os.path.join(scratch, "installed", "Plyx")
    release = os.path.join(scratch, "release")
    tmp = os.path.join(scratch, "tmp")
    os.makedirs(tmp)
    tool = os.environ["PLYX_E2E_RELEASE_TOOL"]
    quiet([RELEASE_SCRIPT, "bundle", tool, bundle, args.shell])
    quiet([RELEASE_SCRIPT, "release", tool, release, args.next_shell, os.path.join(args.update_keys, "release.key"),
           "https://127.0.0.1:%d" % env.port])
    # A desktop's user folders, as its session writes them.
    os.makedirs(os.path.join(env.home, ".config"), exist_ok=True)
    with open(os.path.join(env.home, ".config", "user-dirs.dirs"), "w") as dirs:
        dirs.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\n'
                   'XDG_PICTURES_DIR="$HOME/Pictures"\n')
    server = DemoServer(env, release)
    try:
        run_demo(env, server, bundle, tmp)
    finally:
        server.close()


def run_demo(env, server, bundle, tmp):
    executable = os.path.join(bundle, "plyx-desktop")
    shell = env.start(binary=executable, extra_env={"TMPDIR": tmp})
    window = shell.window()
    ready = server.wait("ready")
    check(ready["version"] == CURRENT and ready["shell"] is True, "the demo's start: %r" % ready)
    check(ready["listening"] == 11, "the demo listens for %r events, not 11" % ready["listening"])
    check(ready["image"] == {"width": 32, "height": 32, "bytes": 32 * 32 * 4}, "the image round trip: %r" % ready["image"])
    check(ready["windowFailures"] == [], "window facts failed: %r" % ready["windowFailures"])
    check(ready["pathFailures"] == EXPECTED_PATH_FAILURES, "path facts: %r" % ready["pathFailures"])
    screenshot(env, window, "1-before")

    # The page's own menu bar: installed from its button, its item chosen with the pointer.
    click(env, window, ready["installMenu"])
    server.wait("menu-installed")
    # GTK's menus are windows of the shell's class (they carry no process id).
    shown = lambda: env.display.run("xdotool", "search", "--onlyvisible", "--class", "^com\\.plyxapp\\.desktop$").split()  # noqa: E731
    open_menus = len(shown())
    bar = ready["webview"]["y"]  # the web view starts below the menu bar
    check(bar > 0, "no menu bar above the page")
    click(env, window, {"x": 20, "y": bar // 2})  # "Demo", the first title of the page's menu bar
    wait_for(lambda: len(shown()) > open_menus, "the Demo menu did not open")
    screenshot(env, "root", "2-page-menu")
    click(env, window, {"x": 40, "y": bar + 14})  # its first item, "Say hello"
    clicked = server.wait("menu")
    check(clicked == {"id": "hello"}, "the menu item's channel got %r" % clicked)

    # The page's context menu: a right click on the menus card opens it; its first item answers.
    before = set(shown())
    click(env, window, ready["menusCard"], button="3")
    popup = wait_for(lambda: set(shown()) - before, "the context menu did not open").pop()
    info = env.display.run("xwininfo", "-id", popup)
    left = int(info.split("Absolute upper-left X:")[1].split()[0])
    top = int(info.split("Absolute upper-left Y:")[1].split()[0])
    screenshot(env, "root", "3-context-menu")
    env.display.run("xdotool", "mousemove", str(left + 40), str(top + 14), "click", "1")
    check(server.wait("context-menu") == {"id": "refresh"}, "the context menu's item did not answer")

    click(env, window, ready["check"])
    found = server.wait("update-found")
    check(found["version"] == NEXT and "page API" in (found["notes"] or ""), "the offer: %r" % found)
    screenshot(env, window, "4-offer")

    click(env, window, found["install"])
    progress = server.wait("update-progress")
    check(0 < progress["received"] < progress["total"], "progress: %r" % progress)
    screenshot(env, window, "5-during")
    installed = server.wait("update-installed", timeout=120)
    package = [name for name in os.listdir(os.path.join(os.path.dirname(env.home), "release")) if name.endswith(".tar.gz")]
    size = os.path.getsize(os.path.join(os.path.dirname(env.home), "release", package[0]))
    check(installed == {"version": NEXT, "bytes": size}, "installed: %r (package %d bytes)" % (installed, size))
    screenshot(env, window, "6-installed")

    # The installed folder is the new bundle: its marker, and the new executable.
    check(sorted(os.listdir(bundle)) == ["install-user.sh", "plyx-bundle.json", "plyx-desktop", "share"],
          "the bundle holds %r" % os.listdir(bundle))
    check(marker(bundle) == {"identifier": "com.plyxapp.desktop", "executable": "plyx-desktop", "version": NEXT},
          "the bundle's marker: %r" % marker(bundle))
    with open(executable, "rb") as new, open(env.args.next_shell, "rb") as built:
        check(new.read() == built.read(), "the bundle's executable is not the new release's")
    check(os.access(executable, os.X_OK), "the new executable is not executable")
    check(shell.process.poll() is None, "the shell ended after installing")

    # Restart into the new version, as the page tells the user to.
    shell.process.terminate()
    check(shell.wait_exit() == 0, "the shell did not exit 0")
    seen = server.count()
    again = env.start(binary=executable, extra_env={"TMPDIR": tmp})
    window = again.window()
    ready = server.wait("ready", after=seen)
    check(ready["version"] == NEXT, "the restarted shell says it is %r" % ready["version"])
    click(env, window, ready["check"])
    server.wait("update-none", after=seen)
    screenshot(env, window, "7-restarted")
