#!/bin/sh
# readonly_folder_disk.sh ZPH_RUN ROMS DISK: a writable disk whose folder
# this user cannot write (so no new image can be put in its place) is said
# to stay write-protected when it is inserted, not at the first write-back.
# As root, who may write any folder, it runs as the user nobody.
set -u
run="$1"; roms="$2"; disk="$3"
[ -e "$disk" ] || { echo "skipped: $disk is absent"; exit 77; }
dir=$(mktemp -d); trap 'chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
mkdir "$dir/locked"
cp "$disk" "$dir/locked/d.dsk"
chmod 0666 "$dir/locked/d.dsk"  # the file itself may be written
chmod 0555 "$dir/locked"
chmod 0755 "$dir"
as=""
if [ "$(id -u)" = 0 ]; then
    command -v setpriv > /dev/null || { echo "skipped: no setpriv to run as another user"; exit 77; }
    as="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
err=$($as "$run" --roms "$roms" --model zphZXSpectrumPlus3 --disk "$dir/locked/d.dsk" --disk-writable \
    --frames 1 --fast 2>&1 >/dev/null)
status=$?
[ "$status" = 0 ] || { echo "exit status $status: $err"; exit 1; }
echo "$err" | grep -q "^zph-run: the disk $dir/locked/d.dsk is read-only: it stays write-protected$" \
    || { echo "not told at insert: $err"; exit 1; }
echo "told: $err"
