#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program: zephyrine, a
# machine window with a 48K Spectrum running. Arguments go to zephyrine,
# for example
#   ./scripts/run.sh --null-sink --seconds 10 --screenshot shot.png
# With --headless first, the rest go to the windowless runner zph-run:
#   ./scripts/run.sh --headless --model zphZXSpectrum48k --frames 150 --screen-text
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
roms=()
if [ -d "$top/../shared/roms" ]; then roms=(--roms "$top/../shared/roms"); fi
if [ "${1:-}" = "--headless" ]; then
    shift
    exec "$top/build/tools/zph-run/zph-run" "${roms[@]}" "$@"
fi
exec "$top/build/src/app/zephyrine" "${roms[@]}" "$@"
