#!/usr/bin/env python3
"""The shell's start-up cost against a bare WebKitGTK program, in one run.

Both programs show the same fixture page from the same loopback HTTPS server
under the same Xvfb. Measured per launch: the time from starting the process
to the page's first report reaching the server, and the UI process's resident
memory one second after that. Runs alternate between the two programs; the
medians are printed with the shell's ratio to the baseline."""

import argparse
import os
import statistics
import time

import page_bench


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def launch(command, display, home, fixture):
    start = time.monotonic()
    process = page_bench.start(command, display, home, fixture)
    try:
        while not fixture.reports(event="loaded"):
            if time.monotonic() - start > 30:
                raise RuntimeError("%s did not load the page" % command[0])
            time.sleep(0.002)
        loaded = time.monotonic() - start
        time.sleep(1.0)
        return loaded, resident_kib(process.pid)
    finally:
        page_bench.stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    url = "https://127.0.0.1:%d/" % args.port
    with open(os.path.join(args.pages, "app.html")) as page:
        text = page.read()
    commands = {"baseline": [os.path.abspath(args.baseline), url, os.path.abspath(os.path.join(args.pki, "ca.pem"))],
                "shell": [os.path.abspath(args.shell)]}
    results = {name: [] for name in commands}
    with page_bench.fixture_and_display(args.pki, args.port, text) as (fixture, display, work):
        for run in range(args.runs + 1):
            for name, command in commands.items():
                home = os.path.join(work, "%s-%d" % (name, run))  # a fresh profile each launch
                os.makedirs(home)
                measured = launch(command, display, home, fixture)
                if run > 0:  # the first round only warms the disk cache
                    results[name].append(measured)
    median = {name: (statistics.median(t for t, _ in runs), statistics.median(m for _, m in runs))
              for name, runs in results.items()}
    (base_time, base_rss), (shell_time, shell_rss) = median["baseline"], median["shell"]
    print("launch to page loaded: baseline %.0f ms, shell %.0f ms, ratio %.2f (aim <= 1.10)"
          % (base_time * 1000, shell_time * 1000, shell_time / base_time))
    print("UI process RSS 1 s after load: baseline %.1f MiB, shell %.1f MiB, ratio %.2f (aim <= 1.15)"
          % (base_rss / 1024, shell_rss / 1024, shell_rss / base_rss))


if __name__ == "__main__":
    main()
