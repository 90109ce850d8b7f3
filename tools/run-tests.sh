#!/usr/bin/env bash
# Runs every test inside a network namespace of its own with only loopback, so that nothing a
# test starts can reach beyond this machine. The wineserver must live in that namespace too
# (Wine opens sockets there), so any server on the prefix is stopped first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wine} WINEARCH=win32 WINEDEBUG=-all
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# Wine's own background processes start with the first program; start them here with their
# output going nowhere, or they would hold the test runner's output pipes open.
inner='ip link set lo up && wineserver -p60 && wine cmd /c exit </dev/null >/dev/null 2>&1 && cd "$0" && ctest --preset mingw "$@"; rc=$?; wineserver -k 2>/dev/null; exit $rc'
if [ "$(id -u)" -eq 0 ]; then
    exec unshare -n bash -c "$inner" "$here" "$@"
else
    exec unshare -rn bash -c "$inner" "$here" "$@"
fi
