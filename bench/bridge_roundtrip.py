#!/usr/bin/env python3
"""Bridge round trips measured by the page, in the real shell under Xvfb,
against the engine's bare carriers in a baseline program, in one run.

The same page (bench/pages/bridge_roundtrip.html) runs in the bridge's e2e
shell, calling the test-only echo command, and in plyx_scheme_baseline, whose
`ipc:` handler answers at once with the request body and whose script message
handler answers at once by evaluating script. The page is served cross-origin
isolated (COOP + COEP) so performance.now() is fine-grained. Per launch:
- small JSON calls one after another, after 3000 warm-up calls (their mean is
  printed apart): the median of 40 block means of 25 calls each (the page clock
  moves in 20 µs steps), the p99 of single calls, and the CPU time per call of
  the UI process (all its threads)
  and of the web process, read when the page marks the phase's ends. First over
  the ipc scheme, then over posted messages (the shell is pushed onto that
  carrier by a content-security policy that blocks ipc:);
- in the shell, the page API's invoke (page-api/) against the bridge's own
  invoke, in alternating blocks after the ipc scheme phase;
- a 16 MiB Uint8Array echoed, median of 5, and the UI process's peak resident
  memory (VmHWM) before and after.
The baseline runs the engine as the shell does (web-process sandbox, a
persistent website data manager), and once more without the sandbox, so the
sandbox's own cost is printed too, and once with posted messages taking the
shell's frame-address relay, and once with scheme calls carrying the bridge's
headers, so the relay's and the wire protocol's own costs are printed too, and
once with the bridge's page scripts in the bare program over its echo (the page
side of the bridge without the shell). Runs alternate between the six programs;
figures are medians over runs, with the lowest and highest run; ratios are
shell / sandboxed baseline, sandboxed / unsandboxed baseline, shell / protocol
and relay floors and those floors / sandboxed baseline."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import urllib.parse

import page_bench
from harness import engine_processes  # noqa: E402  (page_bench puts the harness on the path)

PAGE_API = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "page-api")
PAGE_API_FILES = ("/page-api/index.js", "/page-api/errors.js")
ISOLATED = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"}


def cpu_seconds(pid):
    """User + system time of every thread of a process, in seconds."""
    ticks = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except FileNotFoundError:
            continue  # the thread ended meanwhile
        ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def web_process(pid):
    """The program's web content process (under the engine's sandbox, a grandchild)."""
    found = engine_processes(pid)["web"]
    if not found:
        raise RuntimeError("no web process under %d" % pid)
    return found[0]


def memory_kib(pid):
    found = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmHWM", "VmRSS"):
                found[name] = int(value.split()[0])
    return found


def launch(command, display, home, fixture, marks):
    process = page_bench.start(command, display, home, fixture)
    marks.clear()
    marks["pid"] = process.pid
    before = None

    def read_memory_before_the_echoes():
        nonlocal before
        if before is None and fixture.reports(event="phase", name="before-bytes"):
            before = memory_kib(process.pid)

    try:
        results = page_bench.wait_for_results(fixture, command[0], 300, read_memory_before_the_echoes)
        results["before"], results["after"] = before, memory_kib(process.pid)
        for phase in ("scheme", "message"):
            begin, end = marks[phase + "-begin"], marks[phase + "-end"]
            results[phase]["cpu"] = {part: (end[part] - begin[part]) / results[phase]["calls"] * 1000
                                     for part in ("ui", "web")}
        return results
    finally:
        page_bench.stop(process)


def spread(runs, value):
    """The median over runs, and the lowest and highest run."""
    values = [value(r) for r in runs]
    return statistics.median(values), min(values), max(values)


def bridge_page_scripts():
    """The bridge's page scripts as the shell puts them in, with a stand-in key."""
    from page_script_cost import SCRIPTS, METADATA, script
    return "".join(script(None, name).replace("__SHELL_INVOKE_KEY_TEXT__", json.dumps("k" * 20))
                   .replace("__SHELL_METADATA__", METADATA) + "\n" for name in SCRIPTS)


