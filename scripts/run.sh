#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it: zephyrine, a
# machine window with a 48K Spectrum running. Arguments go to zephyrine,
# for example
#   ./scripts/run.sh --null-sink --seconds 10 --screenshot shot.png
#   ./scripts/run.sh --help
# With --headless first, the rest go to the windowless runner zph-run:
#   ./scripts/run.sh --headless --model zphZXSpectrum48k --frames 150 --screen-text
# Only the two programs and their resources are built, without the tests and
# benchmarks, in build-run (apart from the test build in build).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-run"
"$top/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZPH_BUILD_TESTS=OFF -DZPH_BUILD_BENCH=OFF
fi
cmake --build "$build" --parallel "${ZPH_JOBS:-$(nproc)}" --target zephyrine zph-run zph_resources
roms=()
if [ -d "$top/../shared/roms" ]; then roms=(--roms "$top/../shared/roms"); fi
if [ "${1:-}" = "--headless" ]; then
    shift
    exec "$build/tools/zph-run/zph-run" "${roms[@]}" "$@"
fi
exec "$build/src/app/zephyrine" "${roms[@]}" "$@"
