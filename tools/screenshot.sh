#!/usr/bin/env bash
# The README's screenshots: the IDE with the add-in under Xvfb, in a Wine virtual desktop (so
# that Wine draws the window frames), with the demonstration's loopback settings and server.
# Needs Xvfb, xwd and xwininfo (x11-apps, x11-utils) and ImageMagick; the build does not.
#   tools/screenshot.sh [DIR]   (default docs/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$here/docs}")
export WINEPREFIX=${WINEPREFIX:-$here/build/wine} WINEARCH=win32 WINEDEBUG=-all
bin=${BRIMLORE_BIN:-$here/build/bin}
display=:${SCREENSHOT_DISPLAY:-97}

Xvfb "$display" -screen 0 980x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
restore() {
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
    wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
    wine reg delete 'HKCU\Software\Wine\Explorer\Desktops' /v Default /f >/dev/null 2>&1 || true
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap restore EXIT
# Wine reads these when its first program starts; the server is stopped so that the next one does.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 980x720 /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
DISPLAY=$display bash "$here/tools/in-namespace.sh" "$here" python3 "$here/tools/demo.py" \
    --bin "$bin" --work "$WINEPREFIX/drive_c/Projects" --screenshot "$out"
