"""The shell among the desktop's own components (desktop_session.py): the
settings portal's dark style, web notifications through the desktop's
notification server, spell checking in the user's languages."""

import json
import os
import signal
import time

from harness import *  # noqa: F401,F403
from desktop_session import DesktopSession

DARK_PAGE = (0x1E, 0x1E, 0x1E)  # desktop_theme.html's background when the page is dark


def desktop(env, window_manager=False):
    """A session bus for the case, on its display; closed after the shells."""
    if env.display is None:
        env.display = Display(window_manager)
    session = DesktopSession(env.display, env.home, env.artifacts)
    env.sources.append(session)
    return session


def pixel(env, shot, x, y):
    text = env.display.run("convert", shot, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:").strip()
    return tuple(int(v) for v in text[text.index("(") + 1:-1].split(",")[:3])


def screenshot(env, window, name):
    shot = os.path.join(env.artifacts, name + ".png")
    env.display.run("import", "-window", window, shot)
    check(os.path.exists(shot), "no screenshot was taken")
    return shot


# ---------------------------------------------------------------- dark style


def theme_changes(env):
    return env.fixture.reports(event="theme-changed")


def wait_theme(env, dark, why):
    """The page's media query and the window's `theme` command agree on the style."""
    wanted = dict(event="theme", dark="true" if dark else "false", theme="dark" if dark else "light")
    return wait_for(lambda: env.fixture.reports(**wanted),
                    "%s: the page never saw the %s style; seen %r" % (why, wanted["theme"], env.fixture.reports(event="theme")))


def flip(env, session, scheme, dark):
    """Flips the desktop's style: exactly one shell://theme-changed, and the page and command follow."""
    style = "dark" if dark else "light"
    before = len(theme_changes(env))
    media = len(env.fixture.reports(event="theme", why="media"))
    session.set_color_scheme(scheme)
    wait_for(lambda: len(theme_changes(env)) > before, "no shell://theme-changed after color-scheme %s" % scheme)
    wait_for(lambda: len(env.fixture.reports(event="theme", why="media")) > media,
             "the page's media query did not change after color-scheme %s" % scheme)
    time.sleep(1.5)  # a second event would have come by now
    changes = theme_changes(env)[before:]
    check(len(changes) == 1, "color-scheme %s sent %d theme-changed events: %r" % (scheme, len(changes), changes))
    check(changes[0]["payload"] == style, "theme-changed said %r" % changes[0])
    seen = env.fixture.reports(event="theme", why="media")[media:]
    check(len(seen) == 1 and seen[0]["dark"] == str(dark).lower() and seen[0]["theme"] == style,
          "after color-scheme %s the page saw %r" % (scheme, seen))


def case_desktop_dark_style(env):
    """The desktop is dark through the settings portal alone: the page's
    prefers-color-scheme, the window's theme and the engine's controls are dark
    from the start; each flip of the desktop's style sends one theme-changed
    and the page follows; a change that keeps the style sends none."""
    session = desktop(env)
    session.start_portal("prefer-dark")
    shell = env.start(extra_env=session.environment())
    window = shell.window()
    wait_theme(env, True, "at start")
    check(not theme_changes(env), "theme-changed before any change: %r" % theme_changes(env))
    # The page is drawn a moment after it reports.
    drawn = []
    try:
        wait_for(lambda: drawn.append(pixel(env, screenshot(env, window, "dark-window"), 900, 600)) or
                 drawn[-1] == DARK_PAGE, "", timeout=30)
    except Failure:
        raise Failure("the dark page is not drawn dark: %r" % (drawn[-1:],))

    flip(env, session, "prefer-light", False)
    screenshot(env, window, "light-window")
    before = len(theme_changes(env))
    session.set_color_scheme("default")  # no preference: still light
    wait_for(lambda: session.portal_color_scheme() == 0, "the portal did not take color-scheme default")
    time.sleep(1.5)
    check(len(theme_changes(env)) == before, "a change that kept the style sent %r" % theme_changes(env)[before:])
    flip(env, session, "prefer-dark", True)
    screenshot(env, window, "dark-again-window")
    check(shell.process.poll() is None, "the shell died")


case_desktop_dark_style.page = "desktop_theme"


def case_desktop_dark_style_older_signals(env):
    """Without a session bus, the older signal still makes the window dark (the
    GTK setting from the user's settings.ini); with a portal that prefers light,
    the user's own GTK setting is kept."""
    folder = os.path.join(env.home, ".config", "gtk-3.0")
    os.makedirs(folder)
    with open(os.path.join(folder, "settings.ini"), "w") as out:
        out.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
    shell = env.start()  # the harness's shells have no session bus
    shell.window()
    wait_theme(env, True, "no bus")
    shell.kill()
    env.fixture.requests.clear()
    session = desktop(env)
    session.start_portal("prefer-light")
    shell = env.start(extra_env=session.environment())
    shell.window()
    wait_theme(env, True, "portal prefers light, the user's GTK setting dark")
    time.sleep(1.5)
    check(not theme_changes(env), "theme-changed with no change: %r" % theme_changes(env))


case_desktop_dark_style_older_signals.page = "desktop_theme"


def case_desktop_dark_style_stalled_portal(env):
    """A portal that never answers does not hold the start up: the page loads
    light while the read is still unanswered, and a change the portal sends
    later is followed all the same."""
    session = desktop(env)
    portal = session.start_stalled_portal()
    shell = env.start(extra_env=session.environment())
    shell.window()
    wait_theme(env, False, "while the portal does not answer")
    check(portal.asked, "the shell never asked the portal")
    portal.send_color_scheme(1)
    wait_for(lambda: theme_changes(env), "no shell://theme-changed after the portal's change")
    wait_theme(env, True, "after the portal's change")
    time.sleep(1.5)
    check([c["payload"] for c in theme_changes(env)] == ["dark"], "theme-changed events: %r" % theme_changes(env))


case_desktop_dark_style_stalled_portal.page = "desktop_theme"


# ---------------------------------------------------------------- notifications


def notification_shell(env, session):
    shell = env.start(window_manager=True, extra_env=session.environment())
    window = shell.window()
    ready = wait_for(lambda: env.fixture.reports(event="ready"), "the page did not load")[-1]
    focus(env, window)
    return shell, window, ready


def focus(env, window):
    env.display.run("xdotool", "windowactivate", "--sync", window)
    env.display.run("xdotool", "windowfocus", "--sync", window)
    time.sleep(0.3)


def press(env, key):
    env.display.run("xdotool", "key", "--clearmodifiers", key)


def questions(shell, main):
    return [w for w in shell.visible_windows() if w != main]


def answer_question(env, shell, main, key, name):
    """The native question is on screen (shot for the record); the user answers it from the keyboard."""
    asked = wait_for(lambda: questions(shell, main), "no question was asked")
    time.sleep(0.5)
    env.display.run("import", "-window", "root", os.path.join(env.artifacts, name + ".png"))
    focus(env, asked[0])
    press(env, key)
    env.display.run("xdotool", "keyup", "alt")  # xdotool leaves the mnemonic's Alt down otherwise
    wait_for(lambda: not questions(shell, main), "the question stayed open")


def answer_file(env):
    path = os.path.join(env.home, ".config", "com.plyxapp.desktop", "notifications.json")
    if not os.path.exists(path):
        return None
    with open(path) as data:
        return json.load(data)


def app_origin(env):
    return "https://127.0.0.1:%d" % env.port


def case_desktop_notifications(env):
    """The app's page asks once and the answer is kept; its notifications reach
    the desktop's server with the app's name, icon and desktop entry; a click
    brings the minimised window back and fires the page's click; quitting
    closes the notification still shown."""
    session = desktop(env, window_manager=True)
    server = session.start_notification_server()
    shell, window, ready = notification_shell(env, session)
    check(ready["permission"] == "default", "a fresh profile already had an answer: %r" % ready)
    press(env, "a")
    answer_question(env, shell, window, "alt+y", "notification-question")
    asked = wait_for(lambda: env.fixture.reports(event="asked"), "requestPermission did not settle")[0]
    check(asked["answer"] == "granted" and asked["permission"] == "granted", "after yes: %r" % asked)
    check(answer_file(env) == {"origin": app_origin(env), "allowed": True}, "the answer kept: %r" % answer_file(env))

    notified = wait_for(lambda: len(server.snapshot()[0]) >= 2 and server.snapshot()[0],
                        "the page's notifications did not reach the desktop's server: %r" % (server.snapshot(),))
    with open(os.path.join(env.artifacts, "notify.json"), "w") as out:
        json.dump(notified, out, indent=1, default=str)
    first, second = notified[:2]
    check((first["summary"], first["body"]) == ("Build first", "All 12 tests passed"), "notified: %r" % first)
    check(first["app_name"] == "Plyx", "the app's name: %r" % first["app_name"])
    check(first["hints"].get("desktop-entry") == "com.plyxapp.desktop", "desktop entry: %r" % first["hints"])
    # The server finds the app's icon through its desktop entry (its Icon key).
    entry = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging", "linux",
                         "com.plyxapp.desktop.desktop")
    with open(entry) as text:
        check("Icon=com.plyxapp.desktop\n" in text.read(), "the desktop entry names no icon")
    check("default" in first["actions"], "no default action to click: %r" % first["actions"])

    # Clicked while the window is minimised: the window comes back, the page hears the click.
    env.display.run("xdotool", "windowminimize", "--sync", window)
    wait_for(lambda: window not in shell.visible_windows(), "the window did not minimise")
    server.click(first["id"])
    wait_for(lambda: env.fixture.reports(event="clicked", tag="first"), "the page's click handler did not run")
    wait_for(lambda: window in shell.visible_windows(), "a click on the notification did not bring the window back")
    active = env.display.run("xdotool", "getactivewindow").strip()
    check(active == window, "the active window is %r, not the shell's %r" % (active, window))

    # A notification still shown is closed when the app quits.
    os.kill(shell.process.pid, signal.SIGTERM)
    check(shell.wait_exit() == 0, "the shell did not exit 0 on SIGTERM")
    wait_for(lambda: second["id"] in server.snapshot()[1],
             "quitting left notification %d open (closed: %r)" % (second["id"], server.snapshot()[1]), timeout=10)

    # The answer is known at the next start: no question, the page knows it before asking.
    env.fixture.requests.clear()
    shell, window, ready = notification_shell(env, session)
    check(ready["permission"] == "granted", "after a restart: %r" % ready)
    press(env, "a")
    asked = wait_for(lambda: env.fixture.reports(event="asked"), "requestPermission did not settle")[0]
    check(asked["answer"] == "granted", "asked again after a restart: %r" % asked)
    check(not questions(shell, window), "the question was asked again")


