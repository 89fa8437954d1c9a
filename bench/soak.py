#!/usr/bin/env python3
"""A soak of the real shell: N minutes (default 30) of mixed page traffic
(bench/pages/soak.html: small calls on both carriers, 1 MiB binary echoes,
an event to 100 listeners, channel streams, menus and images made and closed,
a page reload every minute) while the UI, web and network processes are
sampled: resident memory, open file descriptors, threads.

Writes <out>.csv and, when matplotlib is installed (Debian: python3-matplotlib),
<out>.png; prints each figure after warm-up and its trend (least-squares slope
per 10 minutes). Uses the bridge e2e shell, which has the test-only echo family:
    bench/soak.py --shell build/dev/tests/e2e/plyx-desktop-bridge-e2e \\
        --pki build/dev/tests/e2e/pki --port <e2e port> --minutes 30 --out soak"""

import argparse
import csv
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Display, Fixture, Shell, engine_processes  # noqa: E402

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "soak.html")
FIGURES = ("rss_kib", "fds", "threads")
PROCESSES = ("ui", "web", "network")


def status_of(pid):
    figures = {"rss_kib": 0, "threads": 0, "fds": 0}
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    figures["rss_kib"] = int(line.split()[1])
                elif line.startswith("Threads:"):
                    figures["threads"] = int(line.split()[1])
        figures["fds"] = len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        pass
    return figures


def sample(shell_pid):
    row = {}
    helpers = engine_processes(shell_pid)
    groups = {"ui": [shell_pid], "web": helpers["web"], "network": helpers["network"]}
    for kind, pids in groups.items():
        totals = {name: 0 for name in FIGURES}
        for pid in pids:
            for name, value in status_of(pid).items():
                totals[name] += value
        for name in FIGURES:
            row["%s_%s" % (kind, name)] = totals[name]
        row["%s_count" % kind] = len(pids)
    return row


def slope_per_10min(times, values):
    n = len(times)
    if n < 2:
        return 0.0
    mean_t, mean_v = sum(times) / n, sum(values) / n
    spread = sum((t - mean_t) ** 2 for t in times)
    return 0.0 if spread == 0 else 600 * sum((t - mean_t) * (v - mean_v) for t, v in zip(times, values)) / spread


def summarise(rows, warm_up):
    after = [r for r in rows if r["seconds"] >= warm_up]
    if len(after) < 2:
        print("too short a run to tell a trend")
        return
    times = [r["seconds"] for r in after]
    print("after %d s of warm-up (%d samples): first -> last, min..max, slope per 10 min" % (warm_up, len(after)))
    for kind in PROCESSES:
        for name in FIGURES:
            key = "%s_%s" % (kind, name)
            values = [r[key] for r in after]
            unit = " MiB" if name == "rss_kib" else ""
            scale = 1024 if name == "rss_kib" else 1
            print("  %-16s %8.1f -> %8.1f%s   %8.1f..%8.1f   %+8.2f%s" % (
                key.replace("_kib", ""), values[0] / scale, values[-1] / scale, unit, min(values) / scale,
                max(values) / scale, slope_per_10min(times, values) / scale, unit))


def plot(rows, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed (python3-matplotlib): no plot")
        return
    minutes = [r["seconds"] / 60 for r in rows]
    figure, axes = plt.subplots(len(FIGURES), 1, figsize=(10, 9), sharex=True)
    for axis, name in zip(axes, FIGURES):
        for kind in PROCESSES:
            scale = 1024 if name == "rss_kib" else 1
            axis.plot(minutes, [r["%s_%s" % (kind, name)] / scale for r in rows], label=kind)
        axis.set_ylabel("RSS (MiB)" if name == "rss_kib" else name)
        axis.grid(True, alpha=0.3)
        axis.legend(loc="upper left")
    axes[-1].set_xlabel("minutes")
    figure.suptitle("Plyx soak: UI, web and network processes")
    figure.tight_layout()
    figure.savefig(path, dpi=90)
    print("plot: %s" % path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True, help="the bridge e2e shell (it has the echo family)")
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--every", type=float, default=10, help="seconds between samples")
    parser.add_argument("--warm-up", type=float, default=180, help="seconds left out of the trend")
    parser.add_argument("--out", default="soak")
    args = parser.parse_args()
    args.shell = os.path.abspath(args.shell)
    with open(PAGE) as page:
        text = page.read()
    rows = []
    with tempfile.TemporaryDirectory(prefix="plyx-soak-") as work:
        fixture = Fixture(args.pki, args.port, text, work)
        display = Display(False)
        home = os.path.join(work, "home")
        os.makedirs(home)
        shell = Shell(args.shell, display, home, work, "shell")
        try:
            start = time.monotonic()
            end = start + args.minutes * 60
            while time.monotonic() < end:
                if shell.process.poll() is not None:
                    raise SystemExit("the shell exited with %d" % shell.process.returncode)
                row = {"seconds": round(time.monotonic() - start, 1)}
                row.update(sample(shell.process.pid))
                cycles = fixture.reports(event="cycle")
                row["cycles"] = len(cycles)
                row["calls"] = sum(int(c.get("calls", 0)) for c in cycles)
                row["errors"] = sum(int(c.get("errors", 0)) for c in cycles)
                if rows and row["cycles"] != rows[-1]["cycles"]:
                    print("%6.0f s: %d page cycles, %d calls, %d failed; UI %.1f MiB, web %.1f MiB" % (
                        row["seconds"], row["cycles"], row["calls"], row["errors"], row["ui_rss_kib"] / 1024,
                        row["web_rss_kib"] / 1024), flush=True)
                rows.append(row)
                failed = fixture.reports(event="cycle-error")
                if failed:
                    raise SystemExit("the page failed: %r" % failed[0])
                time.sleep(max(0.0, start + len(rows) * args.every - time.monotonic()))
            with open(shell.stderr_path, "rb") as err:
                stderr = err.read()
        finally:
            shell.kill()
            display.close()
            fixture.close()
    with open(args.out + ".csv", "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)
    print("samples: %s.csv (%d rows)" % (args.out, len(rows)))
    last = rows[-1]
    print("page cycles: %d, calls: %d, failed calls: %d" % (last["cycles"], last["calls"], last["errors"]))
    first_errors = {c.get("firstError") for c in fixture.reports(event="cycle") if c.get("firstError")}
    if first_errors:
        print("first errors seen: %r" % sorted(first_errors)[:5])
    if stderr:
        print("the shell wrote to standard error: %r" % stderr[:400])
    summarise(rows, args.warm_up)
    plot(rows, args.out + ".png")
    return 1 if last["errors"] or not last["cycles"] or stderr else 0


if __name__ == "__main__":
    sys.exit(main())