def summary(runs):
    pick = lambda f: spread(runs, f)  # noqa: E731
    figures = {}
    for phase in ("scheme", "message"):
        figures[phase] = pick(lambda r: r[phase]["median"])
        figures[phase + "P99"] = pick(lambda r: r[phase]["p99"])
        figures[phase + "WarmUp"] = pick(lambda r: r[phase]["warmUp"])
        for part in ("ui", "web"):
            figures[phase + "Cpu" + part] = pick(lambda r: r[phase]["cpu"][part])
    figures.update(bytes=pick(lambda r: r["bytesMs"]), hwm=pick(lambda r: r["after"]["VmHWM"] / 1024),
                   growth=pick(lambda r: (r["after"]["VmHWM"] - r["before"]["VmRSS"]) / 1024))
    if all("wrapper" in r for r in runs):
        figures["wrapperRaw"] = pick(lambda r: r["wrapper"]["raw"])
        figures["wrapperApi"] = pick(lambda r: r["wrapper"]["api"])
        figures["wrapperRatio"] = pick(lambda r: r["wrapper"]["pairRatio"])
    figures["isolated"] = all(r["isolated"] for r in runs)
    return figures


def row(label, unit, shell, base, names=("bridge", "bare")):
    text = lambda f: "%.3f %s (%.3f–%.3f)" % (f[0], unit, f[1], f[2])  # noqa: E731
    return "  %-44s %s %-28s %s %-28s ratio %.2fx" % (label, names[0], text(shell), names[1], text(base),
                                                      shell[0] / max(base[0], 1e-9))


PHASES = {"scheme": "ipc scheme", "message": "posted messages"}


