#!/usr/bin/env bash
# Runs the benchmark program inside a network namespace of its own with only loopback, like the
# tests; arguments name the measurements to run (default: all).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wine} WINEARCH=win32 WINEDEBUG=-all
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
inner='ip link set lo up && wineserver -p60 && wine cmd /c exit </dev/null >/dev/null 2>&1 && cd "$0/build/bin" && wine benchmark.exe "$@"; rc=$?; wineserver -k 2>/dev/null; exit $rc'
if [ "$(id -u)" -eq 0 ]; then
    exec unshare -n bash -c "$inner" "$here" "$@"
else
    exec unshare -rn bash -c "$inner" "$here" "$@"
fi
