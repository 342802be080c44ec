#!/usr/bin/env bash
# Runs a test program on xcb under a window manager, inside the virtual display this script runs in, so that its
# windows get real frames (KIVEX_TEST_FRAMED tells the tests that they do).
set -euo pipefail
rundir=$(mktemp -d)
chmod 700 "$rundir"
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; rm -rf "$rundir"' EXIT
# The manager announces itself on the root window once it manages windows.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm" 2>/dev/null || { echo "the window manager ended early"; exit 1; }
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "no window manager came up"; exit 1; }
QT_QPA_PLATFORM=xcb KIVEX_TEST_FRAMED=1 XDG_RUNTIME_DIR=$rundir "$@"
