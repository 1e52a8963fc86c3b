#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: the
# optimised build with every test (the long exerciser and test-program runs
# included), the release build without the long runs, then a build under
# AddressSanitizer and UndefinedBehaviorSanitizer without the long runs, then
# the threading stress tests under ThreadSanitizer, then the fuzz targets.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
jobs="$(nproc)"

"$top/scripts/install-deps.sh"

"$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The display tests of this stage run under a window manager (openbox), as a
# desktop user has them; the later stages run them on a bare X server.
ZPH_WINDOW_MANAGER=openbox ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 1500

# The release build (-O3, assertions off): warning-free too, and every test
# but the long runs.
"$top/scripts/build.sh" build-release -DCMAKE_BUILD_TYPE=Release -DZPH_BUILD_BENCH=OFF
ctest --test-dir build-release --output-on-failure --parallel "$jobs" --label-exclude slow --timeout 900

"$top/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DZPH_SANITIZE=address -DZPH_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-exclude slow --timeout 900

"$top/scripts/build.sh" build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPH_SANITIZE=thread -DZPH_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure --label-regex stress --timeout 600

# The media readers' libFuzzer targets (clang), a fixed number of runs each.
ZPH_JOBS="${ZPH_JOBS:-4}" "$top/tools/fuzz.sh" "$top/build-fuzz" 2000
