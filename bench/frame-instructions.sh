#!/bin/bash
# Host instructions per emulated frame, counted by callgrind (exact, so the
# figures hold on a busy machine): each case runs to frame 300 and to frame
# 1300, and the difference over the 1000 frames between is printed, so that
# start-up and loading cancel out. Our normal frames (picture and sound) and
# fast frames, and Debian's fuse-sdl beside them: with its sound off at its
# top speed (its fast figure) and, where its sound can run (SDL's dummy
# driver, at 100 % speed, which valgrind's slowness never lets it reach),
# with it on.
#
# Cases: the two game snapshots of the shared test data (a 128K game with
# AY music, a 48K game that drives the beeper), the programs that make sound
# (bench/sound_programs.py: the 128K AY tune and the 48K beeper program) and
# the 48K idle at its BASIC prompt. Fuse loads a 128K SNA as a machine it
# has no ROM for, so the AY tune has no Fuse figures.
#
#   bench/frame-instructions.sh [BUILD_DIR...]   (one pair of columns per build)
#
#   JOBS=4 (callgrind runs side by side) SHARED=/work/shared FUSE=0 (leaves
#   fuse-sdl out) CASES="48K beeper game" (only the cases named, by their
#   first words)
#
# Needs valgrind; fuse-sdl for its columns. Not run by CI.
set -euo pipefail
. "$(dirname "$0")/common.sh"

builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(build)
jobs=${JOBS:-4}
shared=${SHARED:-$(dirname "$0")/../../shared}
roms=$shared/roms
games=$shared/testdata/games
from=300 to=1300
command -v valgrind >/dev/null || { echo "frame-instructions: valgrind is not installed" >&2; exit 2; }
for b in "${builds[@]}"; do
    [ -x "$b/tools/zph-run/zph-run" ] || { echo "frame-instructions: no $b/tools/zph-run/zph-run" >&2; exit 2; }
done
[ -f "$roms/ZXSpectrum48k.rom" ] || { echo "frame-instructions: no ROM images in $roms" >&2; exit 2; }
[ -f "$games/chase_hq.z80" ] || { echo "frame-instructions: no game snapshots in $games" >&2; exit 2; }
fuse=1
if [ "${FUSE:-1}" = 0 ] || ! command -v fuse-sdl >/dev/null; then fuse=0; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/sound_programs.py" "$work"
mkdir -p "$work/fusehome"

# name | our arguments | Fuse's arguments (empty: no Fuse figures)
fuse_models "$roms"
cases=(
    "128K AY game (chase_hq)|--snapshot $games/chase_hq.z80|${fuse128[*]} $games/chase_hq.z80"
    "48K beeper game (bombjack)|--snapshot $games/bombjack_zx.z80|${fuse48[*]} $games/bombjack_zx.z80"
    "128K AY tune (ours)|--model zphZXSpectrum128k --snapshot $work/ay-tune.sna|"
    "48K beeper (ours)|--model zphZXSpectrum48k --snapshot $work/beeper.sna|${fuse48[*]} $work/beeper.sna"
    "48K idle (BASIC)|--model zphZXSpectrum48k|${fuse48[*]}"
)
if [ -n "${CASES:-}" ]; then
    kept=()
    for c in "${cases[@]}"; do [[ "${c%%|*}" == "$CASES"* ]] && kept+=("$c"); done
    cases=("${kept[@]}")
fi

# One callgrind run of zph-run ("ours") or fuse-sdl ("fuse FRAMES SOUND"):
# writes its instruction total to $work/NAME.ir.
count() {
    local name=$1 kind=$2; shift 2
    local grind=(valgrind --tool=callgrind --callgrind-out-file="$work/$name.out")
    if [ "$kind" = fuse ]; then
        local frames=$1 sound=$2; shift 2
        # A breakpoint at that frame exits.
        local script options=(--speed 100000 --no-sound)
        script=$(fuse_quit_at "$frames")
        [ "$sound" = 1 ] && options=(--speed 100 --sound)
        grind=(env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work/fusehome" "${grind[@]}" fuse-sdl
               "${options[@]}" --no-confirm-actions --no-traps --no-accelerate-loader --no-fastload)
        set -- "$@" --debugger-command "$script"
    fi
    "${grind[@]}" "$@" >"$work/$name.log" 2>&1 ||
        { echo "frame-instructions: failed: $kind $*" >&2; tail -5 "$work/$name.log" >&2; return 1; }
    awk '/^summary:/ { print $2 }' "$work/$name.out" >"$work/$name.ir"
}

# Every run as a line "NAME KIND ARGUMENTS...", run JOBS at a time.
runs=$work/runs
: >"$runs"
for i in "${!cases[@]}"; do
    IFS='|' read -r _ ours theirs <<<"${cases[$i]}"
    for j in "${!builds[@]}"; do
        for n in $from $to; do
            echo "c$i-b$j-normal-$n ours ${builds[$j]}/tools/zph-run/zph-run --roms $roms --frames $n $ours" >>"$runs"
            echo "c$i-b$j-fast-$n ours ${builds[$j]}/tools/zph-run/zph-run --roms $roms --frames $n --fast $ours" >>"$runs"
        done
    done
    if [ "$fuse" = 1 ] && [ -n "$theirs" ]; then
        for n in $from $to; do
            echo "c$i-fuse-fast-$n fuse $n 0 $theirs" >>"$runs"
            echo "c$i-fuse-normal-$n fuse $n 1 $theirs" >>"$runs"
        done
    fi
done
export -f count fuse_quit_at
export work
# shellcheck disable=SC2016
xargs -P "$jobs" -L 1 bash -c 'count "$@"' _ <"$runs"

# Instructions per frame of one pair of runs, or "-" where there is none.
perFrame() {
    local a=$work/$1-$from.ir b=$work/$1-$to.ir
    if [ -s "$a" ] && [ -s "$b" ]; then
        awk -v a="$(cat "$a")" -v b="$(cat "$b")" -v n=$((to - from)) 'BEGIN { printf "%.0f", (b - a) / n }'
    else
        echo -
    fi
}

header=$(printf '%-28s' "instructions per frame")
for b in "${builds[@]}"; do header+=$(printf ' %12s %12s' "normal" "fast"); done
[ "$fuse" = 1 ] && header+=$(printf ' %12s %12s' "fuse sound" "fuse silent")
echo "frames $from to $to; builds: ${builds[*]}"
echo "$header"
for i in "${!cases[@]}"; do
    line=$(printf '%-28s' "${cases[$i]%%|*}")
    for j in "${!builds[@]}"; do
        line+=$(printf ' %12s %12s' "$(perFrame "c$i-b$j-normal")" "$(perFrame "c$i-b$j-fast")")
    done
    [ "$fuse" = 1 ] && line+=$(printf ' %12s %12s' "$(perFrame "c$i-fuse-normal")" "$(perFrame "c$i-fuse-fast")")
    echo "$line"
done
