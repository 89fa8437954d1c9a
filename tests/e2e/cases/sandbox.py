"""The web-content sandbox is never dropped silently. The engine runs its
tools from fixed paths, so a PATH without them changes nothing; where the
tools are really missing (a folder the case names stands in for /usr/bin)
the window says so in an info bar above the page, and a build that requires
the sandbox shows its own error page instead of the site."""

import os
import re
import time

from harness import *  # noqa: F401,F403

ERROR_PAGE_COLOUR = (245, 245, 243)  # the error page's background, #f5f5f3


def namespace(pid, kind):
    try:
        return os.readlink("/proc/%d/ns/%s" % (pid, kind))
    except OSError:
        return None


def web_processes(shell):
    return wait_for(lambda: engine_processes(shell.process.pid)["web"], "no web process started")


def sandboxed(shell, pid):
    """A web process in a mount and network namespace of its own (bubblewrap's), not the shell's."""
    return all(namespace(pid, kind) not in (None, namespace(shell.process.pid, kind)) for kind in ("mnt", "net"))


def stderr_of(shell):
    with open(shell.stderr_path, "rb") as err:
        return err.read().decode(errors="replace")


def screenshot(env, window, name):
    time.sleep(0.5)  # drawn
    shot = os.path.join(env.artifacts, name + ".png")
    env.display.run("import", "-window", window, shot)
    check(os.path.exists(shot), "no screenshot was taken")
    return shot


INFO_BAR_COLOUR = (241, 230, 217)  # the theme's warning info bar


def info_bar(env, shot):
    """The info bar's box (width, height, left, top) in a screenshot: the region of its colour, or None."""
    box = env.display.run("convert", shot, "-alpha", "off", "-fill", "black", "+opaque",
                          "rgb(%d,%d,%d)" % INFO_BAR_COLOUR, "-format", "%@", "info:").strip()
    match = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)$", box)
    if not match:
        return None
    width, height, left, top = map(int, match.groups())
    return (width, height, left, top) if width > 600 and 20 <= height <= 120 else None


def forget_log(shell):
    """The case checked every line the shell wrote; the harness's check that shells write nothing must not count it."""
    shell.kill()
    open(shell.stderr_path, "wb").close()


def empty_tools_folder(env):
    folder = os.path.join(os.path.dirname(env.home), "no-sandbox-tools")
    os.makedirs(folder, exist_ok=True)
    return folder


def path_without_sandbox_tools(env):
    """A PATH of one folder with every program of /usr/bin and /bin but bwrap and xdg-dbus-proxy, as on a
    system whose PATH simply lacks them (the rest of the desktop, dbus-launch among it, still works)."""
    folder = os.path.join(os.path.dirname(env.home), "path-without-sandbox-tools")
    os.makedirs(folder, exist_ok=True)
    for system_folder in ("/usr/bin", "/bin"):
        for name in os.listdir(system_folder):
            link = os.path.join(folder, name)
            if name not in ("bwrap", "xdg-dbus-proxy") and not os.path.lexists(link):
                os.symlink(os.path.join(system_folder, name), link)
    return folder


def case_sandbox_path_without_tools(env):
    """PATH without bwrap or xdg-dbus-proxy: the engine finds them at their own paths, so pages are sandboxed
    and nothing is said."""
    shell = env.start(extra_env={"PATH": path_without_sandbox_tools(env)})
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    for pid in web_processes(shell):
        check(sandboxed(shell, pid), "web process %d runs in the shell's namespaces" % pid)
    check(wait_for(lambda: shows_page(env, window, "sandbox-path-without-tools"), "the page is not shown"), "no page")
    check(info_bar(env, os.path.join(env.artifacts, "sandbox-path-without-tools.png")) is None, "an info bar is shown")
    check("sandbox" not in stderr_of(shell), "standard error: %r" % stderr_of(shell))


