#!/usr/bin/env bash
# Runs a command on a virtual X display of its own that offers no OpenGL
# (Xvfb without its GLX extension, as on many remote desktops and virtual
# machines), and stops that display afterwards.
set -euo pipefail

fifo=$(mktemp -u)
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset -extension GLX >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT

read -r -t 20 number <&3
exec 3>&-
export DISPLAY=":$number"

# The window-manager atoms JUCE expects (scripts/start-xvfb.sh does the same).
xprop -root -f WM_PROTOCOLS 32a -set WM_PROTOCOLS WM_DELETE_WINDOW
xprop -root -f WM_STATE 32a -set WM_STATE WM_STATE
xprop -root -f _NET_WM_NAME 8u -set _NET_WM_NAME velmora

if xdpyinfo -queryExtensions | grep -q GLX; then
    echo "run-without-glx: the display still offers GLX" >&2
    exit 1
fi

"$@"
