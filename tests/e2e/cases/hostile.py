"""Hostile pages: what the app's page, another origin and their frames send
never crashes, stalls or reads the shell, and the app's next call works."""

import json
import os
import threading
import time

from harness import *  # noqa: F401,F403


def report_of(env, event):
    return wait_for(lambda: env.fixture.reports(event=event), "the page reported no %s" % event)[0]


def stderr_lines(shell):
    with open(shell.stderr_path, "rb") as err:
        return err.read().decode("utf-8", "replace").splitlines()


def check_no_print_dialog(env, shell):
    shell.window()  # the main window is there to be seen
    dialogs = env.display.run("xdotool", "search", "--onlyvisible", "--name", "Print").split()
    check(not dialogs, "a print dialog opened: %r" % dialogs)


def case_hostile_app(env):
    """The app's own page rewires built-ins before its first call, sends Blob
    and File bodies to ipc: by hand, bad headers, deep JSON, menus that share
    entries, and prints; the shell lives, the key stays unseen, calls settle."""
    shell = env.start()
    got = report_of(env, "hostile-app")
    check("error" not in got, "the page failed: %r" % got)
    check(shell.process.poll() is None, "the shell died (%r)" % shell.process.poll())
    expected = {
        "first": 'ok:{"a":1}',
        # Unread: no key, so the body was never looked at.
        "typedBlob": "500:missing Shell-Invoke-Key header",
        "fileForm": "500:missing Shell-Invoke-Key header",
        # A wrong key is dropped with no answer from the command.
        "forgedKeyBlob": "500:the call was not answered",
        "blob": "[object ArrayBuffer] 1.2.3",
        "dressed": "[object ArrayBuffer] 4.5.6",
        "pairs": 'ok:"p"',
        "deepEnough": str(len('ok:' + '[' * 500 + ']' * 500)),
        "sharedMenu": "rejected:menu error: a menu cannot show more than 4096 items",
        "deepMenu": "32 rejected:menu error: submenus cannot be nested more than 32 levels deep",
        "printRefused": "rejected:Command plugin:webview|print not allowed by ACL",
        "message": 'ok:{"via":"message"}',
        "messageBytes": "[object ArrayBuffer] 2048",
        "messageHeader": 'ok:"q"',
        "last": 'ok:{"last":true}',
        "leaks": "",
    }
    for name, value in expected.items():
        check(got.get(name) == value, "%s: %r, expected %r" % (name, got.get(name), value))
    check(got["badHeader"].startswith("rejected:TypeError:"), "bad header: %r" % got["badHeader"])
    check("nested deeper than 512" in got["deep"] and got["deep"].startswith("rejected:"),
          "deep JSON: %r" % got["deep"])
    check(int(got["seen"]) > 0, "the page's hooks saw nothing at all: the case tests nothing")
    # Neither the bridge's window.print nor a frame's print opened a dialog.
    time.sleep(1)
    check_no_print_dialog(env, shell)
    check(shell.process.poll() is None, "the shell died")
    shell.kill()
    lines = stderr_lines(shell)
    check(len(lines) == 1 and '"' + "K" * 64 + '" (cut)' in lines[0] and "K" * 65 not in lines[0],
          "standard error: %r" % lines)
    # The one expected line is accounted for; any other output still fails the case.
    open(shell.stderr_path, "wb").close()


class HeldNavigation:
    """Holds the first request for the app's page "/?back" until released, so
    a navigation to it stays in flight."""

    def __init__(self):
        self.arrived = threading.Event()
        self.released = threading.Event()

    def hold(self, handler, path):
        if path == "/" and handler.path.endswith("?back") and not self.arrived.is_set():
            self.arrived.set()
            # Bounded, so a case that failed first cannot hold the server's thread for ever.
            self.released.wait(120)


def serve_pages(env, names, held=None):
    """Answers /<name> with pages/<name>.html on both origins."""
    pages = {}
    for name in names:
        with open(os.path.join(env.args.pages, name + ".html")) as page:
            pages["/" + name] = page.read().encode()

    def route(handler, path):
        if held:
            held.hold(handler, path)
        if path not in pages:
            return False
        handler._send(200, "text/html", pages[path])
        return True

    env.fixture.route = route