def phase_rows(phase, ours, floor, names=("bridge", "bare")):
    """The round trip, p99 and CPU per call of one carrier, ours against a floor."""
    print(row("round trip, %s (block means)" % PHASES[phase], "ms", ours[phase], floor[phase], names))
    print(row("  p99 of single calls", "ms", ours[phase + "P99"], floor[phase + "P99"], names))
    print(row("  warm-up calls before them, mean", "ms", ours[phase + "WarmUp"], floor[phase + "WarmUp"], names))
    print(row("  UI process CPU per call", "ms", ours[phase + "Cpuui"], floor[phase + "Cpuui"], names))
    print(row("  web process CPU per call", "ms", ours[phase + "Cpuweb"], floor[phase + "Cpuweb"], names))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--against", help="the same shell built from another revision, launched in turn too")
    args = parser.parse_args()
    url = "https://127.0.0.1:%d/" % args.port
    text = page_bench.page_text("bridge_roundtrip.html")
    bare = [os.path.abspath(args.baseline), url, os.path.abspath(os.path.join(args.pki, "ca.pem"))]
    # The floor runs sandboxed as the shell does; the unsandboxed one shows what the sandbox itself costs.
    # The relay floor posts its messages the way the shell does (a DOM event to an isolated world that
    # adds the frame's address), so the relay's own cost shows apart from the bridge's.
    # The protocol floor sends the bridge's headers over the scheme and reads its answer header.
    commands = {"baseline": bare, "unsandboxed": bare + ["--no-sandbox"], "relay": bare + ["--relay"],
                "protocol": bare + ["--protocol"], "shell": [os.path.abspath(args.shell)]}
    # The scripts floor: the bridge's page scripts in the bare program, its echo behind them.
    scripts_file = tempfile.NamedTemporaryFile("w", suffix=".js", prefix="plyx-bridge-scripts-")
    scripts_file.write("window.__bareScripts = true;\n" + bridge_page_scripts())
    scripts_file.flush()
    commands["scripts"] = bare + ["--relay", "--scripts", scripts_file.name]
    if args.against:
        commands["other"] = [os.path.abspath(args.against)]
    results = {name: [] for name in commands}
    marks = {}

    def route(handler, path):
        if path == "/cpu":
            # Read before answering, so the page's clock and these figures share their ends.
            pid = marks["pid"]
            name = urllib.parse.parse_qs(urllib.parse.urlsplit(handler.path).query)["mark"][0]
            marks[name] = {"ui": cpu_seconds(pid), "web": cpu_seconds(web_process(pid))}
            handler._send(200, "text/plain", "ok", ISOLATED)
            return True
        if path in PAGE_API_FILES:
            with open(os.path.join(PAGE_API, os.path.basename(path)), "rb") as module:
                handler._send(200, "text/javascript", module.read(), ISOLATED)
            return True
        if path != "/":
            return False
        handler._send(200, "text/html", text, ISOLATED)
        return True

    with page_bench.fixture_and_display(args.pki, args.port, text) as (fixture, display, work):
        fixture.route = route
        for run in range(args.runs):
            for name, command in commands.items():
                home = os.path.join(work, "%s-%d" % (name, run))
                os.makedirs(home)
                results[name].append(launch(command, display, home, fixture, marks))

    base, shell = summary(results["baseline"]), summary(results["shell"])
    loose = summary(results["unsandboxed"])
    print("%d runs of each program, alternating (page-timed; cross-origin isolated: baseline %s, shell %s)"
          % (args.runs, base["isolated"], shell["isolated"]))
    print("median over runs (lowest–highest run):")
    for phase in PHASES:
        phase_rows(phase, shell, base)
    print("  posted messages against the bare fetch: %.2fx" % (shell["message"][0] / base["scheme"][0]))
    ratio = shell["wrapperRatio"]
    print("  page API invoke against the bridge's own, alternating blocks in the shell:\n"
          "    %.3f ms against %.3f ms; median ratio of neighbouring blocks %.3fx (runs %.3f–%.3f)"
          % (shell["wrapperApi"][0], shell["wrapperRaw"][0], ratio[0], ratio[1], ratio[2]))
    print(row("16 MiB binary echo, ipc scheme", "ms", shell["bytes"], base["bytes"]))
    print(row("UI process peak RSS after the echoes", "MiB", shell["hwm"], base["hwm"]))
    print(row("  of which the echoes (VmHWM - VmRSS before)", "MiB", shell["growth"], base["growth"]))

    def comparison(title, pairs, phases, echo):
        print(title)
        for ours, floor, names in pairs:
            for phase in phases:
                phase_rows(phase, ours, floor, names)
            if echo:
                print(row("16 MiB binary echo, ipc scheme", "ms", ours["bytes"], floor["bytes"], names))

    comparison("the sandbox's own cost: the bare engine sandboxed against unsandboxed:",
               [(base, loose, ("sandboxed", "unsandboxed"))], PHASES, True)
    scripts, protocol, relay = (summary(results[name]) for name in ("scripts", "protocol", "relay"))
    comparison("the bridge's page scripts over the bare echo: the shell against that floor, and it against the "
               "protocol floor:", [(shell, scripts, ("bridge", "scripts")), (scripts, protocol, ("scripts", "protocol"))],
               ["scheme"], True)
    comparison("the ipc scheme with the bridge's headers: the shell against the protocol floor, and that floor's "
               "own cost:", [(shell, protocol, ("bridge", "protocol")), (protocol, base, ("protocol", "bare"))],
               ["scheme"], False)
    comparison("posted messages through the frame-address relay: the shell against the relay floor, and that "
               "floor's own cost:", [(shell, relay, ("bridge", "relay")), (relay, base, ("relay", "bare"))],
               ["message"], False)
    if args.against:
        other = summary(results["other"])
        comparison("the other revision (%s) against the sandboxed floor, and this one against it:" % args.against,
                   [(other, base, ("other", "bare")), (shell, other, ("this", "other"))], PHASES, True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
