#!/usr/bin/env bash
# Runs a command with the settings folder of the prefix ($WINEPREFIX, the test's slot) on a file
# system of BYTES bytes of its own: a full disk for the settings file and the icon cache. The
# mount lives in the slot's own mount namespace and goes again when the command ends.
# Usage: on-full-disk.sh BYTES COMMAND [ARG...]
set -u
bytes=$1
shift
folder="$WINEPREFIX/drive_c/ProgramData/Vexamo/Brimlore"
mkdir -p "$folder"
if ! mount -t tmpfs -o size="$bytes" brimlore-full-disk "$folder"; then
    echo "on-full-disk: no small file system could be made; the tests skip themselves" >&2
    exec "$@"
fi
trap 'umount -l "$folder"' EXIT
"$@"
