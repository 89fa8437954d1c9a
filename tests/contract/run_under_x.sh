#!/bin/sh
# Runs a program on its own Xvfb display with openbox as the window manager.
# Usage: run_under_x.sh <program> [arguments...]
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" sh -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # The window manager owns the screen once it has set its check window.
  for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  "$@"
  status=$?
  kill $wm 2>/dev/null
  exit $status' sh "$@"
