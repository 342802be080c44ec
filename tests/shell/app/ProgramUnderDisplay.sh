#!/usr/bin/env bash
# Starts the built program as a user would, under the virtual display this script runs in: its main window
# must show the live document, a normal start is recorded, and a second start hands over and ends at once.
set -euo pipefail
exe=$1
dir=$(mktemp -d)
pid=
cleanup() {
    if [[ -n $pid ]]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
export KIVEX_HOME=$dir/home KIVEX_CONFIG_DIR=$dir/config XDG_RUNTIME_DIR=$dir/run QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$exe" >"$dir/out.txt" 2>&1 &
pid=$!

# The main window's title names the live document: "<date>_<time>_00.kvx" in Data/Temp.
title_pattern='Kivex - Microneurography - [0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}_00\.kvx'
for _ in $(seq 100); do
    if xwininfo -root -tree 2>/dev/null | grep -Eq "$title_pattern"; then
        found=1
        break
    fi
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$dir/out.txt"; exit 1; }
    sleep 0.2
done
[[ ${found:-0} == 1 ]] || { echo "no main window with the live document"; xwininfo -root -tree | head -40; exit 1; }
[[ -d $KIVEX_HOME/Data/Temp ]] || { echo "no Data/Temp folder"; exit 1; }
# Nothing but the main window stands on the screen (a notice window, say, of a machine without sound).
if xwininfo -root -tree | grep -E '^ +0x[0-9a-f]+ "Kivex": \("kivex"'; then
    echo "a window besides the main window"
    exit 1
fi
# The start wrote 0 when it began and 1 at its very end: the key alone would also show a start that failed.
normal_start() { grep -qsP '^GENERAL\tNormalStartup\tdword\t1$' "$KIVEX_CONFIG_DIR"/*; }
for _ in $(seq 50); do
    normal_start && break
    sleep 0.2
done
normal_start || { echo "the start-up did not record NormalStartup as 1"; grep -s NormalStartup "$KIVEX_CONFIG_DIR"/*; exit 1; }

# A second start hands over to the running program and ends by itself. A sanitizer build starts far slower, so its
# CMake gives it a longer limit in KIVEX_HANDOVER_SECONDS.
timeout "${KIVEX_HANDOVER_SECONDS:-20}" "$exe" "$dir/none.kvx" >/dev/null 2>&1 || { echo "the second start did not end"; exit 1; }
kill -0 "$pid" || { echo "the running program ended"; exit 1; }
normal_start || { echo "NormalStartup is no longer 1 after the second start"; exit 1; }
echo "ok"
