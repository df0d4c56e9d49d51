#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private virtual X display (Xvfb) and stops the display after it.
#   scripts/with-xvfb.sh [--bare] COMMAND [ARGS...]
# JUCE asks for the window manager's EWMH atoms without creating them and sets properties with whatever
# it gets; with no window manager they do not exist, so they are created here first (-noreset keeps them
# alive when the last client leaves), and the server looks like one a window manager has run on. Our own
# programs do not need them (they live through the X errors JUCE then causes): --bare leaves them out,
# as a plain `xvfb-run` does.
set -euo pipefail

bare=false
if [ "${1:-}" = "--bare" ]; then
    bare=true
    shift
fi

# The display number is chosen here, from 90 up, never :0: a program without DISPLAY (every other test)
# falls back to ":0.0" in JUCE, and would attach to this display and die with it when it stops. Xvfb refuses
# a number another server holds, so parallel runs each end up with their own.
xvfb_pid=""
display=""
trap '[ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true; }' EXIT
for number in $(seq 90 189); do
    [ -e "/tmp/.X${number}-lock" ] && continue
    Xvfb ":$number" -screen 0 1920x1200x24 -noreset -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    # The display is ours once its lock file names our server (a server that lost the race for the number
    # exits, while the socket of the one that won is already there).
    owned() { [ "$(tr -d '[:space:]' 2>/dev/null <"/tmp/.X${number}-lock")" = "$xvfb_pid" ] && [ -S "/tmp/.X11-unix/X$number" ]; }
    for _ in $(seq 1 200); do
        owned && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && owned; then
        display=":$number"
        break
    fi
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
[ -n "$display" ] || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }

atoms=(WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE _NET_WM_PING _NET_WM_USER_TIME
       _NET_ACTIVE_WINDOW _NET_WM_PID _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO
       _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_FRAME_EXTENTS _NET_WORKAREA
       _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS _WIN_HINTS KWM_WIN_DECORATION _KDE_NET_WM_WINDOW_TYPE_OVERRIDE
       _XEMBED _XEMBED_INFO)
if ! $bare; then
    for atom in "${atoms[@]}"; do
        xprop -display "$display" -root -f VELK_ATOM 32a -set VELK_ATOM "$atom"
    done
    xprop -display "$display" -root -remove VELK_ATOM
fi

DISPLAY="$display" "$@"
