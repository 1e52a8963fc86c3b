#!/usr/bin/env bash
# Runs the display tests (label `gl`: the GL kit and views, the machine
# window, the panels and debugger in their windows, the shell's programs)
# while busy loops hold every core twice over, several rounds in a row, and
# prints each round's result and time. Fails if any round fails.
#
#   scripts/stress-load.sh [--rounds N] [--loops N] [--build DIR] [--whole]
#
#   --rounds N   rounds in a row (3)
#   --loops N    busy loops (2 x the cores)
#   --build DIR  the build tree to test (build); it is brought up to date
#                before the load starts
#   --whole      run the whole ./scripts/test.sh under the load instead
#
# ZPH_WINDOW_MANAGER=openbox in the environment runs the display tests under
# the window manager, as test.sh's first stage does.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
rounds=3
loops=$((2 * $(nproc)))
build="build"
whole=0
while (($#)); do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --loops) loops="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --whole) whole=1; shift ;;
        *) echo "usage: $0 [--rounds N] [--loops N] [--build DIR] [--whole]" >&2; exit 2 ;;
    esac
done

if ((!whole)); then
    cmake --build "$build" --parallel "${ZPH_JOBS:-$(nproc)}"
fi
# Beside test.sh's own logs, which each whole run clears.
logs="$top/$build/stress-logs"
mkdir -p "$logs"

busy=()
stop_load() {
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${busy[@]}"; do wait "$p" 2>/dev/null || true; done
    busy=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$loops"); do
    sh -c 'while :; do :; done' &
    busy+=($!)
done
echo "$loops busy loops on $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"

failed=0
for round in $(seq "$rounds"); do
    log="$logs/stress-load-$round.log"
    start=$SECONDS
    if ((whole)); then
        ./scripts/test.sh >"$log" 2>&1 && rc=0 || rc=$?
    else
        ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1500 \
            --label-regex gl >"$log" 2>&1 && rc=0 || rc=$?
    fi
    if ((rc == 0)); then result="passed"; else result="FAILED"; failed=1; fi
    echo "round $round: $result in $((SECONDS - start)) s (load average $(cut -d' ' -f1-3 /proc/loadavg); $log)"
    if ((rc != 0)); then cat "$log"; fi
done
exit "$failed"
