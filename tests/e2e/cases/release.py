"""Shipping cases: a release made by plyx-release (bundle, sign, manifest,
verify) installed by the shell's own start-up task; one running shell per
user; the application's identity in the window system and the About dialog.

The release tool and a newer build of the test shell come from the CTest
entry's environment (PLYX_E2E_RELEASE_TOOL, PLYX_E2E_NEWER_SHELL)."""

import json
import os
import subprocess
import tarfile
import time

from harness import Failure, check, wait_for

IDENTIFIER = "com.plyxapp.desktop"
NEWER = "0.2.0"

def tool(*args):
    result = subprocess.run([os.environ["PLYX_E2E_RELEASE_TOOL"], *args], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    check(result.returncode == 0, "plyx-release %s: %s" % (args[0], result.stderr.strip()))
    return result.stdout

def bundle_version(folder):
    try:
        with open(os.path.join(folder, "plyx-bundle.json")) as marker:
            return json.load(marker)["version"]
    except (OSError, ValueError, KeyError):
        return None

def serve_folder(env, folder, prefix):
    """The fixture answers <prefix><file> from the release folder, as a static web server would."""
    def route(handler, path):
        if not path.startswith(prefix):
            return False
        name = os.path.basename(path)
        target = os.path.join(folder, name)
        if not os.path.isfile(target):
            handler.send_response(404)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return True
        with open(target, "rb") as f:
            body = f.read()
        handler.send_response(200)
        handler.send_header("Content-Type", "application/json" if name.endswith(".json") else "application/gzip")
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        handler.wfile.write(body)
        return True
    env.fixture.route = route

def requests_for(env, path_start):
    with env.fixture.lock:
        return [(path, headers) for (_, path, _, headers) in env.fixture.requests if path.startswith(path_start)]

def logged_lines(shell):
    with open(shell.stderr_path, "rb") as err:
        return err.read().decode(errors="replace").splitlines()

def forget_log(shell):
    """The case asked this shell for its update log and checked every line of
    it; the harness's check that shells write nothing must not count it."""
    shell.kill()
    open(shell.stderr_path, "wb").close()

def install_test_shell(env):
    """Installs the test shell as a user would: the tool's tar.gz of it,
    unpacked. Returns the bundle folder and its version."""
    scratch = os.path.dirname(env.home)
    current = os.path.join(scratch, "current")
    tool("bundle", "--executable", env.args.shell, "--out", current, "--allow-extra-ca")
    running = bundle_version(os.path.join(current, "Plyx"))
    installed_root = os.path.join(scratch, "installed")
    with tarfile.open(os.path.join(current, "plyx-desktop_%s_linux-x86_64.tar.gz" % running)) as archive:
        archive.extractall(installed_root)
    return os.path.join(installed_root, "Plyx"), running

def case_release_update(env):
    """A release made with the tool, as the README tells a maker to, served
    from a plain folder: the installed shell (itself unpacked from the tool's
    bundle) finds it, installs it, and the next start runs the new version,
    which asks once and downloads nothing."""
    scratch = os.path.dirname(env.home)
    keys = env.args.update_keys
    check(keys, "the release case needs --update-keys")
    installed, running = install_test_shell(env)
    executable = os.path.join(installed, "plyx-desktop")

    # The release: the newer build bundled, signed with the release key (a
    # minisign key file), listed in latest.json, and checked.
    release = os.path.join(scratch, "release")
    tool("bundle", "--executable", os.environ["PLYX_E2E_NEWER_SHELL"], "--out", release, "--allow-extra-ca")
    package = "plyx-desktop_%s_linux-x86_64.tar.gz" % NEWER
    tool("sign", "-s", os.path.join(keys, "release.key"), os.path.join(release, package))
    tool("manifest", "--dir", release, "--base-url", "https://127.0.0.1:%d/desktop/" % env.port, "--version", NEWER,
         "--notes", "The release tool's own.", "--package", "app=" + package)
    tool("verify", "--dir", release, "--pubkey", os.path.join(keys, "release.pub"), "--running", running,
         "--allow-extra-ca")
    serve_folder(env, release, "/desktop/")

    tmp = os.path.join(scratch, "tmp")
    os.makedirs(tmp)
    first = env.start(binary=executable, extra_env={"TMPDIR": tmp, "PLYX_LOG": "update"})
    wait_for(lambda: bundle_version(installed) == NEWER, "the shell did not install the tool's release", timeout=90)
    manifest_asks = requests_for(env, "/desktop/latest.json")
    check(len(manifest_asks) == 1 and manifest_asks[0][1].get("User-Agent") == "plyx-desktop/%s" % running,
          "the first start's manifest requests: %r" % manifest_asks)
    check([p for p, _ in requests_for(env, "/desktop/plyx-")] == ["/desktop/" + package],
          "packages fetched: %r" % requests_for(env, "/desktop/plyx-"))
    wait_for(lambda: any(l.startswith("plyx update: installed %s" % NEWER) for l in logged_lines(first)),
             "the update log did not report the installation: %r" % logged_lines(first))
    check(logged_lines(first) == ["plyx update: installed %s in %s; it runs from the next start" % (NEWER, installed)],
          "the first start's standard error: %r" % logged_lines(first))
    forget_log(first)
    with open(executable, "rb") as now, open(os.environ["PLYX_E2E_NEWER_SHELL"], "rb") as newer:
        check(now.read() == newer.read(), "the installed executable is not the release's")

    # The next start is the new version: it asks with its own version and finds nothing newer.
    second = env.start(binary=executable, extra_env={"TMPDIR": tmp, "PLYX_LOG": "update"})
    expected = "plyx update: no update: the endpoint offers no release newer than %s" % NEWER
    wait_for(lambda: expected in logged_lines(second), "the new version's update log: %r" % logged_lines(second))
    check(logged_lines(second) == [expected], "the second start's standard error: %r" % logged_lines(second))
    manifest_asks = requests_for(env, "/desktop/latest.json")
    check(len(manifest_asks) == 2 and manifest_asks[1][1].get("User-Agent") == "plyx-desktop/%s" % NEWER,
          "the second start's manifest request: %r" % manifest_asks[1:])
    check(len(requests_for(env, "/desktop/plyx-")) == 1, "the new version downloaded its own release again")
    second.window()
    forget_log(second)

def active_window(env):
    return env.display.run("xdotool", "getactivewindow").strip()


def shown_windows(env):
    """The mapped windows named Plyx (a minimized window is unmapped)."""
    return env.display.run("xdotool", "search", "--onlyvisible", "--name", "^Plyx$").split()

def case_single_instance(env):
    """A second launch brings the running window forward and ends with 0; it
    opens no window, starts no update task and writes nothing."""
    # Run from an installed bundle, so the first shell's update task runs.
    installed, _ = install_test_shell(env)
    executable = os.path.join(installed, "plyx-desktop")
    first = env.start(binary=executable, window_manager=True)
    window = first.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the first shell's page did not load")
    wait_for(lambda: env.fixture.requested("/desktop/latest.json"), "the first shell's update task did not ask")
    check(shown_windows(env) == [window], "the window %s is not the one shown: %r" % (window, shown_windows(env)))
    # Away from the window: minimized, so it is neither shown nor active.
    env.display.run("xdotool", "windowminimize", "--sync", window)
    wait_for(lambda: window not in shown_windows(env), "the window did not minimize")
    check(active_window(env) != window, "the minimized window is still active")

    second = env.start(binary=executable)
    # A hang guard, not a speed limit: the hand-over happens before any window exists.
    status = second.wait_exit(timeout=20)
    check(status == 0, "the second launch exited with %d" % status)
    wait_for(lambda: shown_windows(env) == [window] and active_window(env) == window,
             "the first window did not come forward (active: %r)" % active_window(env), timeout=20)
    check(first.process.poll() is None, "the first shell ended")
    check(len(env.fixture.requested("/desktop/latest.json")) == 1,
          "update requests: %d" % len(env.fixture.requested("/desktop/latest.json")))
    check(len(env.fixture.reports(event="loaded")) == 1, "the page was loaded twice")
    with open(second.stderr_path, "rb") as err:
        check(err.read() == b"", "the second launch wrote to standard error")

    # Once the first has ended, a launch runs the shell again.
    first.kill()
    third = env.start(binary=executable)
    third.window()
    wait_for(lambda: len(env.fixture.reports(event="loaded")) == 2, "the next launch did not load the page")


def case_window_identity(env):
    """WM_CLASS names the application id in both parts, matching the desktop
    entry's StartupWMClass; the About dialog shows the application's icon."""
    shell = env.start()
    window = shell.window()
    props = env.display.run("xprop", "-id", window, "WM_CLASS")
    check(props.strip() == 'WM_CLASS(STRING) = "%s", "%s"' % (IDENTIFIER, IDENTIFIER), "WM_CLASS: %r" % props)
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")

    # The application menu (first in the menu bar), its first item: About.
    info = env.display.run("xwininfo", "-id", window)
    left = int(info.split("Absolute upper-left X:")[1].split()[0])
    top = int(info.split("Absolute upper-left Y:")[1].split()[0])
    env.display.run("xdotool", "mousemove", str(left + 20), str(top + 10), "click", "1")
    time.sleep(0.7)  # the submenu opens below its title
    env.display.run("xdotool", "key", "Down", "Return")
    found = wait_for(lambda: env.display.run("xdotool", "search", "--onlyvisible", "--name", "^About Plyx$").split(),
                     "no About dialog appeared")
    time.sleep(1.0)  # drawn
    shot = os.path.join(env.artifacts, "about.png")
    env.display.run("import", "-window", found[0], shot)
    check(os.path.exists(shot), "no screenshot of the About dialog")
    # The icon's blue tile: thousands of strongly blue pixels, which the dialog has nowhere else.
    blue = env.display.run("convert", shot, "-fx", "(b>0.55 && r<0.45 && g<0.6) ? 1 : 0",
                           "-format", "%[fx:round(mean*w*h)]", "info:").strip()
    check(blue.isdigit() and int(blue) > 3000, "the About dialog shows no icon (%s blue pixels)" % blue)
