#!/bin/bash
# Emulated frames per host CPU second of zph-run against Debian's fuse-sdl,
# run side by side on one pinned core: interleaved pairs (ours, fuse, ours,
# fuse ...), each rate taken between two frame counts so that start-up and
# booting cancel out, and the median ratio of the pairs printed per case.
#
# Cases: the 48K at the BASIC prompt, the 128K, +2A and +3 on their menus,
# the 48K loading a TZX through the ROM loader, and the programs that make
# sound (bench/sound_programs.py: a 128K one playing a tune on the AY, a 48K
# one beeping while it draws, loaded as snapshots, the 128K one as a Z80
# file); our normal frames
# (picture and sound, no pacing) and fast frames against fuse-sdl at its
# top speed with sound off and SDL's dummy video. Then our +3 during a disk
# transfer, with the drive's motor off and on, against the +3 idle
# (zph_bench_spectrum).
#
#   bench/vs-fuse.sh [BUILD_DIR]    (PAIRS=7 CORE=3 SHARED=/work/shared)
#
# Needs fuse-sdl (apt-get install fuse-emulator-sdl); not run by CI.
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=${1:-build}
pairs=${PAIRS:-7}
core=${CORE:-3}
shared=${SHARED:-$(dirname "$0")/../../shared}
roms=$shared/roms
run=$build/tools/zph-run/zph-run
command -v fuse-sdl >/dev/null || { echo "vs-fuse: fuse-sdl is not installed" >&2; exit 2; }
[ -x "$run" ] || { echo "vs-fuse: no $run (build the zph-run target)" >&2; exit 2; }
[ -f "$roms/ZXSpectrum48k.rom" ] || { echo "vs-fuse: no ROM images in $roms" >&2; exit 2; }
fusehome=$(mktemp -d)
programs=$(mktemp -d)
trap 'rm -rf "$fusehome" "$programs"' EXIT
python3 "$(dirname "$0")/sound_programs.py" "$programs"
# fuse-sdl takes a 128K SNA for a Pentagon's and waits for a ROM it has not
# got: both run the AY tune from a 128K Z80 file, written by zph-run.
"$run" --roms "$roms" --model zphZXSpectrum128k --snapshot "$programs/ay-tune.sna" --frames 0 \
    --save-snapshot "$programs/ay-tune.z80"

# Host CPU seconds (user and system) of a command pinned to the core: the
# machine is shared, so time spent waiting for the core is left out.
seconds() {
    taskset -c "$core" python3 -c '
import resource, subprocess, sys
if subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
    sys.exit(1)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.6f" % (r.ru_utime + r.ru_stime))' "$@" || { echo "vs-fuse: failed: $*" >&2; exit 1; }
}

# fuse-sdl until frame N: a breakpoint at that frame exits. With `typeLoad`
# set, LOAD "" and ENTER go into the ROM's last-key variable (LAST_K, with
# bit 5 of FLAGS) at frames 150-180 and the tape starts when the ROM loader
# runs (fuse's loader detection); tape traps and loader acceleration stay
# off, so the tape loads in real time through the ROM.
fuse() {
    local frames=$1; shift
    local script="" id=1
    if [ -n "${typeLoad:-}" ]; then
        for key in "150 239" "160 34" "170 34" "180 13"; do
            set -- $key "$@"
            script+=$(printf 'break time 100 if spectrum:frames==%d\ncommands %d\nset 23560 %d\nset 23611 [23611]|32\ncontinue\nend\n' "$1" "$id" "$2")
            script+=$'\n'
            shift 2
            id=$((id + 1))
        done
    fi
    script+=$(fuse_quit_at "$frames" "$id")
    seconds env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$fusehome" fuse-sdl --no-sound \
        --speed 100000 --no-confirm-actions --no-traps --no-accelerate-loader --no-fastload "$@" \
        --debugger-command "$script"
}

ours() {
    local frames=$1; shift
    seconds "$run" --roms "$roms" --frames "$frames" "$@"
}

fuse_models "$roms"
tape=$shared/testdata/tapes/elautobus.tzx
load=(--tape "$tape" --keys "J SS+P SS+P ENTER" --keys-at 100)
fuseLoad=(--tape "$tape")

