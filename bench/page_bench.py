"""What the page-timed benchmarks share: a display and the loopback fixture
server of the end-to-end cases, and programs launched with a fresh profile
each time, whose page reports its figures to the fixture."""

import contextlib
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from run_case import Display, Fixture  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")


def page_text(name):
    with open(os.path.join(PAGES, name)) as page:
        return page.read()


@contextlib.contextmanager
def fixture_and_display(pki, port, text):
    """Yields (fixture, display, workdir) and tears all three down afterwards."""
    with tempfile.TemporaryDirectory(prefix="plyx-bench-") as workdir:
        fixture = Fixture(pki, port, text, workdir)
        try:
            display = Display(False)
            try:
                yield fixture, display, workdir
            finally:
                display.close()
        finally:
            fixture.close()


def start(command, display, home, fixture):
    """Launches a program with `home` as a fresh profile, after clearing the
    fixture's request log so the reports read later are this launch's."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(DISPLAY=display.name, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    with fixture.lock:
        fixture.requests.clear()
    return subprocess.Popen(command, env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_for_results(fixture, program, timeout, on_poll=None):
    """The JSON the page reports as `bench`; a `bench-error` report or the
    timeout raises. `on_poll` runs at every poll, for figures read meanwhile."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if fixture.reports(event="bench-error"):
            raise RuntimeError("%s: the page failed: %r" % (program, fixture.reports(event="bench-error")))
        if on_poll:
            on_poll()
        found = fixture.reports(event="bench")
        if found:
            return json.loads(found[0]["results"])
        time.sleep(0.01)
    raise RuntimeError("%s: the benchmark page did not finish" % program)


def stop(process):
    process.kill()
    process.wait()
