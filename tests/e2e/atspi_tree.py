"""Prints the accessible tree of one application, as a screen reader sees it
through the accessibility bus: one JSON object with the application's name
and its nodes (depth, role, name), depth first.

Run with the system's python3 (python3-pyatspi): the end-to-end harness may
run under another interpreter. Usage: atspi_tree.py APP_NAME"""

import json
import sys

import pyatspi

MAX_NODES = 5000


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    names = [app.name for app in apps if app is not None]
    found = [app for app in apps if app is not None and app.name == wanted]
    if not found:
        print(json.dumps({"apps": names, "nodes": []}))
        return
    nodes = []
    pending = [(found[0], 0)]
    while pending and len(nodes) < MAX_NODES:
        node, depth = pending.pop()
        try:
            nodes.append({"depth": depth, "role": node.getRoleName(), "name": node.name or ""})
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:  # noqa: BLE001 (a node that went away meanwhile)
            continue
        pending.extend((child, depth + 1) for child in reversed(children) if child is not None)
    print(json.dumps({"apps": names, "nodes": nodes}))


if __name__ == "__main__":
    main()
