#!/usr/bin/env bash
# Builds the tape readers' libFuzzer targets with clang (tests/fuzz) and runs
# each for a fixed number of executions, seeded with the shared tapes.
#   tools/fuzz-tapes.sh [build folder] [runs]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/build-fuzz}"
runs="${2:-20000}"
shared="${ZEPHYRINE_SHARED:-$top/../shared}"
cc=clang; cxx=clang++
command -v clang++-14 >/dev/null && cc=clang-14 && cxx=clang++-14
cmake -S "$top/tests/fuzz" -B "$out" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
ninja -C "$out" -j "${ZPH_JOBS:-4}" >/dev/null
for ext in tzx pzx csw tap; do
    corpus="$out/corpus-$ext"
    rm -rf "$corpus"; mkdir -p "$corpus"
    for f in "$shared"/testdata/tapes/*."$ext" "$shared"/testdata/media/libspectrum/*."$ext"; do
        [ -f "$f" ] && cp "$f" "$corpus/"
    done
    echo "fuzz_$ext: $runs runs"
    ASAN_OPTIONS=detect_leaks=1 "$out/fuzz_$ext" -runs="$runs" -max_len=8192 -rss_limit_mb=1024 -timeout=20 \
        "$corpus" 2>"$out/fuzz_$ext.log" || { tail -40 "$out/fuzz_$ext.log"; exit 1; }
    grep -E "^#[0-9]+ *DONE" "$out/fuzz_$ext.log" || tail -2 "$out/fuzz_$ext.log"
done
