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
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from run_case import Display, Fixture  # noqa: E402


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def launch(command, display, home, fixture):
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(DISPLAY=display.name, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    with fixture.lock:
        fixture.requests.clear()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not fixture.reports(event="loaded"):
            if time.monotonic() - start > 30:
                raise RuntimeError("%s did not load the page" % command[0])
            time.sleep(0.002)
        loaded = time.monotonic() - start
        time.sleep(1.0)
        return loaded, resident_kib(process.pid)
    finally:
        process.kill()
        process.wait()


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
    with tempfile.TemporaryDirectory(prefix="plyx-bench-") as work:
        with open(os.path.join(args.pages, "app.html")) as page:
            fixture = Fixture(args.pki, args.port, page.read(), work)
        display = Display(False)
        commands = {"baseline": [args.baseline, url, os.path.abspath(os.path.join(args.pki, "ca.pem"))],
                    "shell": [args.shell]}
        results = {name: [] for name in commands}
        try:
            for run in range(args.runs + 1):
                for name, command in commands.items():
                    home = os.path.join(work, "%s-%d" % (name, run))  # a fresh profile each launch
                    os.makedirs(home)
                    measured = launch(command, display, home, fixture)
                    if run > 0:  # the first round only warms the disk cache
                        results[name].append(measured)
        finally:
            display.close()
            fixture.close()
    median = {name: (statistics.median(t for t, _ in runs), statistics.median(m for _, m in runs))
              for name, runs in results.items()}
    (base_time, base_rss), (shell_time, shell_rss) = median["baseline"], median["shell"]
    print("launch to page loaded: baseline %.0f ms, shell %.0f ms, ratio %.2f (aim <= 1.10)"
          % (base_time * 1000, shell_time * 1000, shell_time / base_time))
    print("UI process RSS 1 s after load: baseline %.1f MiB, shell %.1f MiB, ratio %.2f (aim <= 1.15)"
          % (base_rss / 1024, shell_rss / 1024, shell_rss / base_rss))


if __name__ == "__main__":
    main()
