#!/usr/bin/env bash
# `make run`: the IDE with the add-in. With a display, the IDE's window; without one, a short
# demonstration script whose transcript is printed. Runs without network access beyond loopback.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wine} WINEARCH=win32 WINEDEBUG=-all
bin=$here/build/bin
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

if [ -n "${DISPLAY:-}" ]; then
    driver=x11
    cmd=(wine "$bin/ide-host.exe" --splash 1500 "$here/samples/Shapes.pas")
else
    driver=null
    cmd=(wine "$bin/ide-host.exe" --splash 500 --script "$here/samples/demo.script")
fi
inner='ip link set lo up; wine reg add "HKCU\Software\Wine\Drivers" /v Graphics /d "$0" /f >/dev/null 2>&1; cd "$1"; shift; "$@"; rc=$?; wine reg add "HKCU\Software\Wine\Drivers" /v Graphics /d null /f >/dev/null 2>&1; wineserver -k; exit $rc'
if [ "$(id -u)" -eq 0 ]; then
    exec unshare -n bash -c "$inner" "$driver" "$here/samples" "${cmd[@]}"
else
    exec unshare -rn bash -c "$inner" "$driver" "$here/samples" "${cmd[@]}"
fi
