#!/usr/bin/env python3
"""Page events and a path command, measured by the page in the real shell under
Xvfb, each against the bridge's bare round trip of the same run.

The page (bench/pages/page_events.html) times, as medians of 5 rounds of 400:
a bare call (plugin:app|version), an emit to one listener until its callback
runs, a plugin:path|join round trip, and emits per second to 1 and to 100
listeners. Printed as figures and as ratios to the bare round trip."""

import argparse
import os
import sys
import tempfile

import page_bench


def run_once(args, display, workdir, fixture):
    home = tempfile.mkdtemp(dir=workdir)
    process = page_bench.start([args.shell], display, home, fixture)
    try:
        return page_bench.wait_for_results(fixture, args.shell, 180)
    finally:
        page_bench.stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    args.shell = os.path.abspath(args.shell)
    with page_bench.fixture_and_display(args.pki, args.port, page_bench.page_text("page_events.html")) as (
            fixture, display, workdir):
        runs = [run_once(args, display, workdir, fixture) for _ in range(args.runs)]
    for i, r in enumerate(runs):
        print("run %d: bare %.3f ms (again %.3f ms), emit→callback %.3f ms (%.2fx), path join %.3f ms (%.2fx), "
              "emits/s to 1 listener %.0f (%.2fx of bare calls/s), to 100 listeners %.0f (%.2fx)" % (
                  i + 1, r["bareMs"], r["bareAgainMs"], r["emitOneMs"], r["emitOneMs"] / r["bareMs"], r["joinMs"],
                  r["joinMs"] / r["bareMs"], r["emitsPerSecondOne"], r["emitsPerSecondOne"] / r["barePerSecond"],
                  r["emitsPerSecondHundred"], r["emitsPerSecondHundred"] / r["barePerSecond"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
