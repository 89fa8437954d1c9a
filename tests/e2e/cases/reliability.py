"""Starts that go wrong: the app's host refusing, answering 5xx, presenting a
certificate nobody issued, holding the page request open, a host name that
does not resolve, no network at all, and a web process that keeps crashing. Each must end on the shell's own error page, never an
empty window or the engine's error page, and Retry must bring the app back."""

import os
import signal
import subprocess
import threading
import time

from harness import *  # noqa: F401,F403

ERROR_PAGE_COLOUR = (245, 245, 243)  # the error page's background, #f5f5f3
RETRY_COLOUR = (52, 73, 94)          # the Retry button, #34495e
COMMIT_LIMIT = 25                    # seconds the shell waits for its page to commit


def screenshot(env, window, name):
    env.display.run("xdotool", "mousemove", "0", "0")  # no hover colour on the button
    time.sleep(0.3)
    shot = os.path.join(env.artifacts, name + ".png")
    env.display.run("import", "-window", window, shot)
    check(os.path.exists(shot), "no screenshot was taken")
    return shot


def pixel(env, shot, x, y):
    return env.display.run("convert", shot, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:").strip()


def retry_button(env, window, name):
    """The Retry button's centre in the window, when the screenshot shows the
    error page (its background and a button-sized patch of the button's colour)."""
    shot = screenshot(env, window, name)
    if pixel(env, shot, 20, 300) not in ("srgb(%d,%d,%d)" % ERROR_PAGE_COLOUR, "rgb(%d,%d,%d)" % ERROR_PAGE_COLOUR):
        return None
    box = env.display.run("convert", shot, "-alpha", "off", "-fill", "black", "+opaque",
                          "rgb(%d,%d,%d)" % RETRY_COLOUR, "-format", "%@", "info:").strip()
    match = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)$", box)
    if not match:
        return None
    width, height, left, top = map(int, match.groups())
    if not (60 <= width <= 400 and 25 <= height <= 100):
        return None
    return left + width // 2, top + height // 2


def wait_for_error_page(env, shell, window, name, timeout=60):
    found = wait_for(lambda: retry_button(env, window, name), "the shell's error page did not show", timeout)
    check(shell.process.poll() is None, "the shell ended")
    return found


def click(env, window, where):
    env.display.run("xdotool", "mousemove", "--window", window, str(where[0]), str(where[1]), "click", "1")


def page_requests(env):
    return len(env.fixture.requested("/"))


def serve_again(env, route=None):
    """A new fixture on the same ports, after the case closed the first one."""
    env.fixture = Fixture(env.args.pki, env.port, env.fixture.page, os.path.dirname(env.home))
    env.fixture.route = route


def retry_loads_the_app(env, shell, window, button, name):
    before = len(env.fixture.reports(event="loaded"))
    click(env, window, button)
    wait_for(lambda: len(env.fixture.reports(event="loaded")) > before, "Retry did not load the app")
    check(wait_for(lambda: shows_page(env, window, name), "the app is not shown after Retry", 20),
          "the app is not shown after Retry")


def case_reliability_refused(env):
    """The app's host refuses connections at start: error page; the host comes back; Retry loads the app."""
    page = env.fixture.page
    env.fixture.close()
    shell = env.start()
    window = shell.window()
    button = wait_for_error_page(env, shell, window, "refused")
    serve_again(env)
    check(page_requests(env) == 0, "a page was requested from a closed port")
    retry_loads_the_app(env, shell, window, button, "refused-retried")
    check(env.fixture.page == page, "the fixture changed its page")


def case_reliability_server_error(env):
    """The first load answers 503 with the server's own page: the shell's error page instead; Retry loads the app."""
    failing = {"on": True}

    def route(handler, path):
        if path != "/" or not failing["on"]:
            return False
        body = b"<!doctype html><body style='background:#3366cc'>the server's own 503 page</body>"
        handler.send_response(503)
        handler.send_header("Content-Type", "text/html")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
        return True

    env.fixture.route = route
    shell = env.start()
    window = shell.window()
    button = wait_for_error_page(env, shell, window, "server-error")
    check(page_requests(env) == 1, "the 503 page was requested %d times" % page_requests(env))
    check(not env.fixture.reports(), "the 503 page ran")
    failing["on"] = False
    retry_loads_the_app(env, shell, window, button, "server-error-retried")


