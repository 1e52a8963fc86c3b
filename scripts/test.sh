#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: the
# optimised build with every test (the long exerciser runs included), then a
# build under AddressSanitizer and UndefinedBehaviorSanitizer without them.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
jobs="$(nproc)"

"$top/scripts/install-deps.sh"

"$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 1500

"$top/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DZPH_SANITIZE=ON -DZPH_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-exclude slow --timeout 600