case_desktop_notifications.page = "desktop_notifications"


def case_desktop_notifications_denied(env):
    """Another origin is denied without a question and nothing is kept for it;
    the app's "no" is kept across a restart; nothing reaches the server."""
    session = desktop(env, window_manager=True)
    server = session.start_notification_server()
    shell, window, ready = notification_shell(env, session)
    press(env, "o")
    other = "https://127.0.0.1:%d" % (env.port + 1)
    wait_for(lambda: env.fixture.reports(event="ready", origin=other), "the other origin's page did not load")
    focus(env, window)
    press(env, "a")
    asked = wait_for(lambda: env.fixture.reports(event="asked"), "requestPermission did not settle")[0]
    check(asked["origin"] == other and asked["answer"] == "denied", "the other origin: %r" % asked)
    check(not questions(shell, window), "the other origin was asked about")
    wait_for(lambda: env.fixture.reports(event="notification-error", tag="second"), "the denied notifications did not fail")
    check(answer_file(env) is None, "an answer was kept for another origin: %r" % answer_file(env))
    shell.kill()

    env.fixture.requests.clear()
    shell, window, ready = notification_shell(env, session)
    press(env, "a")
    answer_question(env, shell, window, "alt+n", "notification-question")
    asked = wait_for(lambda: env.fixture.reports(event="asked"), "requestPermission did not settle")[0]
    check(asked["answer"] == "denied", "after no: %r" % asked)
    wait_for(lambda: env.fixture.reports(event="notification-error", tag="second"), "the denied notifications did not fail")
    check(answer_file(env) == {"origin": app_origin(env), "allowed": False}, "the answer kept: %r" % answer_file(env))
    shell.kill()

    env.fixture.requests.clear()
    shell, window, ready = notification_shell(env, session)
    # The engine shows a remembered "no" as "default" until the page asks; asking then answers at once.
    check(ready["permission"] in ("default", "denied"), "after a restart: %r" % ready)
    press(env, "a")
    asked = wait_for(lambda: env.fixture.reports(event="asked"), "requestPermission did not settle")[0]
    check(asked["answer"] == "denied" and not questions(shell, window), "asked again after no: %r" % asked)
    check(server.snapshot()[0] == [], "notifications reached the server: %r" % server.snapshot()[0])


