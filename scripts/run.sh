#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's main job: for now
# the Z80 core on the instruction exerciser's workload, as a benchmark.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$top/build/bench/zph_bench_z80" "$@"
