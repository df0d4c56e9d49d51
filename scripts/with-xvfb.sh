#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private virtual X display (Xvfb) and stops the display after it.
#   scripts/with-xvfb.sh COMMAND [ARGS...]
# JUCE asks for the window manager's EWMH atoms without creating them and sets properties with whatever
# it gets; with no window manager they do not exist, so they are created here first. -noreset keeps them
# alive when the last client leaves.
set -euo pipefail

# Xvfb picks a free display number itself and writes it to the file behind -displayfd.
number_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -noreset -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$number_file"' EXIT

for _ in $(seq 1 200); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
display=":$(tr -d '[:space:]' <"$number_file")"
[ "$display" != ":" ] || { echo "with-xvfb: Xvfb gave no display number" >&2; exit 1; }

atoms=(WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE _NET_WM_PING _NET_WM_USER_TIME
       _NET_ACTIVE_WINDOW _NET_WM_PID _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO
       _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_FRAME_EXTENTS _NET_WORKAREA
       _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS _WIN_HINTS KWM_WIN_DECORATION _KDE_NET_WM_WINDOW_TYPE_OVERRIDE
       _XEMBED _XEMBED_INFO)
for atom in "${atoms[@]}"; do
    xprop -display "$display" -root -f VELK_ATOM 32a -set VELK_ATOM "$atom"
done
xprop -display "$display" -root -remove VELK_ATOM

DISPLAY="$display" "$@"