# case NAME FROM TO "OURS ARGS" "FUSE ARGS" (arrays by name)
compare() {
    local name=$1 from=$2 to=$3 oursArgs=$4 fuseArgs=$5
    local -n o=$oursArgs f=$fuseArgs
    local normal=() fast=() fuseRates=() oursRates=() fastRates=()
    for ((i = 0; i < pairs; ++i)); do
        local a b c d e g
        a=$(ours "$from" "${o[@]}"); b=$(ours "$to" "${o[@]}")
        c=$(fuse "$from" "${f[@]}"); d=$(fuse "$to" "${f[@]}")
        e=$(ours "$from" --fast "${o[@]}"); g=$(ours "$to" --fast "${o[@]}")
        local n=$((to - from))
        local rn rf rq
        rn=$(awk -v n=$n -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", n / (b - a) }')
        rf=$(awk -v n=$n -v a="$c" -v b="$d" 'BEGIN { printf "%.1f", n / (b - a) }')
        rq=$(awk -v n=$n -v a="$e" -v b="$g" 'BEGIN { printf "%.1f", n / (b - a) }')
        oursRates+=("$rn"); fuseRates+=("$rf"); fastRates+=("$rq")
        normal+=("$(awk -v x="$rn" -v y="$rf" 'BEGIN { printf "%.3f", x / y }')")
        fast+=("$(awk -v x="$rq" -v y="$rf" 'BEGIN { printf "%.3f", x / y }')")
    done
    printf '%-22s normal %8.0f fps  fast %8.0f fps  fuse %8.0f fps  normal/fuse %5.2fx  fast/fuse %5.2fx\n' \
        "$name" "$(printf '%s\n' "${oursRates[@]}" | median)" "$(printf '%s\n' "${fastRates[@]}" | median)" \
        "$(printf '%s\n' "${fuseRates[@]}" | median)" "$(printf '%s\n' "${normal[@]}" | median)" \
        "$(printf '%s\n' "${fast[@]}" | median)"
}

o48=(--model zphZXSpectrum48k); o128=(--model zphZXSpectrum128k)
o2a=(--model zphZxSpectrumPlus2A); o3=(--model zphZXSpectrumPlus3)
o48tape=(--model zphZXSpectrum48k "${load[@]}")
f48tape=("${fuse48[@]}" "${fuseLoad[@]}")
o128ay=(--model zphZXSpectrum128k --snapshot "$programs/ay-tune.z80")
f128ay=("${fuse128[@]}" "$programs/ay-tune.z80")
o48beeper=(--model zphZXSpectrum48k --snapshot "$programs/beeper.sna")
f48beeper=("${fuse48[@]}" "$programs/beeper.sna")

echo "pairs: $pairs, core $core (medians of the pairs' rates and ratios)"
compare "48K BASIC" 300 5300 o48 fuse48
compare "128K menu" 300 5300 o128 fuse128
compare "+2A menu" 300 5300 o2a fuse2a
compare "+3 menu" 300 5300 o3 fuse3
typeLoad=1 compare "48K loading TZX" 300 1300 o48tape f48tape
compare "128K AY tune" 300 5300 o128ay f128ay
compare "48K beeper" 300 5300 o48beeper f48beeper

bench=$build/bench/zph_bench_spectrum
if [ -x "$bench" ]; then
    taskset -c "$core" "$bench" --benchmark_filter='Plus3(Transfer)?(MotorOn)?NormalFrames' --benchmark_min_time=2 \
        --benchmark_format=csv 2>/dev/null | awk -F, '/Plus3NormalFrames/ { idle = $3 } /TransferNormal/ { busy = $3 }
        /MotorOnNormal/ { motor = $3 }
        END { if (idle && busy) printf "+3 disk transfer      %.0f us per frame against %.0f idle: %.2fx idle\n", busy / 1000, idle / 1000, busy / idle
              if (idle && motor) printf "  with the motor on    %.0f us per frame: %.2fx idle\n", motor / 1000, motor / idle }'
fi
