#!/usr/bin/env bash
# Builds the libFuzzer targets of the media readers, of the files the program
# keeps and of the frames through chains of prefixes (tests/fuzz) with clang,
# writes their seeds (the project's own writers, the shared test data, chain
# programs) and runs each target for a fixed number of executions (the chain
# programs, each a hundred times as long to run, a quarter of them), ZPH_JOBS
# targets at a time.
#   tools/fuzz.sh [build folder] [runs] [targets...]
# With runs 0 each target runs for ZPH_FUZZ_SECONDS instead (a long run);
# the corpus each run grew is kept in the build folder (corpus-<target>).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/build-fuzz}"
runs="${2:-20000}"
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
((${#targets[@]})) || targets=(tzx pzx csw tap sna z80 dsk gzip json chains package machines gamepads)
shared="${ZEPHYRINE_SHARED:-$top/../shared}"
jobs="${ZPH_JOBS:-4}"
cxx=clang++
command -v clang++-14 >/dev/null && cxx=clang++-14
cmake -S "$top/tests/fuzz" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
ninja -C "$out" -j "$jobs" >/dev/null

rm -rf "$out/seeds"
ASAN_OPTIONS=detect_leaks=1 "$out/zph_fuzz_seeds" "$out/seeds" "$shared"
export ZEPHYRINE_ROMS="$shared/roms"

# The tapes are cut to 8 KB: long tapes only repeat their blocks. The other
# formats keep the length of their largest seed.
max_len() { case "$1" in tzx|pzx|csw|tap) echo "-max_len=8192" ;; esac; }
# A chain program runs three frames twice over, one of them T-state by
# T-state (a tenth of a second each): a quarter of the runs.
runs_of() { case "$1" in chains) echo $(( (runs + 3) / 4 )) ;; *) echo "$runs" ;; esac; }

run() {
    local t="$1" corpus="$out/corpus-$1" log="$out/fuzz_$1.log" limit
    rm -rf "$corpus"; mkdir -p "$corpus"
    cp "$out/seeds/$t"/* "$corpus/"
    if [ "$runs" -gt 0 ]; then limit="-runs=$(runs_of "$t")"; else limit="-max_total_time=${ZPH_FUZZ_SECONDS:-600}"; fi
    if ASAN_OPTIONS=detect_leaks=1 "$out/fuzz_$t" "$limit" $(max_len "$t") -rss_limit_mb=2048 -timeout=30 \
        -artifact_prefix="$out/crash-$t-" -print_final_stats=1 "$corpus" >"$log" 2>&1; then
        echo "fuzz_$t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || tail -1 "$log")"
    else
        echo "fuzz_$t FAILED:"; tail -40 "$log"; return 1
    fi
}

failed=0; running=0
for t in "${targets[@]}"; do
    if ((running >= jobs)); then wait -n || failed=1; running=$((running - 1)); fi
    run "$t" &
    running=$((running + 1))
done
while ((running > 0)); do wait -n || failed=1; running=$((running - 1)); done
exit "$failed"
