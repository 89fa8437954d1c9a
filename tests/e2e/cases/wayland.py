"""The shell on Wayland, beside the X cases: weston with its headless back end
(no display hardware, the pixman renderer), the shell with GDK_BACKEND=wayland
and no X display. The page loads and shows, the window's app id is the desktop
entry's name, and a second launch with an activation token hands over to the
running shell."""

import glob
import os
import subprocess
import time

from harness import *  # noqa: F401,F403

IDENTIFIER = "com.plyxapp.desktop"
DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging", "linux",
                             IDENTIFIER + ".desktop")
SOCKET = "plyx-wayland"
WAYLAND_ENVIRONMENT = {"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": SOCKET}
# This bare compositor has no seat and no session bus beside it: the engine's
# web processes (which log on their own) complain once each about the missing
# keyboard and settings portal. No other line may appear.
KNOWN_COMPLAINTS = re.compile(
    r"^$|^\(WebKitWebProcess:\d+\): Gdk-(CRITICAL \*\*: [0-9:.]+: gdk_seat_get_keyboard: assertion "
    r"'GDK_IS_SEAT \(seat\)' failed|WARNING \*\*: [0-9:.]+: Settings portal not found: .*)$")


class Weston:
    """A headless weston in the shell's runtime folder. `name` stands in for
    an X display's: the shell gets an empty DISPLAY."""

    def __init__(self, home, artifacts):
        self.name = ""
        self.artifacts = artifacts
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env["XDG_RUNTIME_DIR"] = os.path.join(home, "runtime")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.log = open(os.path.join(artifacts, "weston.log"), "wb")
        # --debug: the scene graph and screenshots; --idle-time=0: no blanking,
        # after which a sleeping output takes no screenshots.
        self.process = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=" + SOCKET,
                                         "--debug", "--idle-time=0", "--width=1600", "--height=1000"],
                                        env=self.env, stdout=self.log, stderr=self.log)
        self.env["WAYLAND_DISPLAY"] = SOCKET
        wait_for(lambda: os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"], SOCKET + ".lock"))
                 and self.scene_graph(), "weston did not start", 30)

    def run(self, *command, cwd=None):
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=60, cwd=cwd)
        return result.stdout

    def scene_graph(self):
        return self.run("weston-debug", "scene-graph")

    def screenshot(self, name):
        folder = os.path.join(self.artifacts, "shots")
        os.makedirs(folder, exist_ok=True)
        for old in glob.glob(os.path.join(folder, "*.png")):
            os.remove(old)
        self.run("weston-screenshooter", cwd=folder)
        shots = glob.glob(os.path.join(folder, "*.png"))
        check(shots, "weston took no screenshot")
        target = os.path.join(self.artifacts, name + ".png")
        os.replace(shots[0], target)
        return target

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def wayland_shell(env, extra_env=None):
    weston = Weston(env.home, env.artifacts)
    env.sources.append(weston)
    shell = Shell(env.args.shell, weston, env.home, env.artifacts, "shell%d" % len(env.shells),
                  dict(WAYLAND_ENVIRONMENT, **(extra_env or {})))
    env.shells.append(shell)
    return weston, shell


def toplevels(weston):
    """The (title, app id) of every top-level window weston shows."""
    return re.findall(r"top-level window '([^']*)' of (\S+?),", weston.scene_graph())


def accept_known_complaints(shell):
    """Every line the shell's processes wrote must be one of the bare
    compositor's known complaints; then the harness's own check has nothing
    left to read."""
    with open(shell.stderr_path, "rb") as err:
        lines = err.read().decode(errors="replace").splitlines()
    strangers = [line for line in lines if not KNOWN_COMPLAINTS.match(line)]
    check(not strangers, "the shell wrote to standard error: %r" % strangers[:10])
    shell.kill()
    open(shell.stderr_path, "wb").close()


PAGE_BACKGROUND = "#3366cc"  # pages/app.html


def case_wayland(env):
    weston, shell = wayland_shell(env)
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load on Wayland")
    windows = wait_for(lambda: toplevels(weston), "no top-level window on Wayland")
    check(windows == [("Plyx", IDENTIFIER)], "weston shows %r" % windows)
    with open(DESKTOP_ENTRY) as entry:
        check("StartupWMClass=%s\n" % IDENTIFIER in entry.read(), "the desktop entry names another window class")

    # What the compositor shows (kept as an artifact): the window at its size,
    # menu bar and content. This bare compositor (pixman, no GPU buffers)
    # mostly leaves the engine's content unpainted, so the page is judged by its
    # load; now and then the engine does paint it (3 of 28 launches once), and
    # then the page's blue is the window's too.
    def drawn():
        shot = weston.screenshot("wayland")
        light = subprocess.run(["convert", shot, "-fuzz", "8%", "-fill", "white", "-opaque", PAGE_BACKGROUND,
                                "-colorspace", "gray", "-threshold", "90%", "-format", "%[fx:mean]", "info:"],
                               capture_output=True, text=True).stdout.strip()
        # The 1600x1000 screen around a 1280x832 window: more than 40 % of it is the window's light face (or page).
        return float(light or 0) > 0.4
    wait_for(drawn, "weston's screenshot does not show the window", 30)

    # A second launch with an activation token hands over and ends; the first carries on.
    second = Shell(env.args.shell, weston, env.home, env.artifacts, "shell%d" % len(env.shells),
                   dict(WAYLAND_ENVIRONMENT, XDG_ACTIVATION_TOKEN="plyx-e2e-token"))
    env.shells.append(second)
    check(second.wait_exit(timeout=20) == 0, "the second launch did not end with 0")
    time.sleep(1)
    check(shell.process.poll() is None, "the first shell ended")
    check(toplevels(weston) == [("Plyx", IDENTIFIER)], "weston shows %r" % toplevels(weston))
    check(len(env.fixture.reports(event="loaded")) == 1, "the page was loaded again")
    accept_known_complaints(shell)
