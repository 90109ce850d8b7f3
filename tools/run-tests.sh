#!/usr/bin/env bash
# Runs every test (ctest; arguments go to ctest) with nothing but loopback to reach.
here=$(cd "$(dirname "$0")/.." && pwd)
# The tests' stand-in for the help viewer goes where the add-in looks for the viewer: the
# Windows folder of the build's own prefix (never any other prefix).
prefix=$here/build/wine
if [ "${WINEPREFIX:-$prefix}" = "$prefix" ] && [ -d "$prefix/drive_c/windows" ]; then
    cp "$here/build/bin/shell-recorder.exe" "$prefix/drive_c/windows/winhlp32.exe"
fi
exec bash "$here/tools/in-namespace.sh" "$here" ctest --preset mingw "$@"
