#!/usr/bin/env bash
# Runs a test program on xcb under a window manager, inside the virtual display this script runs in, so that its
# windows get real frames (KIVEX_TEST_FRAMED tells the tests that they do).
set -euo pipefail
rundir=$(mktemp -d)
chmod 700 "$rundir"
# A virtual display resets whenever its last client leaves, and a client that connects meanwhile is turned away:
# the manager, starting slowly on a busy machine while each check came and went, ended at once. This client stays
# for the whole run and reports the manager's announcement on the root window.
stdbuf -oL xprop -root -spy >"$rundir/announced" 2>&1 &
watcher=$!
openbox --sm-disable >"$rundir/wm.log" 2>&1 &
wm=$!
trap 'kill "$wm" "$watcher" 2>/dev/null || true; wait "$wm" "$watcher" 2>/dev/null || true; rm -rf "$rundir"' EXIT
announced() { grep -q "^_NET_SUPPORTING_WM_CHECK(WINDOW): window id" "$rundir/announced"; }
for _ in $(seq 300); do
    announced && break
    kill -0 "$wm" 2>/dev/null || { echo "the window manager ended early:"; cat "$rundir/wm.log"; exit 1; }
    sleep 0.1
done
announced || { echo "no window manager came up in 30 s:"; cat "$rundir/wm.log"; exit 1; }
QT_QPA_PLATFORM=xcb KIVEX_TEST_FRAMED=1 XDG_RUNTIME_DIR=$rundir "$@"
