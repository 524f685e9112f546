# Starts a virtual display with the window-manager atoms JUCE expects; sourced.
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            Xvfb ":$n" -screen 0 1600x1200x24 -noreset >/dev/null 2>&1 &
            VELMORA_XVFB_PID=$!
            export DISPLAY=":$n"
            break
        fi
    done
    # A busy machine can take seconds to bring the server up.
    for _ in $(seq 300); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
    xprop -root -f WM_PROTOCOLS 32a -set WM_PROTOCOLS WM_DELETE_WINDOW || true
    xprop -root -f WM_STATE 32a -set WM_STATE WM_STATE || true
    xprop -root -f _NET_WM_NAME 8u -set _NET_WM_NAME velmora || true
    trap '[ -n "${VELMORA_XVFB_PID:-}" ] && kill "$VELMORA_XVFB_PID" 2>/dev/null || true' EXIT
fi
