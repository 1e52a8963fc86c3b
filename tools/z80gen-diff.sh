#!/bin/sh
# What a change of the Z80 generator changes in the C++ it generates (which
# is made at build time and never committed): the generator of revision REV
# (tools/z80gen*, as committed there) and the work tree's each write their
# output into a directory of their own, and the two are compared.
#
# Usage: tools/z80gen-diff.sh REV [DIFF-OPTION...]
#   e.g. tools/z80gen-diff.sh HEAD~1, or tools/z80gen-diff.sh main -w to
#   leave out changes in whitespace. The options go to diff (default -u).
# Exit status: 0 when the output is the same, 1 when it differs, 2 when
# either generator fails (its messages are shown) or REV has none.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 REV [DIFF-OPTION...]" >&2
    exit 2
fi
rev=$1
shift
[ $# -gt 0 ] || set -- -u

top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/z80gen-diff.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM

# REV's generator: every tools/z80gen* file as committed there.
mkdir -p "$tmp/rev-tools/tools"
files=$(git -C "$top" ls-tree --name-only "$rev" -- tools/ 2>/dev/null | grep '^tools/z80gen' || true)
if [ -z "$files" ]; then
    echo "$0: no tools/z80gen* at $rev" >&2
    exit 2
fi
for f in $files; do
    git -C "$top" show "$rev:$f" >"$tmp/rev-tools/$f"
done

# The output directories are named after REV (made a plain name) and "work-tree".
name=$(printf '%s' "$rev" | tr -c 'A-Za-z0-9._~^-' '_')
python3 "$tmp/rev-tools/tools/z80gen.py" --out "$tmp/out/$name" >"$tmp/rev.log" 2>&1 || {
    cat "$tmp/rev.log" >&2
    echo "$0: the generator of $rev failed" >&2
    exit 2
}
python3 "$top/tools/z80gen.py" --out "$tmp/out/work-tree" >"$tmp/work.log" 2>&1 || {
    cat "$tmp/work.log" >&2
    echo "$0: the work tree's generator failed" >&2
    exit 2
}

# Paths in the difference read REV/z80_run_bus.h and work-tree/z80_run_bus.h.
cd "$tmp/out"
status=0
diff -r -N "$@" "$name" work-tree || status=$?
exit "$status"
