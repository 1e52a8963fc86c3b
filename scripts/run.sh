#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's main job: for now a
# Spectrum without a window (zph-run). With no arguments it boots a 48K and
# prints its screen; any arguments go to zph-run instead, for example
#   ./scripts/run.sh --model zphZXSpectrum48k --tape game.tap --keys "J SS+P SS+P ENTER" --frames 3000 --png shot.png
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run="$top/build/tools/zph-run/zph-run"
if [ $# -gt 0 ]; then exec "$run" "$@"; fi
roms=()
if [ -d "$top/../shared/roms" ]; then roms=(--roms "$top/../shared/roms"); fi
exec "$run" --model zphZXSpectrum48k "${roms[@]}" --frames 150 --screen-text --fps
