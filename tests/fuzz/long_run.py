#!/usr/bin/env python3
"""Long fuzzing, run by hand: every target side by side at the lowest priority,
each until it has had its share of CPU time, then its new inputs merged
(minimised) into tests/fuzz/corpus/<name>/.

  tests/fuzz/long_run.py --build build/test --cpu-minutes 60 --work /work/fuzzwork

The CPU a target has had is counted from the kernel's figures for its process,
not from the clock, so the other work on the machine does not cut its share.
A ledger (tests/fuzz/ledger.json, committed with the corpus it grew) keeps every
run's CPU seconds, executions and coverage, so runs stopped early (Ctrl+C,
SIGTERM or --stop-after) add up across runs and machines.
The timeout is long (300 s of the clock) because a process at the lowest
priority may wait long for a core. A crash, leak or sanitizer report stops that target; its input is kept under
<work>/<name>/crashes/ and the run ends with status 1.
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")
STATUS = re.compile(r"^#(\d+)\s+\S+\s+cov: (\d+)")


def cpu_seconds(pid):
    """User + system time of the process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return (int(fields[11]) + int(fields[12])) / TICKS


def last_status(log_path):
    """(executions, coverage) from the last status line libFuzzer printed."""
    found = (0, 0)
    with open(log_path, errors="replace") as log:
        for line in log:
            match = STATUS.match(line)
            if match:
                found = (int(match.group(1)), int(match.group(2)))
    return found


def first_status(log_path):
    with open(log_path, errors="replace") as log:
        for line in log:
            match = STATUS.match(line)
            if match:
                return int(match.group(2))
    return 0


class Target:
    def __init__(self, name, binary, work):
        self.name = name
        self.binary = binary
        self.folder = os.path.join(work, name)
        self.new_inputs = os.path.join(self.folder, "new")
        self.crashes = os.path.join(self.folder, "crashes") + "/"
        os.makedirs(self.new_inputs, exist_ok=True)
        os.makedirs(self.crashes, exist_ok=True)
        self.log_path = os.path.join(self.folder, "run-%d.log" % int(time.time()))
        self.process = None
        self.cpu = 0.0

    def start(self):
        command = ["nice", "-n", "19", self.binary, "-rss_limit_mb=2048", "-timeout=300", "-print_final_stats=1",
                   "-artifact_prefix=" + self.crashes, self.new_inputs,
                   os.path.join(HERE, "seeds", self.name), os.path.join(HERE, "corpus", self.name)]
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def sample(self):
        if self.running():
            now = cpu_seconds(self.process.pid)
            if now is not None:
                self.cpu = now

    def stop(self):
        if self.running():
            self.sample()
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def crashed(self):
        # A slow unit is timed by the clock, which a niced process under load cannot trust: reported, not a crash.
        return any(not f.startswith((".", "slow-unit-")) for f in os.listdir(self.crashes))

    def merge(self):
        """Adds the inputs that reach new code to the committed corpus, minimised."""
        subprocess.run(["nice", "-n", "19", self.binary, "-merge=1", "-rss_limit_mb=2048", "-timeout=300",
                        os.path.join(HERE, "corpus", self.name), self.new_inputs],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a build with -DPLYX_BUILD_FUZZ=ON")
    parser.add_argument("--cpu-minutes", type=float, required=True, help="CPU time each target has in all")
    parser.add_argument("--work", required=True, help="work folder: new inputs, logs, crashes")
    parser.add_argument("--ledger", default=os.path.join(HERE, "ledger.json"), help="the ledger (default: %(default)s)")
    parser.add_argument("--targets", nargs="*", help="names (default: every tests/fuzz/*_fuzz.cpp)")
    parser.add_argument("--stop-after", type=float, help="wall-clock minutes after which the run stops early")
    args = parser.parse_args()

    names = args.targets or sorted(f[:-len("_fuzz.cpp")] for f in os.listdir(HERE) if f.endswith("_fuzz.cpp"))
    ledger_path = args.ledger
    os.makedirs(args.work, exist_ok=True)
    ledger = json.load(open(ledger_path)) if os.path.exists(ledger_path) else {}

    targets = []
    for name in names:
        binary = os.path.join(args.build, "tests", "fuzz", "plyx_fuzz_" + name)
        if not os.path.exists(binary):
            sys.exit("no fuzz target %s in %s" % (name, args.build))
        owed = args.cpu_minutes * 60 - ledger.get(name, {}).get("cpu_seconds", 0)
        if owed > 0:
            target = Target(name, binary, args.work)
            target.owed = owed
            targets.append(target)

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    for target in targets:
        target.start()
    started = time.time()
    while any(t.running() for t in targets) and not stopping:
        if args.stop_after and time.time() - started > args.stop_after * 60:
            break
        for target in targets:
            target.sample()
            if target.running() and target.cpu >= target.owed:
                target.stop()
        time.sleep(5)

    failed = False
    for target in targets:
        target.stop()
        executions, coverage = last_status(target.log_path)
        entry = ledger.setdefault(target.name, {"cpu_seconds": 0, "executions": 0, "start_coverage": None})
        entry["cpu_seconds"] = round(entry["cpu_seconds"] + target.cpu, 1)
        entry["executions"] += executions
        if entry["start_coverage"] is None:
            entry["start_coverage"] = first_status(target.log_path)
        entry["end_coverage"] = max(coverage, entry.get("end_coverage", 0))
        if target.crashed():
            entry["crashed"] = True
            failed = True
        else:
            target.merge()
    with open(ledger_path, "w") as out:
        json.dump(ledger, out, indent=1, sort_keys=True)
        out.write("\n")

    print("%-20s %10s %14s %18s" % ("target", "CPU s", "executions", "coverage"))
    for name in names:
        entry = ledger.get(name)
        if entry:
            print("%-20s %10.0f %14d %8s -> %-8s%s" % (
                name, entry["cpu_seconds"], entry["executions"], entry["start_coverage"], entry.get("end_coverage"),
                "  CRASHED (see %s)" % os.path.join(args.work, name, "crashes") if entry.get("crashed") else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
