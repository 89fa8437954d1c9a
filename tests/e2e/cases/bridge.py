"""The bridge over both carriers: origins, keys, binary bodies, channels, hidden relay."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

from harness import *  # noqa: F401,F403


def bridge_report(env, event):
    return wait_for(lambda: env.fixture.reports(event=event) or env.fixture.reports(event=event + "-failed"),
                    "the page reported no %s" % event)[0]


def stderr_text(shell):
    with open(shell.stderr_path, "rb") as err:
        return err.read().decode("utf-8", "replace")


def case_bridge_scheme(env):
    """The hosted page calls a command over the ipc scheme: JSON and bytes both ways."""
    env.start()
    got = bridge_report(env, "bridge")
    check(got.get("event") == "bridge", "the calls failed: %r" % got)
    check(got["json"] == '{"a":[1,"two"]}', "JSON answer: %r" % got["json"])
    check(got["kind"] == "[object ArrayBuffer]" and got["bytes"] == "0.1.127.128.255", "bytes answer: %r" % got)
    check(got["refused"] == "rejected:Command missing not found", "unknown command: %r" % got["refused"])


def case_bridge_message(env):
    """A page whose content-security policy blocks ipc: falls back to the message carrier."""
    env.start()
    got = bridge_report(env, "bridge")
    check(got.get("event") == "bridge", "the calls failed: %r" % got)
    check(got["json"] == '{"via":"message"}', "JSON answer: %r" % got["json"])
    # On the message carrier bytes come back as the array of their values.
    check(got["bytes"] == "3.2.1", "bytes answer: %r" % got["bytes"])


def case_bridge_second_origin(env):
    """A second loopback origin in the same web view is refused a granted command."""
    env.start()
    try:
        wait_for(lambda: len(env.fixture.reports(event="origin")) >= 2, "")
    except Failure:
        raise Failure("the second origin did not report: %r" % env.fixture.reports(event="origin"))
    by_port = {r["port"]: r["result"] for r in env.fixture.reports(event="origin")}
    check(by_port.get(str(env.port)) == "ok", "the hosted origin was refused: %r" % by_port)
    check(by_port.get(str(env.port + 1)) == "rejected:Command plugin:echo|echo not allowed by ACL",
          "the second origin got: %r" % by_port)


def case_bridge_wrong_key(env):
    """A call with a wrong key never settles and writes one line quoting the key received."""
    shell = env.start()
    got = bridge_report(env, "wrong-key")
    check(got["settled"] == "false", "the forged call settled")
    check(got["control"] == '{"ok":true}', "the right key's call did not answer: %r" % got)
    shell.kill()
    lines = stderr_text(shell).splitlines()
    check(len(lines) == 1 and "forged-key-123" in lines[0], "standard error: %r" % lines)
    # The one expected line is accounted for; any other output still fails the case.
    open(shell.stderr_path, "wb").close()


def case_bridge_channel(env):
    """Large channel messages arrive through the fetch command, JSON and bytes."""
    env.start()
    got = bridge_report(env, "channel")
    check(got.get("event") == "channel", "the channel call failed: %r" % got)
    check(got["length"] == "3000000" and got["index"] == "0", "the large message: %r" % got)
    check(got["bytes"] == "2048" and got["byte300"] == str(300 % 251), "the binary message: %r" % got)
    check(got["ends"] == "2" and got["count"] == "4", "end markers and messages: %r" % got)


def case_bridge_relay_hidden(env):
    """Page listeners for the message carrier's event, on window and document in both phases
    and added before any other page script, never see a message (it holds the invoke key)."""
    env.start()
    got = bridge_report(env, "relay")
    check(got.get("event") == "relay", "the calls failed: %r" % got)
    check(got["heard"] == "", "page listeners saw the bridge's messages: %r" % got["heard"])
    check(got["schemeJson"] == '{"via":"scheme"}' and got["schemeKind"] == "[object ArrayBuffer]"
          and got["schemeBytes"] == "5.6.7", "the scheme carrier: %r" % got)
    # Bytes come back as an array of their values only over posted messages: that carrier did answer.
    check(got["messageJson"] == '{"via":"message"}' and got["messageKind"] == "[object Array]"
          and got["messageBytes"] == "7.8.9", "the message carrier: %r" % got)
