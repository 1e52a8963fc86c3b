#!/bin/sh
# check_exports.sh PROGRAM MODULE_COUNT EXPORT_LIST
# The program's dynamic symbol table holds one luaJIT_BC_ symbol per module
# of the manifest and, of the C names defined in the program, only those of
# the export list (besides main and the linker's markers; C++ names of the
# standard library that shared libraries also define are the linker's
# doing, and a sanitizer's runtime exports its own). If the program runs
# Lua, it is LuaJIT alone, with LPeg linked in.
set -eu
program=$1 count=$2 list=$3
fail=0
defined=$(nm -D --defined-only "$program" | awk '{print $3}')
modules=$(printf '%s\n' "$defined" | grep -c '^luaJIT_BC_' || true)
if [ "$modules" != "$count" ]; then
    echo "exported module symbols: $modules, manifest: $count"; fail=1
fi
listed=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$list")
for symbol in $(printf '%s\n' "$defined" | grep -v -e '^_Z' -e '@'); do
    case "$symbol" in
        main | _edata | _end | __bss_start | _IO_stdin_used | __data_start | data_start | _init | _fini) continue ;;
        # A sanitizer's runtime exports its own.
        __asan_* | __ubsan_* | __lsan_* | __tsan_* | __sanitizer_*) continue ;;
    esac
    if ! printf '%s\n' "$listed" | grep -q -x "$symbol"; then
        echo "exported but not in the export list: $symbol"; fail=1
    fi
done
if ldd "$program" | grep -E 'liblua5\.[0-9]|lpeg'; then
    echo "a second Lua or LPeg's shared library is linked"; fail=1
fi
if ldd "$program" | grep -q libluajit-5.1 && nm "$program" | grep -q ' U luaopen_lpeg'; then
    echo "LPeg is not linked in"; fail=1
fi
exit $fail
