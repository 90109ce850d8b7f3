#!/usr/bin/env bash
# `make run`: the IDE with the add-in on samples/Shapes.pas. With a display, the IDE's window in a
# Wine virtual desktop the size of the display (Wine draws the frames, titles and caption
# buttons, and the focus follows clicks as on Windows); without one, the demonstration script
# samples/demo.script, printed as a transcript. Both start from settings that point every web
# address at a loopback server of their own (tools/demo.py) and run in a network namespace with
# only loopback.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wine} WINEARCH=win32 WINEDEBUG=-all
bin=${BRIMLORE_BIN:-$here/build/bin}

# The size of the X display, as WIDTHxHEIGHT (1024x768 when it cannot be read).
display_size() {
    python3 - <<'PY' 2>/dev/null || echo 1024x768
import ctypes, ctypes.util
x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDefaultScreen.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    raise SystemExit(1)
screen = x11.XDefaultScreen(display)
print("%dx%d" % (x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)))
x11.XCloseDisplay(display)
PY
}

if [ -n "${DISPLAY:-}" ]; then
    driver=x11
    mode=--window
else
    driver=null
    mode=--transcript
fi
# The graphics driver and the desktop are read as Wine's first programs start, so they are set
# before anything runs in the namespace, and set back to what the tests use afterwards.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$driver" /f >/dev/null 2>&1
if [ "$driver" = x11 ]; then
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$(display_size)" /f \
        >/dev/null 2>&1
fi
wineserver -w 2>/dev/null || true
restore() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    if [ "$driver" != null ]; then
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
        wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
        wine reg delete 'HKCU\Software\Wine\Explorer\Desktops' /v Default /f >/dev/null 2>&1 || true
        wineserver -w 2>/dev/null || true
    fi
}
trap restore EXIT

bash "$here/tools/in-namespace.sh" "$here" python3 "$here/tools/demo.py" --bin "$bin" "$mode"
