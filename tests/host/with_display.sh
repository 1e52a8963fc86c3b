#!/usr/bin/env bash
# Runs a GL test program on a display: the current one, or a private Xvfb
# server when there is none and Xvfb is installed. Mesa's software
# renderer draws, so the pictures are the same on every machine.
#
# ZPH_WINDOW_MANAGER=openbox runs the program on its private server under
# openbox, as a desktop user has it (windows get frames, focus and
# activation go through the window manager); without it the server has no
# window manager at all. Both ways are part of the suite.
set -euo pipefail
export LIBGL_ALWAYS_SOFTWARE=1
# No session bus: without one, Qt's D-Bus client forks dbus-launch from a
# process with threads running, and under AddressSanitizer the child can
# hang on the allocator's lock held by another thread at the fork.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/zph-no-session-bus}"
if [ "${ZPH_IN_DISPLAY:-}" = 1 ]; then
    # On the private server: start the window manager, wait until it owns the
    # screen, run the program, then end the window manager.
    wm="${ZPH_WINDOW_MANAGER:-}"
    if [ -n "$wm" ] && command -v "$wm" > /dev/null; then
        "$wm" > /dev/null 2>&1 &
        wm_pid=$!
        trap 'kill "$wm_pid" 2> /dev/null || true' EXIT
        for _ in $(seq 1 200); do
            if xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'; then break; fi
            sleep 0.05
        done
        "$@"
        exit $?
    fi
    exec "$@"
fi
if [ -n "${DISPLAY:-}" ] || ! command -v Xvfb > /dev/null; then
    exec "$@"
fi
# A private server. Xvfb takes the first free display number itself and
# writes it when it is ready for clients, so programs started side by side
# never pick the same number (xvfb-run -a can, on a loaded machine, and then
# a program meets the other server's cookie); it accepts local clients
# without an authority file.
dir="$(mktemp -d "${TMPDIR:-/tmp}/zph-display.XXXXXX")"
: > "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
end_server() {
    kill "$server" 2> /dev/null || true
    wait "$server" 2> /dev/null || true
    rm -rf "$dir"
}
trap end_server EXIT
trap 'exit 130' INT TERM
deadline=$((SECONDS + 120))
until [ "$(wc -l < "$dir/display")" -ge 1 ]; do
    if ! kill -0 "$server" 2> /dev/null || ((SECONDS > deadline)); then
        echo "with_display: Xvfb did not start:" >&2
        cat "$dir/server.log" >&2
        exit 1
    fi
    sleep 0.05
done
rc=0
DISPLAY=":$(head -n 1 "$dir/display")" ZPH_IN_DISPLAY=1 "$0" "$@" || rc=$?
exit "$rc"
