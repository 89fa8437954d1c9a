#!/usr/bin/env python3
"""Page events and a path command, measured by the page in the real shell under
Xvfb, each against the bridge's bare round trip of the same run.

The page (bench/pages/page_events.html) times, as medians of 5 rounds of 400:
a bare call (plugin:app|version), an emit to one listener until its callback
runs, a plugin:path|join round trip, and emits per second to 1 and to 100
listeners. Printed as figures and as ratios to the bare round trip."""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from run_case import Display, Fixture  # noqa: E402


def run_once(args, display, workdir, fixture):
    home = tempfile.mkdtemp(dir=workdir)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(DISPLAY=display.name, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    with fixture.lock:
        fixture.requests.clear()
    process = subprocess.Popen([args.shell], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 180
        while time.monotonic() < deadline:
            if fixture.reports(event="bench-error"):
                raise RuntimeError("the page failed: %r" % fixture.reports(event="bench-error"))
            found = fixture.reports(event="bench")
            if found:
                return json.loads(found[0]["results"])
            time.sleep(0.1)
        raise RuntimeError("the benchmark page did not finish")
    finally:
        process.kill()
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    args.shell = os.path.abspath(args.shell)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "page_events.html")) as page:
        text = page.read()
    with tempfile.TemporaryDirectory(prefix="plyx-bench-") as workdir:
        fixture = Fixture(args.pki, args.port, text, workdir)
        display = Display(False)
        try:
            runs = [run_once(args, display, workdir, fixture) for _ in range(args.runs)]
        finally:
            display.close()
            fixture.close()
    for i, r in enumerate(runs):
        print("run %d: bare %.3f ms (again %.3f ms), emit→callback %.3f ms (%.2fx), path join %.3f ms (%.2fx), "
              "emits/s to 1 listener %.0f (%.2fx of bare calls/s), to 100 listeners %.0f (%.2fx)" % (
                  i + 1, r["bareMs"], r["bareAgainMs"], r["emitOneMs"], r["emitOneMs"] / r["bareMs"], r["joinMs"],
                  r["joinMs"] / r["bareMs"], r["emitsPerSecondOne"], r["emitsPerSecondOne"] / r["barePerSecond"],
                  r["emitsPerSecondHundred"], r["emitsPerSecondHundred"] / r["barePerSecond"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