def case_reliability_tls(env):
    """The app's host presents a certificate the test CA did not issue: error page, and no page is fetched;
    with the right certificate back, Retry loads the app."""
    scratch = os.path.dirname(env.home)
    key, cert = os.path.join(scratch, "stranger.key"), os.path.join(scratch, "stranger.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    right = [server.tls for server in env.fixture.servers]
    for server in env.fixture.servers:
        server.tls = context_for(cert, key)
    shell = env.start()
    window = shell.window()
    button = wait_for_error_page(env, shell, window, "tls")
    check(page_requests(env) == 0, "a page was fetched over a refused certificate")
    for server, context in zip(env.fixture.servers, right):
        server.tls = context
    retry_loads_the_app(env, shell, window, button, "tls-retried")


def web_processes(shell):
    return engine_processes(shell.process.pid)["web"]


CRASH_WINDOW = 30   # seconds within which the shell reloads after at most three crashes
CRASH_RELOADS = 3
CRASH_ROUNDS = 8    # kills before the case gives up on fitting four into the window


def case_reliability_crash_loop(env):
    """A web process killed again and again: reloads while fewer than three crashes fall within the shell's
    window, then the error page, not a crash loop; Retry recovers.

    The shell places each crash on its own clock, when it learns of it. This side sees only bounds: not before
    the kill, and not after the shell's answer to it (the next page load, or the error page) was seen. Each
    answer is judged against those bounds, so a slow machine changes how many rounds it takes, never the verdict."""
    shell = env.start()
    window = shell.window()
    wait_for(lambda: env.fixture.reports(event="loaded"), "the page did not load")
    killed = []
    crashes = []  # (killed at, answer seen at), on this side's clock
    button = None
    for round in range(CRASH_ROUNDS):
        # Each victim has loaded the page: a web process killed in its first
        # moments, before it told the UI process its id, makes the engine abort
        # the UI process itself ("readPIDFromPeer: Unexpected short read").
        loads = len(env.fixture.reports(event="loaded"))
        victim = wait_for(lambda: [p for p in web_processes(shell) if p not in killed],
                          "no web process to kill in round %d" % round)[0]
        killed_at = time.monotonic()
        os.kill(victim, signal.SIGKILL)
        killed.append(victim)
        checks = {"n": 0}

        def answer():
            if len(env.fixture.reports(event="loaded")) > loads:
                return "reload"
            checks["n"] += 1  # the error page is looked for in screenshots, every second or so
            return checks["n"] % 10 == 0 and retry_button(env, window, "crash-loop")
        seen = wait_for(answer, "the shell neither reloaded nor showed its error page after crash %d" % (round + 1))
        crashes.append((killed_at, time.monotonic()))
        if len(crashes) > CRASH_RELOADS:
            earliest_killed, earliest_seen = crashes[-1 - CRASH_RELOADS]
            certainly_within = crashes[-1][1] - earliest_killed < CRASH_WINDOW
            possibly_within = crashes[-1][0] - earliest_seen < CRASH_WINDOW
        else:
            certainly_within = possibly_within = False
        if seen == "reload":
            check(not certainly_within, "crash %d was reloaded, though the three before it fell within %d s"
                  % (round + 1, CRASH_WINDOW))
            continue
        check(possibly_within, "crash %d showed the error page, though fewer than %d crashes fell within %d s: %r"
              % (round + 1, CRASH_RELOADS + 1, CRASH_WINDOW, crashes))
        button = seen
        break
    check(button, "no four crashes fitted into %d s in %d rounds (each round took too long): %r"
          % (CRASH_WINDOW, CRASH_ROUNDS, crashes))
    requests = page_requests(env)
    time.sleep(3)
    check(page_requests(env) == requests, "the shell went on reloading after the error page")
    check(not [p for p in web_processes(shell) if p not in killed], "a web process started after the error page")
    retry_loads_the_app(env, shell, window, button, "crash-loop-retried")


def case_reliability_stall(env):
    """The page request is held open: after the limit the shell reloads once, then shows the error page."""
    held = threading.Event()
    arrivals = []

    def route(handler, path):
        if path != "/" or held.is_set():
            return False
        arrivals.append(time.monotonic())
        held.wait(180)
        handler.close_connection = True
        return True  # never answered: the shell gave up on it

    env.fixture.route = route
    # The shell counts its limit from when it starts the load, which this side
    # cannot see: it lies between the shell's launch and the first request's
    # arrival (the engine's processes may take seconds to start on a busy
    # machine). The reload is judged against those two bounds.
    launched = time.monotonic()
    shell = env.start()
    window = shell.window()
    wait_for(lambda: arrivals, "the page was never requested")
    wait_for(lambda: len(arrivals) >= 2, "the shell did not reload the stalled start", 2 * COMMIT_LIMIT + 30)
    # The timer has a granularity of one second (GLib's second timeouts).
    check(arrivals[1] - launched >= COMMIT_LIMIT - 1,
          "the shell reloaded %.1f s after its launch, before its limit" % (arrivals[1] - launched))
    check(retry_button(env, window, "stall-reloading") is None, "the error page showed before the reload gave up")
    button = wait_for_error_page(env, shell, window, "stall", 2 * COMMIT_LIMIT + 30)
    check(len(arrivals) == 2, "the page was requested %d times, not twice" % len(arrivals))
    held.set()
    retry_loads_the_app(env, shell, window, button, "stall-retried")


def case_reliability_dns(env):
    """The app's host name does not resolve at start (the network is up, no name server answers): error page,
    and no page is fetched; once the name resolves, Retry loads the app."""
    env.network.connect(True)
    shell = env.start(binary=env.args.named_shell)
    window = shell.window()
    button = wait_for_error_page(env, shell, window, "dns")
    check(page_requests(env) == 0, "a page was fetched though its host name did not resolve")
    env.network.resolve(NAMED_APP_HOST)
    retry_loads_the_app(env, shell, window, button, "dns-retried")


case_reliability_dns.private_network = True


def case_reliability_network_returns(env):
    """Started with no network (no default route) and the host refusing: error page. The host comes up but
    nothing happens until the network returns; then the shell retries by itself, with no click."""
    env.fixture.close()
    shell = env.start()
    window = shell.window()
    wait_for_error_page(env, shell, window, "network-down")
    serve_again(env)
    time.sleep(3)
    check(page_requests(env) == 0, "the shell asked for its page before the network returned")
    env.network.connect(True)
    wait_for(lambda: env.fixture.reports(event="loaded"), "the app did not load when the network returned", 30)
    check(wait_for(lambda: shows_page(env, window, "network-returned"), "the app is not shown", 20),
          "the app is not shown after the network returned")


case_reliability_network_returns.private_network = True
