"""Every granted key of the event, window, webview, app, path and resources families."""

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
