#!/bin/bash
# Frames a second without a sound card, ours against Debian's fuse-sdl in
# the same minutes, on the display the script is given (run it under a
# virtual one: tests/host/with_display.sh bench/pacing-vs-fuse.sh [BUILD_DIR]).
# For each of the 48K, the 128K and the +3: zph_bench_pacing's machine
# window (SDL's dummy sound driver) counts its machine's frames over
# SECONDS (60 by default) of the host clock, while fuse-sdl of the same
# model runs in pairs: two started together quit at frame 250 and at frame
# 250 + 50 x SECONDS, and fuse's rate is the frames between over the time
# between the two quitting; one pair with its sound on the same dummy
# driver, one with --no-sound (paced by its own timer).
#
#   bench/pacing-vs-fuse.sh [BUILD_DIR]    (SECONDS=60 SHARED=/work/shared)
#
# Needs a display and fuse-sdl (apt-get install fuse-emulator-sdl); not run by CI.
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=${1:-build}
span=${SECONDS_SPAN:-${SECONDS:-60}}
shared=${SHARED:-$(dirname "$0")/../../shared}
roms=$shared/roms
bench=$build/bench/zph_bench_pacing
[ -n "${DISPLAY:-}" ] || { echo "pacing-vs-fuse: no display (run it under tests/host/with_display.sh)" >&2; exit 2; }
[ -x "$bench" ] || { echo "pacing-vs-fuse: no $bench (build the zph_bench_pacing target)" >&2; exit 2; }
command -v fuse-sdl >/dev/null || { echo "pacing-vs-fuse: fuse-sdl is not installed" >&2; exit 2; }
fusehome=$(mktemp -d)
trap 'rm -rf "$fusehome"' EXIT
export SDL_AUDIODRIVER=dummy

fuse_models "$roms"

# Runs fuse-sdl until frame N and prints the host clock when it quit.
fuseUntil() {
    local frames=$1; shift
    HOME="$fusehome" fuse-sdl --no-confirm-actions "$@" \
        --debugger-command "$(fuse_quit_at "$frames")" \
        >/dev/null 2>&1 || true
    date +%s.%N
}

# compare NAME BENCH_CASE FUSE_ARGS_ARRAY
compare() {
    local name=$1 case=$2
    local -n f=$3
    local first=250 last=$((250 + 50 * span))
    local pids=()
    fuseUntil "$first" "${f[@]}" > "$fusehome/a" & pids+=($!)
    fuseUntil "$last" "${f[@]}" > "$fusehome/b" & pids+=($!)
    fuseUntil "$first" --no-sound "${f[@]}" > "$fusehome/c" & pids+=($!)
    fuseUntil "$last" --no-sound "${f[@]}" > "$fusehome/d" & pids+=($!)
    local ours
    ours=$(ZPH_PACING_SECONDS=$span "$bench" --benchmark_filter="/$case/" --benchmark_format=csv 2>/dev/null |
        awk -F, 'NR == 1 { gsub(/"/, ""); for (i = 1; i <= NF; ++i) col[$i] = i; next }
                 { gsub(/"/, ""); printf "%s frames in %.2f s: %.3f a second (%.2f%% of %.3f)", $col["frames"],
                   $col["seconds"], $col["frames/s"], $col["% of real"], $col["real frames/s"] }')
    wait "${pids[@]}"
    rate() {
        awk -v n=$((last - first)) -v a="$(cat "$fusehome/$1")" -v b="$(cat "$fusehome/$2")" \
            'BEGIN { printf "%d frames in %.2f s: %.3f a second", n, b - a, n / (b - a) }'
    }
    printf '%-5s ours                      %s\n      fuse, dummy SDL sound     %s\n      fuse, --no-sound          %s\n' \
        "$name" "$ours" "$(rate a b)" "$(rate c d)"
}

compare 48K 48k fuse48
compare 128K 128k fuse128
compare +3 plus3 fuse3
