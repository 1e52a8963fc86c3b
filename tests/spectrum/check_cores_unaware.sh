#!/bin/sh
# check_cores_unaware.sh STAMP COMPILER FLAGS... -- SOURCES...: fails when a
# source includes the snapshot's list (zphMachineSnapshot.h), even through
# other headers; otherwise touches STAMP and writes STAMP.d, the headers
# seen (for the next check). The extra-field test build reuses the objects
# of these sources, which must therefore not depend on the list.
set -eu
stamp="$1"; cxx="$2"; shift 2
flags=""
while [ "$1" != "--" ]; do flags="$flags $1"; shift; done
shift
: >"$stamp.d.new"
for source; do
    # shellcheck disable=SC2086
    deps="$("$cxx" -std=c++20 $flags -MM -MG -MT "$stamp" "$source")"
    if printf '%s\n' "$deps" | tr ' \\' '\n\n' | grep 'zphMachineSnapshot\.h$' >/dev/null; then
        echo "$source includes zphMachineSnapshot.h: build it among zph_spectrum_extra_field's own sources" >&2
        rm -f "$stamp.d.new"
        exit 1
    fi
    printf '%s\n' "$deps" >>"$stamp.d.new"
done
mv "$stamp.d.new" "$stamp.d"
touch "$stamp"
