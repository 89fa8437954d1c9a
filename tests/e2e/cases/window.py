"""The main window: geometry, user agent, persistence, navigation, close and quit, menus, events."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

from harness import *  # noqa: F401,F403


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
