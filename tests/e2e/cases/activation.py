"""A second launch hands the running shell its startup id (DESKTOP_STARTUP_ID,
what a launcher gives an X11 program it starts), and the shell presents its
window with it: the window comes forward over another application the user
worked in since, and carries the launch's id and the launch's time, which is
what a window manager that prevents focus stealing (mutter, kwin) weighs
against the user's last action elsewhere. (openbox, here, lets the window
forward either way, so the id is seen on the window itself.)"""

import subprocess
import time

from harness import *  # noqa: F401,F403


def active_window(env):
    return env.display.run("xdotool", "getactivewindow").strip()


def property_of(env, window, name):
    """The value of a window property as xprop prints it, or None when unset."""
    line = env.display.run("xprop", "-id", window, name).strip()
    return line.split("=", 1)[1].strip() if "=" in line else None


def user_time(env, window):
    """The window's _NET_WM_USER_TIME, kept by the toolkit on a window of its own."""
    holder = property_of(env, window, "_NET_WM_USER_TIME_WINDOW")
    holder = holder.split()[-1] if holder else window
    value = property_of(env, holder, "_NET_WM_USER_TIME")
    return int(value) if value is not None else None


class OtherApplication:
    """Another X client the user clicks into and works in (xmessage), beside
    the shell's window so that neither covers the other."""

    def __init__(self, env):
        self.process = subprocess.Popen(["xmessage", "-geometry", "300x200+0+300", "-title", "Other application",
                                         "the user works here"], env=dict(os.environ, DISPLAY=env.display.name),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_for(lambda: env.display.run("xdotool", "search", "--onlyvisible", "--name",
                                                       "^Other application$").split(),
                               "the other application's window did not appear")[0]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def click_into(env, window):
    env.display.run("xdotool", "mousemove", "--window", window, "60", "60", "click", "1")


def started_shell(env):
    first = env.start(window_manager=True)
    window = first.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    other = OtherApplication(env)
    env.sources.append(other)
    # The X server's clock, read through the shell window's user time: the
    # toolkit records the time of the user's click in it.
    click_into(env, window)
    clicked = time.monotonic()
    wait_for(lambda: user_time(env, window), "the shell's window has no user time")
    offset = user_time(env, window) - int(clicked * 1000)
    # Then the user works in the other application.
    click_into(env, other.window)
    wait_for(lambda: active_window(env) == other.window, "the other application did not take the focus")
    return first, window, lambda: (int(time.monotonic() * 1000) + offset) & 0xFFFFFFFF


def second_launch(env, extra_env):
    second = env.start(extra_env=extra_env)
    check(second.wait_exit(timeout=20) == 0, "the second launch did not end with 0")


def case_activation_startup_id(env):
    first, window, server_time = started_shell(env)
    time.sleep(1)  # the launch comes well after the user's last click
    launched = server_time()
    startup_id = "plyx-launcher-%d-0-e2e_TIME%d" % (os.getpid(), launched)
    second_launch(env, {"DESKTOP_STARTUP_ID": startup_id})
    wait_for(lambda: active_window(env) == window,
             "the window did not come forward (active: %r)" % active_window(env), 20)
    check(property_of(env, window, "_NET_STARTUP_ID") == '"%s"' % startup_id,
          "the window's startup id: %r" % property_of(env, window, "_NET_STARTUP_ID"))
    check(user_time(env, window) == launched, "the window's user time %r, not the launch's %d"
          % (user_time(env, window), launched))
    check(first.process.poll() is None, "the first shell ended")
