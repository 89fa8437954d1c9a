"""File drags from a real XDND drag source onto the web view."""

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
    # A link is a URI list without a file: URI: it stays the page's as well.
    drops = len(env.fixture.reports(event="dom-drop"))
    link = DragSource(env, ["--uri", "https://example.test/a-link"])
    drag_along(env, link, [(left + 500, top + 300)], release=True)
    check(link.result() == "dropped", "the page did not take the link")
    wait_for(lambda: len(env.fixture.reports(event="dom-drop")) > drops, "the page's drop listener never ran for a link")
    check(drag_events(env) == events, "the link drag gave shell events: %r" % drag_events(env)[len(events):])


case_file_drag_leave.page = "file_drag"


# ---------------------------------------------------------------- bridge cases (the shell with the echo family)
