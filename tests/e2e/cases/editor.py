"""A real code editor from npm (Monaco, tests/e2e/editor) as the app page. It
picks its key bindings from the user agent, so with the agent naming this
platform Ctrl+F opens its search and Ctrl+Z is its own undo; a build sending
the macOS agent (PLYX_MACOS_USER_AGENT, from PLYX_E2E_MACOS_AGENT_SHELL) gets
neither."""

import mimetypes
import os
import time

from harness import *  # noqa: F401,F403

EDITOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "editor", "node_modules", "monaco-editor", "min")
START = "const answer = 42;"
TYPED = "xyz"


def serve_editor(env):
    check(os.path.isfile(os.path.join(EDITOR, "vs", "loader.js")),
          "the editor is not installed: run `npm ci` in tests/e2e/editor (scripts/test.sh does)")
    root = os.path.realpath(EDITOR)

    def route(handler, path):
        if not path.startswith("/monaco/"):
            return False
        target = os.path.realpath(os.path.join(root, path[len("/monaco/"):]))
        if not target.startswith(root + os.sep) or not os.path.isfile(target):
            handler.send_response(404)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return True
        with open(target, "rb") as f:
            body = f.read()
        handler.send_response(200)
        handler.send_header("Content-Type", mimetypes.guess_type(target)[0] or "application/octet-stream")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
        return True

    env.fixture.route = route


def editor_shell(env, binary=None):
    serve_editor(env)
    shell = env.start(binary=binary)
    window = shell.window()
    ready = wait_for(lambda: env.fixture.reports(event="ready") or env.fixture.reports(event="failed"),
                     "the editor did not start")[0]
    check(ready.get("event") == "ready", "the editor failed to load: %r" % ready)
    env.display.run("xdotool", "windowfocus", "--sync", window)
    time.sleep(0.3)
    return shell, window, ready


def press(env, key):
    env.display.run("xdotool", "key", "--clearmodifiers", key)


def changes(env):
    return env.fixture.reports(event="change")


def type_into_editor(env):
    env.display.run("xdotool", "type", "--delay", "60", TYPED)
    wait_for(lambda: any(c.get("value") == START + TYPED for c in changes(env)),
             "typing did not reach the editor: %r" % [c.get("value") for c in changes(env)])


def find_revealed(env):
    return any(r.get("revealed") == "true" for r in env.fixture.reports(event="find"))


def case_editor_keys(env):
    """The agent names this platform: Ctrl+Z is the editor's own undo, Ctrl+F opens its search."""
    shell, window, ready = editor_shell(env)
    check(ready.get("agent") == USER_AGENT, "the page's user agent: %r" % ready.get("agent"))
    type_into_editor(env)
    press(env, "ctrl+z")
    undone = wait_for(lambda: [c for c in changes(env) if c.get("undoing") == "true"],
                      "Ctrl+Z was not the editor's undo: %r" % changes(env))
    check(undone[-1].get("value") == START, "the editor's undo left %r" % undone[-1].get("value"))
    press(env, "ctrl+f")
    wait_for(lambda: find_revealed(env), "Ctrl+F did not open the editor's search")
    check(shell.process.poll() is None, "the shell ended")
    shot = os.path.join(env.artifacts, "editor-find.png")
    env.display.run("import", "-window", window, shot)


def case_editor_keys_macos_agent(env):
    """The macOS agent: the editor binds Find and Undo to Command, so Ctrl+F opens no search and Ctrl+Z is
    not the editor's undo (the engine's own undo of its input field acts instead, outside the editor's history)."""
    shell, window, ready = editor_shell(env, os.environ["PLYX_E2E_MACOS_AGENT_SHELL"])
    check(ready.get("agent") == MACOS_USER_AGENT, "the page's user agent: %r" % ready.get("agent"))
    type_into_editor(env)
    seen = len(changes(env))
    press(env, "ctrl+z")
    press(env, "ctrl+f")
    time.sleep(3)  # what the keys would have done has long arrived by now
    check(not [c for c in changes(env) if c.get("undoing") == "true"], "Ctrl+Z was the editor's undo")
    check(not find_revealed(env), "Ctrl+F opened the editor's search")
    # The editor still has the keyboard: what the keys did not do was not for want of focus.
    env.display.run("xdotool", "type", "--delay", "60", "q")
    wait_for(lambda: len(changes(env)) > seen and changes(env)[-1].get("value", "").endswith("q"),
             "the editor no longer takes typing: %r" % changes(env)[seen:])


case_editor_keys.page = case_editor_keys_macos_agent.page = "editor"