case_desktop_notifications_denied.page = "desktop_notifications"


# ---------------------------------------------------------------- spell checking

MISSPELLED = "Ths sentense has misspeled wrds "
CORRECT = "This sentence has correct words "


def red_pixels(env, shot, box, top):
    """Pixels of the spelling marker's red inside a field's box (content coordinates, `top` the page's offset)."""
    x, y, width, height = (int(v) for v in box.split(","))
    crop = "%dx%d+%d+%d" % (width - 4, height - 4, x + 2, y + top + 2)
    text = env.display.run("convert", shot, "-crop", crop, "+repage", "-fx", "(r>0.6 && g<0.35 && b<0.35) ? 1 : 0",
                           "-format", "%[fx:mean*w*h]", "info:").strip()
    return int(round(float(text)))


def case_desktop_spell_checking(env):
    """Misspelled words the user types are marked in a text area, a text input
    and an editable block when the locale's language has a dictionary; words
    spelled right are not; a locale whose language has no dictionary marks
    nothing (no other language is put in its place)."""
    results = {}
    # The language comes from LANGUAGE, the user's list of languages: the
    # machine need not have the locale itself (GTK would warn without it).
    for lang, text in (("en_US", MISSPELLED), ("en_US", CORRECT), ("de_DE", MISSPELLED)):
        env.fixture.requests.clear()
        shell = env.start(extra_env={"LANGUAGE": lang, "LANG": "C.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""})
        window = shell.window()
        ready = wait_for(lambda: env.fixture.reports(event="ready"), "the page did not load")[0]
        focus(env, window)
        for field in ("area", "line", "rich"):
            env.display.run("xdotool", "type", "--delay", "30", text)
            wait_for(lambda: [r for r in env.fixture.reports(event="input", id=field)
                              if r.get("value", "").replace("\xa0", " ").strip() == text.strip()],
                     "typing did not reach %s" % field)
            press(env, "Tab")
        time.sleep(1.5)  # the marks come a moment after the words
        name = "spelling-%s-%s" % (lang, "misspelled" if text == MISSPELLED else "correct")
        shot = screenshot(env, window, name)
        info = env.display.run("xwininfo", "-id", window)
        top = int(info.split("Height:")[1].split()[0]) - int(ready["innerHeight"])
        results[name] = {field: red_pixels(env, shot, ready[field], top) for field in ("area", "line", "rich")}
        shell.kill()
    with open(os.path.join(env.artifacts, "red-pixels.json"), "w") as out:
        json.dump(results, out, indent=1)
    check(all(count > 20 for count in results["spelling-en_US-misspelled"].values()),
          "misspellings not marked in every field: %r" % results)
    check(not any(results["spelling-en_US-correct"].values()), "right words were marked: %r" % results)
    check(not any(results["spelling-de_DE-misspelled"].values()),
          "a language without a dictionary marked words: %r" % results)


case_desktop_spell_checking.page = "desktop_spelling"
