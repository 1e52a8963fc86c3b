#!/bin/bash
# Start-up time of zephyrine under Xvfb: from the process's start (so the
# dynamic loader, Qt's and Mesa's set-up count) to the first picture on the
# screen, a machine window's first emulated frame by default. Each run sets
# ZEPHYRINE_FIRST_FRAME=quit, so the program prints its stages and quits
# through its ordinary path; the median, minimum and maximum of every stage
# and of the whole run (start to exit) are printed.
#
#   bench/startup.sh [BUILD_DIR] [ZEPHYRINE ARGUMENTS...]
#   bench/startup.sh build                         the 48K's first frame
#   bench/startup.sh build --model ZXSpectrum128k
#   LAUNCHER=1 bench/startup.sh build              the launcher's first paint
#
#   RUNS=10 CORE=3 (pins to one core; empty: not pinned) LOADER=1 (adds the
#   dynamic loader's own figures from one run with LD_DEBUG=statistics)
#   SHARED=/work/shared (the ROM images) BIN=PATH (another build of the
#   program)
#
# Stages: main (exec, loading and relocating the libraries, static set-up),
# machine (the machine made, its ROM images read), application (Qt's
# application object: the xcb connection, plugins, the GL driver and the
# shared context),
# window (the window and its widgets built and shown), gl (the picture's GL
# context and shaders ready), swap (the window's first composed frame),
# shown (the first frame with the machine's picture, or the launcher's
# first paint), then cpu and main-cpu (processor time used by then by the
# process and by its main thread: steadier than the stages on a busy
# machine), exit (the process has ended).
set -euo pipefail

build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
runs=${RUNS:-10}
core=${CORE-3}
shared=${SHARED:-$(dirname "$0")/../../shared}
bin=${BIN:-$build/src/app/zephyrine}
[ -x "$bin" ] || { echo "startup: no $bin (build the zephyrine target)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "startup: Xvfb is not installed" >&2; exit 2; }
if [ $# -eq 0 ] && [ -z "${LAUNCHER:-}" ]; then set -- --model zphZXSpectrum48k; fi
[ -d "$shared/roms" ] && export ZEPHYRINE_ROMS=${ZEPHYRINE_ROMS:-$shared/roms}

# A display of our own.
work=$(mktemp -d)
. "$(dirname "$0")/display.sh"
start_display startup
# A home of its own: the launcher's library starts empty, nothing is kept.
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
mkdir -p "$HOME"

pin=()
[ -n "$core" ] && command -v taskset >/dev/null && pin=(taskset -c "$core")

run() {
    local start=$EPOCHREALTIME
    ZEPHYRINE_START_TIME=$start ZEPHYRINE_FIRST_FRAME=quit "${pin[@]}" "$bin" "$@" 2>"$work/err" >/dev/null || true
    local end=$EPOCHREALTIME
    local line
    line=$(grep -m1 '^zephyrine: started ' "$work/err" || true)
    if [ -z "$line" ]; then
        echo "startup: no start-up line from zephyrine $*:" >&2
        cat "$work/err" >&2
        return 1
    fi
    echo "${line#zephyrine: started } exit=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')"
}

echo "zephyrine $* (${runs} runs${core:+, core $core}, DISPLAY=$DISPLAY)"
run "$@" >/dev/null  # warms the file cache
for _ in $(seq "$runs"); do run "$@"; done >"$work/runs"

# Per stage, in the order of the first run: median, minimum, maximum (ms).
awk '
{
    for (i = 1; i <= NF; ++i) {
        split($i, kv, "=")
        if (!(kv[1] in seen)) { seen[kv[1]] = 1; order[++stages] = kv[1] }
        values[kv[1], ++count[kv[1]]] = kv[2] * 1000
    }
}
END {
    printf "%-12s %8s %8s %8s %8s\n", "stage", "median", "min", "max", "step"
    previous = 0
    for (s = 1; s <= stages; ++s) {
        name = order[s]; n = count[name]
        for (i = 1; i <= n; ++i) v[i] = values[name, i]
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        if (name ~ /cpu$/) { printf "%-12s %8.1f %8.1f %8.1f\n", name, median, v[1], v[n]; continue }
        printf "%-12s %8.1f %8.1f %8.1f %8.1f\n", name, median, v[1], v[n], median - previous
        previous = median
    }
    print "(ms since the process started; step: from the stage before, medians)"
}' "$work/runs"

if [ -n "${LOADER:-}" ]; then
    echo "dynamic loader (one run, not pinned, LD_DEBUG=statistics):"
    LD_DEBUG=statistics ZEPHYRINE_FIRST_FRAME=quit "$bin" "$@" 2>&1 >/dev/null |
        grep -E 'total startup time|time needed for relocation|number of relocations|objects loaded' | sed 's/^ *[0-9]*: */  /'
fi
