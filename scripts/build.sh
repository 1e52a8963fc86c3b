#!/usr/bin/env bash
# build.sh DIR [cmake options...] [-- targets...]: configures (once) and
# builds into DIR, everything or only the targets named after `--`, with
# ZPH_JOBS jobs (all the cores by default).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
options=()
while (($#)) && [ "$1" != "--" ]; do options+=("$1"); shift; done
(($#)) && shift
targets=()
for t in "$@"; do targets+=(--target "$t"); done
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$dir" -G Ninja "${options[@]}"
fi
cmake --build "$dir" --parallel "${ZPH_JOBS:-$(nproc)}" "${targets[@]}"
