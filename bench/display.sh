# Sourced by the window benchmarks: a private Xvfb server (it takes a free
# display number itself and writes it to fd 3), with a window manager when
# one is named, both ended (and the folder $work removed) when the script
# ends.
#
#   work=$(mktemp -d)
#   . "$(dirname "$0")/display.sh"
#   start_display NAME [WINDOW_MANAGER]      NAME prefixes its error messages

display_pids=()
# (Under set -e: a server that has ended already, or its killed status,
# must not end the clean-up before the folder is removed.)
display_cleanup() {
    for pid in "${display_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${display_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}

start_display() {
    trap display_cleanup EXIT
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    display_pids+=($!)
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || { echo "$1: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
    export DISPLAY=:$(cat "$work/display")
    if [ -n "${2:-}" ]; then
        "$2" >/dev/null 2>&1 &
        display_pids+=($!)
        for _ in $(seq 200); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
            sleep 0.05
        done
    fi
}
