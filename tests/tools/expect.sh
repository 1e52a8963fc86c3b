#!/bin/sh
# expect.sh [--needs FILE]... [--no-display] [--stdout RE]... [--stderr RE]...
#           [--lines N] STATUS COMMAND [ARG...]
# Runs COMMAND and checks its exit status and what it printed: each --stdout
# and --stderr pattern (grep -E) must match a line of that stream, and with
# --lines the error stream must be exactly N lines. Exits 77 (skipped) when
# a --needs file is absent. --no-display runs it with no X server, no Wayland
# and no Qt platform named. An argument shared:PATH (of --needs or of the
# command) names PATH in the shared test data: in ZEPHYRINE_SHARED when set,
# and only there, else in ../shared beside the source tree.
set -u
shared="${ZEPHYRINE_SHARED:-$(cd "$(dirname "$0")/../../.." && pwd)/shared}"
in_shared() { case "$1" in shared:*) printf "%s\n" "$shared/${1#shared:}" ;; *) printf "%s\n" "$1" ;; esac; }
out_res=""; err_res=""; lines=""; nodisplay=0
while :; do
    case "$1" in
    --needs) need=$(in_shared "$2"); [ -e "$need" ] || { echo "skipped: $need is absent"; exit 77; }; shift 2 ;;
    --no-display) nodisplay=1; shift ;;
    --stdout) out_res="$out_res
$2"; shift 2 ;;
    --stderr) err_res="$err_res
$2"; shift 2 ;;
    --lines) lines="$2"; shift 2 ;;
    *) break ;;
    esac
done
want="$1"; shift
for arg; do
    shift
    set -- "$@" "$(in_shared "$arg")"
done
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
if [ $nodisplay = 1 ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" >"$dir/out" 2>"$dir/err"
else
    "$@" >"$dir/out" 2>"$dir/err"
fi
status=$?
fail=0
[ "$status" = "$want" ] || { echo "exit status $status, expected $want"; fail=1; }
check() {  # stream patterns
    echo "$2" | while IFS= read -r re; do
        [ -z "$re" ] && continue
        grep -Eq -- "$re" "$dir/$1" || echo "$1 lacks /$re/"
    done
}
missing=$( { check out "$out_res"; check err "$err_res"; } )
[ -z "$missing" ] || { echo "$missing"; fail=1; }
if [ -n "$lines" ] && [ "$(wc -l <"$dir/err")" != "$lines" ]; then
    echo "stderr has $(wc -l <"$dir/err") lines, expected $lines"; fail=1
fi
if [ $fail = 1 ]; then
    echo "--- command: $*"; echo "--- stdout:"; cat "$dir/out"; echo "--- stderr:"; cat "$dir/err"
    exit 1
fi
exit 0
