#!/usr/bin/env bash
# `make run`: the IDE with the add-in on samples/Shapes.pas. With a display, the IDE's window;
# without one, the demonstration script samples/demo.script, printed as a transcript. Both start
# from settings that point every web address at a loopback server of their own (tools/demo.py)
# and run in a network namespace with only loopback.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wine} WINEARCH=win32 WINEDEBUG=-all
bin=${BRIMLORE_BIN:-$here/build/bin}

if [ -n "${DISPLAY:-}" ]; then
    driver=x11
    mode=--window
else
    driver=null
    mode=--transcript
fi
# The graphics driver is read as Wine's first programs start, so it is set before anything runs
# in the namespace, and set back to the null driver the tests use afterwards.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$driver" /f >/dev/null 2>&1
wineserver -w 2>/dev/null || true
restore() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    if [ "$driver" != null ]; then
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
        wineserver -w 2>/dev/null || true
    fi
}
trap restore EXIT

bash "$here/tools/in-namespace.sh" "$here" python3 "$here/tools/demo.py" --bin "$bin" "$mode"
