"""Keys go to the page first: a key the page handles (preventDefault) never
reaches the menu's accelerators; a key it leaves alone does."""

import time

from harness import *  # noqa: F401,F403


def focused_shell(env, window_manager=False):
    shell = env.start(window_manager=window_manager)
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="ready"), "the page did not load")
    env.display.run("xdotool", "windowfocus", "--sync", window)
    time.sleep(0.3)
    return shell, window


def press(env, *keys):
    # Through the X server's test extension, to the window that has the focus,
    # as a keyboard would send them.
    for key in keys:
        env.display.run("xdotool", "key", "--clearmodifiers", key)


def type_text(env, text):
    env.display.run("xdotool", "type", "--delay", "40", text)


def values(env):
    return [q.get("value") for q in env.fixture.reports(event="input")]


def ctrl_keys(env):
    return [q.get("key") + ("+shift" if q.get("shift") == "true" else "") for q in env.fixture.reports(event="keydown")]


def case_keys_own_undo(env):
    """The page's own Ctrl+Z runs and the engine's undo does not; Ctrl+A and
    Ctrl+C reach the page as keydown; a Ctrl+Q the page takes does not quit."""
    shell, window = focused_shell(env)
    type_text(env, "hello")
    wait_for(lambda: "hello" in values(env), "typing did not reach the field: %r" % values(env))
    press(env, "ctrl+a", "ctrl+c", "ctrl+z")
    own = wait_for(lambda: env.fixture.reports(event="own-shortcut", key="z"), "the page's Ctrl+Z did not run")
    check(own[0].get("value") == "hello", "the page's handler saw %r" % own[0])
    wait_for(lambda: {"a", "c", "z"} <= set(ctrl_keys(env)), "Ctrl keys the page saw: %r" % ctrl_keys(env))
    press(env, "ctrl+q")
    wait_for(lambda: env.fixture.reports(event="own-shortcut", key="q"), "the page's Ctrl+Q did not run")
    time.sleep(1.0)
    check(values(env)[-1] == "hello", "the engine undid the text as well: %r" % values(env))
    check(shell.process.poll() is None, "a Ctrl+Q the page handled quit the shell")


def case_keys_engine_undo(env):
    """A field without key handlers: Ctrl+Z (seen by the page first) undoes one
    step, exactly once; Ctrl+A selects the field's text."""
    shell, window = focused_shell(env)
    type_text(env, "one")
    wait_for(lambda: "one" in values(env), "typing did not reach the field: %r" % values(env))
    # Moving the caret ends the first typing step, so "two" is a second one.
    press(env, "Left", "Right")
    type_text(env, "two")
    wait_for(lambda: "onetwo" in values(env), "typing did not reach the field: %r" % values(env))
    press(env, "ctrl+z")
    wait_for(lambda: "z" in ctrl_keys(env), "the page did not see Ctrl+Z first: %r" % ctrl_keys(env))
    wait_for(lambda: values(env)[-1] == "one", "Ctrl+Z did not undo the last step: %r" % values(env))
    time.sleep(1.0)
    check(values(env)[-1] == "one", "undo ran more than once: %r" % values(env))
    press(env, "ctrl+a")
    wait_for(lambda: env.fixture.reports(event="selection", start="0", end="3"),
             "Ctrl+A did not select the field's text: %r" % env.fixture.reports(event="selection")[-3:])
    check(shell.process.poll() is None, "the shell ended")


def case_keys_quit(env):
    """A page that watches Ctrl+Q but leaves it alone: the shell quits."""
    shell, window = focused_shell(env)
    press(env, "ctrl+q")
    check(shell.wait_exit() == 0, "Ctrl+Q did not exit 0")


case_keys_quit.page = "keys_engine_undo"
