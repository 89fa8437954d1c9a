#!/usr/bin/env python3
"""Many launches of the shell, each with a fresh profile, counting the starts
that never ask for their page: a user would see an empty window.

Per launch: the time from starting the process to the update check's request,
to the page's request ("/"), to the page's first report (it ran), and to a
second request of "/" (the shell reloaded a start that showed nothing). A
launch ends once the page reported, or after --limit seconds. For a launch
that did not ask for its page, the screenshot, the shell's standard error and
the fixture's connection figures are kept in --keep.

Run by hand, on a machine made busy (--busy starts two `yes` processes):
    bench/launch_loop.py --shell build/dev/tests/e2e/plyx-desktop-e2e \\
        --pki build/dev/tests/e2e/pki --port <e2e port> --runs 200 --busy"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Display, Fixture, Shell  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "pages")


class CountingTls:
    """Wraps a server's TLS context to count connections and failed handshakes."""

    def __init__(self, context):
        self.context = context
        self.lock = threading.Lock()
        self.connections = 0
        self.refused = 0

    def wrap_socket(self, *args, **kwargs):
        with self.lock:
            self.connections += 1
        try:
            return self.context.wrap_socket(*args, **kwargs)
        except Exception:
            with self.lock:
                self.refused += 1
            raise

    def take(self):
        with self.lock:
            figures = (self.connections, self.refused)
            self.connections = self.refused = 0
        return figures


def first_time(fixture, path, start, nth=1, event=None):
    with fixture.lock:
        times = [t for (t, p, q) in fixture.times if p == path and (event is None or q.get("event") == event)]
    return times[nth - 1] - start if len(times) >= nth else None


def launch(args, display, fixture, counters, work, index):
    home = os.path.join(work, "home-%d" % index)
    os.makedirs(home)
    with fixture.lock:
        fixture.requests.clear()
        fixture.times = []
    for counter in counters:
        counter.take()
    start = time.monotonic()
    shell = Shell(args.shell, display, home, work, "shell-%d" % index)
    outcome = {}
    try:
        deadline = start + args.limit
        while time.monotonic() < deadline:
            if fixture.reports(event="loaded"):
                break
            if shell.process.poll() is not None:
                outcome["exited"] = shell.process.returncode
                break
            time.sleep(0.02)
        outcome["check"] = first_time(fixture, "/desktop/latest.json", start)
        outcome["page"] = first_time(fixture, "/", start)
        outcome["loaded"] = first_time(fixture, "/report", start, event="loaded")
        outcome["reload"] = first_time(fixture, "/", start, 2)
        outcome["connections"] = [counter.take() for counter in counters]
        if outcome["page"] is None:
            keep = os.path.join(args.keep, "launch-%d" % index)
            os.makedirs(keep, exist_ok=True)
            display.run("import", "-window", "root", os.path.join(keep, "screen.png"))
            with fixture.lock:
                seen = ["%.2f %s" % (t - start, p) for (t, p, _) in fixture.times]
            with open(os.path.join(keep, "figures.txt"), "w") as out:
                out.write("requests: %r\nconnections (made, refused) per port: %r\nexited: %r\n"
                          % (seen, outcome["connections"], outcome.get("exited")))
    finally:
        shell.kill()
        time.sleep(0.3)  # requests still in flight from the ended shell land before the next launch
        if outcome.get("page") is None:
            shutil.copy(shell.stderr_path, os.path.join(args.keep, "launch-%d" % index, "stderr"))
        shutil.rmtree(home, ignore_errors=True)
    return outcome


def spread(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return "none"
    p95 = values[min(len(values) - 1, int(len(values) * 0.95))]
    return "median %.2f s, p95 %.2f s, max %.2f s (n=%d)" % (statistics.median(values), p95, values[-1], len(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--limit", type=float, default=60.0, help="seconds a launch may take to report its page")
    parser.add_argument("--busy", action="store_true", help="keep both cores busy with two `yes` processes")
    parser.add_argument("--keep", default="launch-loop-artifacts", help="where failed launches leave their traces")
    args = parser.parse_args()
    args.keep = os.path.abspath(args.keep)
    args.shell = os.path.abspath(args.shell)
    with open(os.path.join(PAGES, "app.html")) as page:
        text = page.read()
    burners = [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL) for _ in range(2 if args.busy else 0)]
    outcomes = []
    try:
        with tempfile.TemporaryDirectory(prefix="plyx-launch-loop-") as work:
            fixture = Fixture(args.pki, args.port, text, work)
            fixture.times = []
            logged = fixture.requests

            class Timed(list):
                """The fixture's request log, stamping each request with its arrival."""
                def append(self, item):
                    fixture.times.append((time.monotonic(), item[1], item[2]))
                    super().append(item)

                def clear(self):
                    super().clear()

            fixture.requests = Timed(logged)
            counters = []
            for server in fixture.servers:
                server.tls = CountingTls(server.tls)
                counters.append(server.tls)
            display = Display(False)
            try:
                for index in range(args.runs):
                    outcome = launch(args, display, fixture, counters, work, index)
                    outcomes.append(outcome)
                    blank = outcome["page"] is None
                    print("%3d check %s page %s loaded %s reload %s%s" % (
                        index, *("%.2f" % outcome[k] if outcome[k] is not None else "-"
                                 for k in ("check", "page", "loaded", "reload")),
                        "  NO PAGE REQUESTED %r" % outcome["connections"] if blank else ""), flush=True)
            finally:
                display.close()
                fixture.close()
    finally:
        for burner in burners:
            burner.kill()
            burner.wait()
    blank = [i for i, o in enumerate(outcomes) if o["page"] is None]
    unloaded = [i for i, o in enumerate(outcomes) if o["loaded"] is None]
    reloaded = [i for i, o in enumerate(outcomes) if o["reload"] is not None]
    print("launches: %d; never requested the page: %d %r; page never reported: %d %r; reloaded by the shell: %d %r"
          % (len(outcomes), len(blank), blank, len(unloaded), unloaded, len(reloaded), reloaded))
    print("launch to update check: %s" % spread(o["check"] for o in outcomes))
    print("launch to page request: %s" % spread(o["page"] for o in outcomes))
    print("launch to page report:  %s" % spread(o["loaded"] for o in outcomes))
    return 1 if blank or unloaded else 0


if __name__ == "__main__":
    sys.exit(main())