def case_hostile_origins(env):
    """A frame of another origin inside the app's page, then another site
    reached by a link: each sends Blob and File bodies to ipc:, prints, the
    frame asks for the camera inside the app's page, and the site tries the
    bridge and guesses channel data ids, then starts a navigation to the app's
    address and asks for the camera while it is in flight; the shell lives,
    nothing is granted but to the app's page, and back on it the next call
    works."""
    held = HeldNavigation()
    serve_pages(env, ["hostile_frame", "hostile_second"], held)
    shell = env.start()
    frame = report_of(env, "hostile-frame")
    with open(os.path.join(env.artifacts, "frame-report.json"), "w") as out:
        json.dump(frame, out)
    check(frame["typedBlob"] == "500:missing Shell-Invoke-Key header", "the frame's Blob: %r" % frame)
    check(frame["fileForm"] == "500:missing Shell-Invoke-Key header", "the frame's File: %r" % frame)
    check(frame["bridge"] == "undefined,undefined,undefined", "the frame reached the bridge: %r" % frame)
    check(frame["camera"] != "granted", "the frame got the camera: %r" % frame)
    after = report_of(env, "hostile-app-after-frame")
    check(after["waited"] == "done" and after["echo"] == '{"afterFrame":true}', "the app after the frame: %r" % after)
    second = report_of(env, "hostile-second")
    check(second["typedBlob"] == "500:missing Shell-Invoke-Key header", "the site's Blob: %r" % second)
    check(second["echo"] == "rejected:Command plugin:echo|echo not allowed by ACL", "the site's call: %r" % second)
    check(second["deep"] == "rejected:Command plugin:echo|echo not allowed by ACL", "the site's deep call: %r" % second)
    check(second["channel"] == "", "the site found channel data: %r" % second["channel"])
    # The site has started a navigation to the app's address, held in flight
    # by the fixture. The web process says a load started before it sends
    # for the page, and the camera request the click makes follows on the same
    # channel: it is surely judged while the app's address is loading.
    main = shell.window()
    try:
        wait_for(held.arrived.is_set, "the navigation to the app's page never started")
        env.display.run("xdotool", "mousemove", "--window", main, "400", "400", "click", "1")
        camera = report_of(env, "hostile-second-camera")
        with open(os.path.join(env.artifacts, "camera-report.json"), "w") as out:
            json.dump(camera, out)
        asked = [w for w in shell.visible_windows() if w != main]
        env.display.run("import", "-window", "root", os.path.join(env.artifacts, "camera-in-flight.png"))
        # Turned away by the engine (as a TypeError) before the shell is asked:
        # the page asking is not of the address being loaded. Were the shell
        # asked, it would ask the user, not grant: it judges by the page committed.
        check(camera["camera"].startswith("refused:") and not asked,
              "the site's camera during the navigation: %r, windows besides the main one: %r" % (camera, asked))
    finally:
        held.released.set()
    back = report_of(env, "hostile-back")
    check(back["camera"] == "granted", "the app's own page was refused the camera: %r" % back)
    left = [w for w in shell.visible_windows() if w != main]
    check(not left, "windows besides the main one after the app's page committed: %r" % left)
    check(back["echo"] == '{"back":true}', "the app's page back: %r" % back)
    time.sleep(1)
    check_no_print_dialog(env, shell)
    check(shell.process.poll() is None, "the shell died")


def case_hostile_camera(env):
    """Another site asks for the camera and, with its question still open,
    goes to the app's address: the question is answered no when the app's page
    commits, none is left open, and the app's own page gets the camera."""
    go = threading.Event()

    def route(handler, path):
        if path == "/go":
            handler._send(200, "text/plain", "yes" if go.is_set() else "no")
        elif path == "/hostile_camera":
            handler._send(200, "text/html", env.fixture.page)
        else:
            return False
        return True

    env.fixture.route = route
    shell = env.start()
    main = shell.window()
    asked = wait_for(lambda: [w for w in shell.visible_windows() if w != main], "the site's camera asked no question")
    env.display.run("import", "-window", "root", os.path.join(env.artifacts, "question.png"))
    go.set()
    back = report_of(env, "camera-back")
    check(back["camera"] == "granted", "the app's own page after the site: %r" % back)
    left = [w for w in shell.visible_windows() if w != main]
    check(not left, "the site's question %r is still open after the app's page committed: %r" % (asked, left))
