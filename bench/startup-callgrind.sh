#!/bin/bash
# Instructions of start-up, counted by callgrind (exact on a busy machine,
# where bench/startup.sh's times are not): zph-run from the process's start
# to its first frame, and zephyrine's main thread from the start to the
# window's first frame with the machine's picture (under a private Xvfb,
# Mesa's software rasteriser). For each, the total and the functions that
# take the most of it (inclusive, ours and the libraries').
#
#   bench/startup-callgrind.sh [BUILD_DIR [OLD_BUILD_DIR]]   (MODEL=zphZXSpectrum48k TOP=25
#                                                             SHARED=/work/shared KEEP=DIR)
#
# With an old build, both are counted and their totals printed side by side.
# Needs valgrind and Xvfb; not run by CI.
set -euo pipefail

new=${1:-build}
old=${2:-}
model=${MODEL:-zphZXSpectrum48k}
top=${TOP:-25}
shared=${SHARED:-$(dirname "$0")/../../shared}
command -v valgrind >/dev/null || { echo "startup-callgrind: valgrind is not installed" >&2; exit 2; }
[ -d "$shared/roms" ] || { echo "startup-callgrind: no ROM images in $shared/roms" >&2; exit 2; }
export ZEPHYRINE_ROMS=$shared/roms

work=$(mktemp -d)
. "$(dirname "$0")/display.sh"
start_display startup-callgrind
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$HOME"
# KEEP=DIR keeps the callgrind files there (for callgrind_annotate).
files=${KEEP:-$work}
mkdir -p "$files"

# count NAME OUT_PREFIX TRIGGER COMMAND...: the instructions of the main
# thread before TRIGGER is first called (its first dump).
count() {
    local name=$1 out=$2 trigger=$3
    shift 3
    valgrind --tool=callgrind --separate-threads=yes --dump-before="$trigger" \
        --callgrind-out-file="$out" "$@" >/dev/null 2>"$out.log" || true
    local first
    first=$(ls "$out".1-01 "$out"-01.1 2>/dev/null | head -1 || true)
    [ -n "$first" ] || { echo "startup-callgrind: $name never reached its first frame" >&2; cat "$out.log" >&2; return 1; }
    echo "$first"
}

total() { awk '/^summary:/ { print $2 }' "$1"; }

report() {  # build
    local b=$1 tag
    tag=$(echo "$b" | tr '/' '_')
    local run=$b/tools/zph-run/zph-run win=$b/src/app/zephyrine
    local r w
    r=$(count zph-run "$files/run-$tag" 'zphHeadlessRunner::runFrame*' "$run" --model "$model" --frames 1)
    w=$(ZEPHYRINE_FIRST_FRAME=quit count zephyrine "$files/win-$tag" 'zphStartupClock::shown*' "$win" --model "$model")
    printf '%s: zph-run to its first frame %s instructions; zephyrine main thread to the first frame %s\n' \
        "$b" "$(total "$r" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')" "$(total "$w" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')"
    if [ -z "$old" ] || [ "$b" = "$new" ]; then
        for f in "$r" "$w"; do
            echo "  top of $(basename "$f" | cut -d- -f1) (inclusive):"
            callgrind_annotate --inclusive=yes "$f" 2>/dev/null |
                awk -v n="$top" '/^-+$/ { d++; next } d >= 3 && NF && !/\?\?\?:0x/ && shown++ < n' |
                cut -c1-160 | sed 's/^/    /'
        done
    fi
}

echo "callgrind, $model (main thread only for the window)"
[ -n "$old" ] && report "$old"
report "$new"
