#!/usr/bin/env python3
"""The shell's start-up cost against a bare WebKitGTK program, in one run.

Both programs show the same fixture page from the same loopback HTTPS server
under the same Xvfb. The baseline runs the engine as the shell does
(web-process sandbox, a persistent website data manager), and once more
without the sandbox, so the sandbox's own start-up cost shows. Measured per
launch: the time from starting the process to the page's first report
reaching the server, the CPU time (user + system, all threads) the UI process
and the web process had used by then, and the UI process's resident memory
one second after that. Runs alternate between the programs; medians are
printed with the lowest and highest run and the ratios of the medians."""

import argparse
import os
import statistics
import time

import page_bench
from bridge_roundtrip import cpu_seconds, web_process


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
        cpu = {"ui": cpu_seconds(process.pid), "web": cpu_seconds(web_process(process.pid))}
        time.sleep(1.0)
        return {"loaded": loaded * 1000, "ui": cpu["ui"] * 1000, "web": cpu["web"] * 1000,
                "rss": resident_kib(process.pid) / 1024}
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
    parser.add_argument("--against", help="the same shell built from another revision, launched in turn too")
    args = parser.parse_args()
    url = "https://127.0.0.1:%d/" % args.port
    with open(os.path.join(args.pages, "app.html")) as page:
        text = page.read()
    bare = [os.path.abspath(args.baseline), url, os.path.abspath(os.path.join(args.pki, "ca.pem"))]
    commands = {"baseline": bare, "unsandboxed": bare + ["--no-sandbox"], "shell": [os.path.abspath(args.shell)]}
    if args.against:
        commands["other"] = [os.path.abspath(args.against)]
    results = {name: [] for name in commands}
    with page_bench.fixture_and_display(args.pki, args.port, text) as (fixture, display, work):
        for run in range(args.runs + 1):
            for name, command in commands.items():
                home = os.path.join(work, "%s-%d" % (name, run))  # a fresh profile each launch
                os.makedirs(home)
                measured = launch(command, display, home, fixture)
                if run > 0:  # the first round only warms the disk cache
                    results[name].append(measured)
    def spread(name, field):
        values = [r[field] for r in results[name]]
        return statistics.median(values), min(values), max(values)

    def line(label, unit, field, ours, base):
        a, b = spread(ours, field), spread(base, field)
        print("  %-34s %-11s %8.1f %s (%.1f-%.1f)  %-11s %8.1f %s (%.1f-%.1f)  ratio %.2f"
              % (label, ours, a[0], unit, a[1], a[2], base, b[0], unit, b[1], b[2], a[0] / max(b[0], 1e-9)))

    print("%d launches of each program, alternating; median (lowest-highest)" % args.runs)
    pairs = [("shell", "baseline"), ("baseline", "unsandboxed")]
    if args.against:
        pairs += [("other", "baseline"), ("shell", "other")]
        print("other: %s" % args.against)
    for ours, base in pairs:
        print("%s against %s:" % (ours, base))
        line("launch to page loaded", "ms", "loaded", ours, base)
        line("UI process CPU until loaded", "ms", "ui", ours, base)
        line("web process CPU until loaded", "ms", "web", ours, base)
        line("UI process RSS 1 s after load", "MiB", "rss", ours, base)

if __name__ == "__main__":
    main()
