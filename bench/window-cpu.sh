#!/bin/bash
# Processor time of a machine window at normal speed under Xvfb and openbox
# with Mesa's software rasteriser: the whole zephyrine process (its
# rasteriser threads included) over 10 s, per case, for one build or as
# interleaved pairs of two builds (old, new, old, new ...), so that a busy
# machine weighs on both alike. Cases:
#   idle   the 48K at its copyright screen (the picture does not change);
#   prompt the 48K at the BASIC prompt (its cursor flashes every 16 frames);
#   busy   the 48K running 10 BORDER 1: BORDER 2: GOTO 10, typed by xdotool
#          (the border's stripes move every frame, as a game's picture does).
# Each run prints its CPU seconds per 10 s and the frame rate of the
# window's title; the medians per build and case close the report.
#
#   bench/window-cpu.sh [BUILD_DIR [OLD_BUILD_DIR]]   (PAIRS=3 CASES="idle prompt busy" SECONDS_=10
#                                                      SHARED=/work/shared)
#
# Needs Xvfb, openbox and xdotool (scripts/install-deps.sh); not run by CI.
set -euo pipefail

new=${1:-build}
old=${2:-}
pairs=${PAIRS:-3}
cases=${CASES:-idle prompt busy}
span=${SECONDS_:-10}
shared=${SHARED:-$(dirname "$0")/../../shared}
for tool in Xvfb openbox xdotool; do
    command -v "$tool" >/dev/null || { echo "window-cpu: $tool is not installed" >&2; exit 2; }
done
builds=("$new")
[ -n "$old" ] && builds=("$old" "$new")
for b in "${builds[@]}"; do
    [ -x "$b/src/app/zephyrine" ] || { echo "window-cpu: no $b/src/app/zephyrine" >&2; exit 2; }
done
[ -d "$shared/roms" ] || { echo "window-cpu: no ROM images in $shared/roms" >&2; exit 2; }

work=$(mktemp -d)
. "$(dirname "$0")/display.sh"
start_display window-cpu openbox
. "$(dirname "$0")/common.sh"
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy ZEPHYRINE_ROMS=$shared/roms

# CPU seconds (user and system) the process has used so far.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"; }

# run BUILD CASE: prints "CPU_PER_SPAN FPS".
run() {
    local build=$1 kind=$2 home
    home=$(mktemp -d "$work/home.XXXX")
    HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
        "$build/src/app/zephyrine" --model zphZXSpectrum48k --seconds $((span + 20)) >"$work/out" 2>&1 &
    local pid=$!
    sleep 5  # started and booted
    local win
    win=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
    if [ "$kind" != idle ] && [ -n "$win" ]; then
        xdotool windowactivate --sync "$win" 2>/dev/null || true
        xdotool key --delay 200 Return
        if [ "$kind" = busy ]; then
            sleep 1
            # 10 BORDER 1: BORDER 2: GOTO 10, then RUN (Symbol Shift is Ctrl).
            xdotool key --delay 200 1 0 b 1 ctrl+z b 2 ctrl+z g 1 0 Return r Return
        fi
    fi
    sleep 3
    local a b
    a=$(cpu "$pid")
    sleep "$span"
    b=$(cpu "$pid")
    wait "$pid" || { echo "window-cpu: zephyrine ended with an error:" >&2; cat "$work/out" >&2; }
    local fps
    fps=$(grep -o 'fps:[0-9]*' "$work/out" | tail -1 | cut -d: -f2)
    awk -v a="$a" -v b="$b" -v s="$span" -v f="${fps:-0}" 'BEGIN { printf "%.2f %s\n", (b - a) * 10 / s, f }'
}

echo "CPU seconds per 10 s of the whole process, 48K window, Xvfb + openbox, llvmpipe (DISPLAY=$DISPLAY)"
for kind in $cases; do
    for ((i = 1; i <= pairs; ++i)); do
        for b in "${builds[@]}"; do
            result=$(run "$b" "$kind")
            echo "$kind $b $result" | tee -a "$work/results"
        done
    done
done
echo "medians:"
for kind in $cases; do
    for b in "${builds[@]}"; do
        printf '  %-7s %-30s %6.2f s  fps %s\n' "$kind" "$b" \
            "$(awk -v k="$kind" -v b="$b" '$1 == k && $2 == b { print $3 }' "$work/results" | median)" \
            "$(awk -v k="$kind" -v b="$b" '$1 == k && $2 == b { print $4 }' "$work/results" | median)"
    done
done
