#!/usr/bin/env bash
# Installs what is needed, builds, and runs the test suite.
#
#   ./scripts/test.sh          the whole suite (what CI runs)
#   ./scripts/test.sh --quick  one optimised build and every test but the
#                              long runs (label `slow`): a developer's check
#
# The whole suite has these stages:
#   main     the optimised build (RelWithDebInfo) with every test, the long
#            exerciser and test-program runs included; its display tests run
#            under a window manager (openbox), as a desktop user has them.
#            First the same tests run without the shared data (ZEPHYRINE_SHARED
#            an empty folder, which is then the only one looked in): each test
#            that needs it skips, and none may fail (main-noshared)
#   asan     a Debug build under AddressSanitizer and UndefinedBehaviorSanitizer,
#            every test but the long runs
#   release  the release build (-O3, assertions off), warning-free like the
#            others, and the tests whose outcome can differ there (below)
#   tsan     the threading stress tests (label `stress`) under ThreadSanitizer;
#            only their programs are built (the `zph_stress_tests` target)
#   clang    the whole project, tests included, built with clang 14
#            (warning-free as with GCC), and every test but the long runs
#   fuzz     the libFuzzer targets of the media readers and of the frames
#            through chains of prefixes (clang), a fixed number of runs each
# The main build comes first, with every core; then the other builds follow
# one after another while the tests of the builds before them run beside
# them, so that the single-threaded display programs and exercisers overlap
# the compilers. The fuzz and clang stages run beside all of them from the
# start, with ZPH_JOBS (4) and ZPH_CLANG_JOBS (4) jobs, the clang build at a
# lower priority, so that it takes the cores the other builds leave idle.
# Each stage's output goes to build/test-logs/STAGE.log and is
# printed when the stage fails; the last line sums the stages up. Any stage
# failing makes the script fail, after the other stages have run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
jobs="$(nproc)"
quick=0
case "${1:-}" in
    --quick) quick=1 ;;
    "") ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

logs="$top/build/test-logs"
rm -rf "$logs"
mkdir -p "$logs"

# The release stage leaves out what runs the same code at the same level as
# the main stage: the display and window tests (`gl`), the widget and panel
# tests (`kit`), the program's documents and installation (`app`), the host
# layer's audio, input and picture filters (`host`) and the script host's
# system calls (`kel`), all of them exercised in full by the main and asan
# stages. What remains is what -O3 and NDEBUG can change: the Z80 and the
# machines (their tests carry no label), `devices`, `media`, `misc`, the
# debugger's machine bindings and disassembler, and the `stress` tests of
# the core's threads and timing. The long runs stay with the main stage.
release_exclude='slow|gl|kit|app|host|kel'

pids=()
kill_tree() {
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do kill_tree "$child"; done
    kill "$1" 2>/dev/null || true
}
stop_stages() { for p in "${pids[@]}"; do kill_tree "$p"; done; }
trap 'stop_stages; exit 130' INT TERM

# stage NAME COMMAND...: runs COMMAND with its output in the stage's log and
# records its status and time.
stage() {
    local name="$1"; shift
    local start=$SECONDS rc=0
    echo "$name" >>"$logs/order"
    echo "$(date +%H:%M:%S) $name: started"
    "$@" >"$logs/$name.log" 2>&1 || rc=$?
    echo "$rc $((SECONDS - start))" >"$logs/$name.status"
    if ((rc == 0)); then
        echo "$(date +%H:%M:%S) $name: passed in $((SECONDS - start)) s"
    else
        echo "$(date +%H:%M:%S) $name: FAILED (status $rc) after $((SECONDS - start)) s (its output follows at the end)"
    fi
    return "$rc"
}
# later NAME COMMAND...: the stage in the background.
later() { stage "$@" & pids+=($!); }

build_main() { "$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo; }
test_main() {
    ZPH_WINDOW_MANAGER=openbox ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 1500 "$@"
}
# Every test of the main build with no shared data to find.
test_noshared() {
    local empty="$top/build/no-shared-data"
    rm -rf "$empty"
    mkdir -p "$empty"
    ZEPHYRINE_SHARED="$empty" test_main --timeout 600
}
build_asan() {
    "$top/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DZPH_SANITIZE=address -DZPH_BUILD_BENCH=OFF
}
test_asan() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-exclude slow --timeout 900
}
build_release() { "$top/scripts/build.sh" build-release -DCMAKE_BUILD_TYPE=Release -DZPH_BUILD_BENCH=OFF; }
test_release() {
    ctest --test-dir build-release --output-on-failure --parallel "$jobs" --label-exclude "$release_exclude" \
        --timeout 900
}
build_tsan() {
    "$top/scripts/build.sh" build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPH_SANITIZE=thread -DZPH_BUILD_BENCH=OFF \
        -- zph_stress_tests
}
test_tsan() {
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir build-tsan --output-on-failure --label-regex stress --timeout 600
}
build_clang() {
    CC=clang-14 CXX=clang++-14 ZPH_JOBS="${ZPH_CLANG_JOBS:-4}" nice -n 10 "$top/scripts/build.sh" build-clang \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
}
test_clang() {
    ctest --test-dir build-clang --output-on-failure --parallel "$jobs" --label-exclude slow --timeout 900
}
fuzz() { ZPH_JOBS="${ZPH_JOBS:-4}" "$top/tools/fuzz.sh" "$top/build-fuzz" 2000; }

start=$SECONDS
"$top/scripts/install-deps.sh"

if ((quick)); then
    if stage main-build build_main; then stage main-tests test_main --label-exclude slow || true; fi
else
    # The fuzzers and the clang build have their own compiler and jobs: from the start.
    later fuzz fuzz
    { if stage clang-build build_clang; then stage clang-tests test_clang; fi; } &
    pids+=($!)
    # The two runs of the main build's tests one after the other: they share
    # its folder.
    if stage main-build build_main; then
        { stage main-noshared test_noshared || true; stage main-tests test_main; } &
        pids+=($!)
    fi
    if stage asan-build build_asan; then later asan-tests test_asan; fi
    if stage release-build build_release; then later release-tests test_release; fi
    if stage tsan-build build_tsan; then later tsan-tests test_tsan; fi
    for p in "${pids[@]}"; do wait "$p" || true; done
fi

# The failing stages' output, then one line for all of them.
summary=""
failed=0
while read -r name; do
    rc=1 seconds="?"
    [ -f "$logs/$name.status" ] && read -r rc seconds <"$logs/$name.status"
    if ((rc == 0)); then
        result="ok"
    else
        result="FAILED"; failed=1
        echo "==== $name FAILED; its output ($logs/$name.log):"
        cat "$logs/$name.log"
        echo "==== end of $name"
    fi
    summary+="${summary:+ | }$name $result ${seconds}s"
done <"$logs/order"
echo "stages: $summary | total $((SECONDS - start))s"
exit "$failed"
