#!/usr/bin/env bash
# first_frame_test.sh PROGRAM: ZEPHYRINE_FIRST_FRAME=quit makes
# the program report its start-up stages once its first picture is on the
# screen and then quit by itself, with 0: a machine window (its first
# emulated frame) and the launcher (its first paint). The stages come in
# the order they happen, each after the one before. The ROM images are those
# of the shared test data (ZEPHYRINE_SHARED when set, else ../shared beside
# the source tree); without them the machine still draws.
set -euo pipefail
program="$1"
shared="${ZEPHYRINE_SHARED:-$(cd "$(dirname "$0")/../../.." && pwd)/shared}"
roms=()
[ -d "$shared/roms" ] && roms=(--roms "$shared/roms")
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
check() {
    local out
    out="$(HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" SDL_AUDIODRIVER=dummy \
        ZEPHYRINE_FIRST_FRAME=quit timeout 60 "$program" --null-sink "$@" 2>&1)" ||
        { echo "zephyrine $* did not quit by itself with 0:"; echo "$out"; exit 1; }
    local line
    line="$(grep '^zephyrine: started ' <<< "$out")" || { echo "no start-up line from zephyrine $*:"; echo "$out"; exit 1; }
    [ "$(grep -c '^zephyrine: started ' <<< "$out")" = 1 ] || { echo "more than one start-up line: $out"; exit 1; }
    # main=... application=... window=... shown=..., rising, then the
    # processor times.
    awk -v want="$want" '{
        last = -1; names = ""
        if ($(NF - 1) !~ /^cpu=[0-9.]+$/ || $NF !~ /^main-cpu=[0-9.]+$/) { print "no processor times: " $0; exit 1 }
        for (i = 3; i <= NF - 2; ++i) {
            split($i, kv, "=")
            if (kv[2] !~ /^[0-9.]+$/ || kv[2] + 0 < last) { print "stage out of order: " $0; exit 1 }
            last = kv[2] + 0; names = names " " kv[1]
        }
        if (names !~ want) { print "stages" names ", not" want; exit 1 }
    }' <<< "$line"
    echo "zephyrine $*: $line"
}
want=" main machine application .*window .*shown$" check "${roms[@]}" --model zphZXSpectrum48k
want=" main application window shown$" check
