#!/bin/sh
# options_agree.sh PROGRAM DIR: what PROGRAM --help lists is what it reads.
# Every option the help lists is taken, with a value of the kind its help
# names, and an empty value is a usage error (status 2) naming the option.
# DIR is an existing folder for options that take one.
set -u
program="$1"; dir="$2"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help) || { echo "--help failed"; exit 1; }
options=$(echo "$help" | sed -n 's/^  \(--[a-z-]*\)\( [A-Z:]*\)\{0,1\}  .*/\1\2/p')
[ -n "$options" ] || { echo "no options in the help"; exit 1; }
fail=0
count=0
echo "$options" | {
while read -r option value; do
    count=$((count + 1))
    case "$value" in
    "") sample="" ;;
    CLASS) sample=zphZXSpectrum48k ;;
    DIR) sample="$dir" ;;
    FILE|TEXT|KEYS) sample=J ;;
    FRAME|N) sample=5 ;;
    FRAME:KEYS) sample=5:J ;;
    *) echo "$option: no sample for a value $value"; fail=1; continue ;;
    esac
    if [ -z "$value" ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$option" --help > /dev/null 2>&1 \
            || { echo "$option is listed but not taken"; fail=1; }
        continue
    fi
    env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$option" "$sample" --help > /dev/null 2>&1 \
        || { echo "$option $sample is listed but not taken"; fail=1; }
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$option" "" 2>&1 >/dev/null)
    status=$?
    [ "$status" = 2 ] || { echo "$option \"\": exit status $status, expected 2"; fail=1; }
    echo "$err" | grep -q -- "$option needs a value ($value), not an empty one" \
        || { echo "$option \"\" is not told: $err"; fail=1; }
done
echo "$count options checked"
exit $fail
}