def case_sandbox_tools_missing(env):
    """The tools are not where the engine runs them from: the page runs, unsandboxed, and the window's info bar
    names the missing tool, once; closing it gives the page its room back."""
    tools = empty_tools_folder(env)
    shell = env.start(extra_env={"PLYX_E2E_SANDBOX_TOOLS": tools})
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    wait_for(lambda: shows_page(env, window, "sandbox-info-bar"), "the page is not shown below the info bar")
    bar = info_bar(env, os.path.join(env.artifacts, "sandbox-info-bar.png"))
    check(bar is not None and bar[3] < 100, "no info bar at the top: %r" % (bar,))
    expected = ("the web content sandbox cannot run on this machine (%s/bwrap (bubblewrap) is not installed); "
                "pages run without it\n" % tools)
    check(stderr_of(shell) == expected, "standard error: %r" % stderr_of(shell))
    for pid in web_processes(shell):
        check(not sandboxed(shell, pid), "web process %d is sandboxed although the tools are missing" % pid)

    # Its close button, at the bar's right end, hides it; the page gets the room.
    width, height, left, top = bar
    env.display.run("xdotool", "mousemove", "--window", window, str(left + width - 25), str(top + height // 2),
                    "click", "1")
    wait_for(lambda: info_bar(env, screenshot(env, window, "sandbox-info-bar-closed")) is None,
             "the info bar did not close")
    forget_log(shell)


STAND_IN_BUBBLEWRAP = {
    # As where unprivileged user namespaces are restricted.
    "refused": "#!/bin/sh\nexit 1\n",
    # Succeeds only when started as g_spawn_sync would start it: the standard streams on /dev/null and no
    # descriptor of the shell's open (the case hands the shell one without close-on-exec), only its own script.
    "clean": """#!/bin/sh
for fd in /proc/$$/fd/*; do
  [ -e "$fd" ] || continue  # the listing's own descriptor, closed by now
  target=$(readlink "$fd")
  case "${fd##*/}" in
    0|1|2) [ "$target" = /dev/null ] || exit 1 ;;
    *) [ "$target" = "$(readlink -f "$0")" ] || exit 1 ;;
  esac
done
""",
}


def case_sandbox_probe(env):
    """The shell starts bubblewrap once to see that it can make its namespaces. A stand-in that refuses is said
    once, and the pages run unsandboxed; one that checks how it was started says nothing, and the engine's own
    bubblewrap sandboxes the pages. The shell is handed a descriptor it does not know, as a careless launcher
    would leave it one; the check passes it on to no one."""
    for name, expected in (("refused", "the web content sandbox cannot run on this machine (bubblewrap cannot make "
                                       "its namespaces here (unprivileged user namespaces are restricted)); pages "
                                       "run without it\n"),
                           ("clean", "")):
        tools = os.path.join(os.path.dirname(env.home), "sandbox-tools-" + name)
        os.makedirs(tools, exist_ok=True)
        for tool, text in (("bwrap", STAND_IN_BUBBLEWRAP[name]), ("xdg-dbus-proxy", "#!/bin/sh\nexit 0\n")):
            with open(os.path.join(tools, tool), "w") as script:
                script.write(text)
            os.chmod(os.path.join(tools, tool), 0o755)
        with env.fixture.lock:
            env.fixture.requests.clear()
        inherited = os.open(os.path.join(tools, "inherited"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            shell = env.start(extra_env={"PLYX_E2E_SANDBOX_TOOLS": tools}, pass_fds=(inherited,))
        finally:
            os.close(inherited)
        wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load (%s)" % name)
        for pid in web_processes(shell):
            check(sandboxed(shell, pid) == (name == "clean"),
                  "web process %d sandboxed: %s, with the %s stand-in" % (pid, sandboxed(shell, pid), name))
        check(stderr_of(shell) == expected, "standard error with the %s stand-in: %r" % (name, stderr_of(shell)))
        forget_log(shell)


def case_sandbox_required(env):
    """A build that requires the sandbox, where it cannot run: the shell's own error page, and the site is never
    asked for, not even on Retry."""
    tools = empty_tools_folder(env)
    shell = env.start(binary=os.environ["PLYX_E2E_REQUIRED_SANDBOX_SHELL"], extra_env={"PLYX_E2E_SANDBOX_TOOLS": tools})
    window = shell.window()

    def error_page():
        shot = screenshot(env, window, "sandbox-required")
        colour = env.display.run("convert", shot, "-format", "%[pixel:p{20,300}]", "info:").strip()
        return colour in ("srgb(%d,%d,%d)" % ERROR_PAGE_COLOUR, "rgb(%d,%d,%d)" % ERROR_PAGE_COLOUR)

    wait_for(error_page, "the shell's error page did not show")
    # Retry (the focused button) shows the same page again.
    env.display.run("xdotool", "key", "--window", window, "Return")
    time.sleep(2)
    check(error_page(), "Retry left the error page")
    check(not env.fixture.requested("/"), "the site was requested: %r" % env.fixture.requested("/"))
    check(shell.process.poll() is None, "the shell ended")
    expected = ("the web content sandbox cannot run on this machine (%s/bwrap (bubblewrap) is not installed); "
                "pages are not shown without it\n" % tools)
    check(stderr_of(shell) == expected, "standard error: %r" % stderr_of(shell))
    forget_log(shell)
