#!/usr/bin/env bash
# Runs a GL test program on a display: the current one, or a private Xvfb
# server when there is none and xvfb-run is installed. Mesa's software
# renderer draws, so the pictures are the same on every machine.
set -euo pipefail
export LIBGL_ALWAYS_SOFTWARE=1
if [ -n "${DISPLAY:-}" ] || ! command -v xvfb-run > /dev/null; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
