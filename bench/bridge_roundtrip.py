#!/usr/bin/env python3
"""Bridge round trips measured by the page, in the real shell under Xvfb,
against the engine's bare carriers in a baseline program, in one run.

The same page (bench/pages/bridge_roundtrip.html) runs in the bridge's e2e
shell, calling the test-only echo command, and in plyx_scheme_baseline, whose
`ipc:` handler answers at once with the request body and whose script message
handler answers at once by evaluating script. The page is served cross-origin
isolated (COOP + COEP) so performance.now() is fine-grained. Per launch:
- single small JSON calls, median and p99 of 500 after 200 warm-up calls: over
  the ipc scheme, then over posted messages (the shell is pushed onto that
  carrier by a content-security policy that blocks ipc:);
- a 16 MiB Uint8Array echoed, median of 5, and the UI process's peak resident
  memory (VmHWM) before and after.
Runs alternate between the two programs; ratios are shell / baseline."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from run_case import Display, Fixture  # noqa: E402

ISOLATED = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"}


def memory_kib(pid):
    found = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmHWM", "VmRSS"):
                found[name] = int(value.split()[0])
    return found


def launch(command, display, home, fixture):
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(DISPLAY=display.name, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    with fixture.lock:
        fixture.requests.clear()
    process = subprocess.Popen(command, env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    before = None
    try:
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline:
            if fixture.reports(event="bench-error"):
                raise RuntimeError("%s: the page failed: %r" % (command[0], fixture.reports(event="bench-error")))
            if before is None and fixture.reports(event="phase", name="before-bytes"):
                before = memory_kib(process.pid)
            found = fixture.reports(event="bench")
            if found:
                results = json.loads(found[0]["results"])
                results["before"], results["after"] = before, memory_kib(process.pid)
                return results
            time.sleep(0.01)
        raise RuntimeError("%s: the benchmark page did not finish" % command[0])
    finally:
        process.kill()
        process.wait()


def summary(runs):
    pick = lambda f: statistics.median(f(r) for r in runs)  # noqa: E731
    return {
        "scheme": pick(lambda r: r["scheme"]["median"]), "schemeP99": pick(lambda r: r["scheme"]["p99"]),
        "message": pick(lambda r: r["message"]["median"]), "messageP99": pick(lambda r: r["message"]["p99"]),
        "bytes": pick(lambda r: r["bytesMs"]),
        "hwm": pick(lambda r: r["after"]["VmHWM"]),
        "growth": pick(lambda r: r["after"]["VmHWM"] - r["before"]["VmRSS"]),
        "isolated": all(r["isolated"] for r in runs),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    url = "https://127.0.0.1:%d/" % args.port
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "bridge_roundtrip.html")) as page:
        text = page.read()
    commands = {"baseline": [os.path.abspath(args.baseline), url, os.path.abspath(os.path.join(args.pki, "ca.pem"))],
                "shell": [os.path.abspath(args.shell)]}
    results = {name: [] for name in commands}
    with tempfile.TemporaryDirectory(prefix="plyx-bench-") as work:
        fixture = Fixture(args.pki, args.port, text, work)

        def serve_isolated(handler, path):
            if path != "/":
                return False
            handler._send(200, "text/html", text, ISOLATED)
            return True

        fixture.route = serve_isolated
        display = Display(False)
        try:
            for run in range(args.runs):
                for name, command in commands.items():
                    home = os.path.join(work, "%s-%d" % (name, run))
                    os.makedirs(home)
                    results[name].append(launch(command, display, home, fixture))
        finally:
            display.close()
            fixture.close()

    base, shell = summary(results["baseline"]), summary(results["shell"])
    print("medians of %d runs each (page-timed; cross-origin isolated: baseline %s, shell %s)" % (
        args.runs, base["isolated"], shell["isolated"]))
    print("round trip, ipc scheme:      bridge %.3f ms (p99 %.3f)  bare fetch %.3f ms (p99 %.3f)  ratio %.2fx" % (
        shell["scheme"], shell["schemeP99"], base["scheme"], base["schemeP99"], shell["scheme"] / base["scheme"]))
    print("round trip, posted messages: bridge %.3f ms (p99 %.3f)  bare message %.3f ms (p99 %.3f)  ratio %.2fx; "
          "against the bare fetch %.2fx" % (shell["message"], shell["messageP99"], base["message"], base["messageP99"],
                                           shell["message"] / base["message"], shell["message"] / base["scheme"]))
    print("16 MiB binary echo, ipc scheme: bridge %.1f ms  bare %.1f ms  ratio %.2fx" % (
        shell["bytes"], base["bytes"], shell["bytes"] / base["bytes"]))
    print("UI process peak RSS (VmHWM) after the echoes: shell %.0f MiB  baseline %.0f MiB  ratio %.2fx" % (
        shell["hwm"] / 1024, base["hwm"] / 1024, shell["hwm"] / base["hwm"]))
    print("  of which the 16 MiB echoes (VmHWM after - VmRSS before): shell %.0f MiB  baseline %.0f MiB  ratio %.2fx" % (
        shell["growth"] / 1024, base["growth"] / 1024, shell["growth"] / max(base["growth"], 1)))
    for name in commands:
        for i, r in enumerate(results[name]):
            print("  %s run %d: scheme %.3f ms, message %.3f ms, 16 MiB %.1f ms, VmRSS before %d KiB, VmHWM after %d KiB"
                  % (name, i + 1, r["scheme"]["median"], r["message"]["median"], r["bytesMs"],
                     r["before"]["VmRSS"], r["after"]["VmHWM"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
