"""The main window comes back as the user left it: size and place are kept
in the configuration folder of the identifier; a damaged file is ignored."""

import json
import os
import signal

from harness import *  # noqa: F401,F403


def geometry(env, window):
    info = env.display.run("xwininfo", "-id", window)
    number = lambda key: int(info.split(key)[1].split()[0])  # noqa: E731
    return (number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"), number("Height:"))


def quit_by_signal(shell):
    os.kill(shell.process.pid, signal.SIGTERM)  # the terminate path, as Quit takes it
    check(shell.wait_exit() == 0, "the shell did not exit 0")
    shell.kill()


def case_window_state_restored(env):
    state_file = os.path.join(env.home, ".config", "com.plyxapp.desktop", "window-state.json")
    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    check(geometry(env, window)[2:] == (1280, 832), "the first run is not the record's size: %r" % (geometry(env, window),))
    env.display.run("xdotool", "windowsize", "--sync", window, "1000", "700")
    env.display.run("xdotool", "windowmove", "--sync", window, "50", "60")
    wait_for(lambda: geometry(env, window) == (50, 60, 1000, 700), "the window did not take its new place")
    quit_by_signal(shell)
    with open(state_file) as kept:
        state = json.load(kept)
    check(state == {"x": 50, "y": 60, "width": 1000, "height": 700, "maximized": False}, "kept: %r" % state)

    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    wait_for(lambda: geometry(env, window) == (50, 60, 1000, 700),
             "the second run is not where the first ended: %r" % (geometry(env, window),), timeout=10)
    quit_by_signal(shell)

    with open(state_file, "r+") as kept:
        kept.truncate(12)
    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    check(geometry(env, window)[2:] == (1280, 832), "a damaged file was not ignored: %r" % (geometry(env, window),))
