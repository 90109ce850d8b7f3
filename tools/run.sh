#!/usr/bin/env bash
# `make run`: the IDE with the add-in on samples/Shapes.pas. With a display, the IDE's window in a
# Wine virtual desktop the size of the display (Wine draws the frames, titles and caption
# buttons, and the focus follows clicks as on Windows); without one, the demonstration script
# samples/demo.script, printed as a transcript. Both start from settings that point every web
# address at a loopback server of their own (tools/demo.py) and run in a network namespace with
# only loopback.
#   tools/run.sh [DEMO-ARGUMENT...]   (the arguments go to tools/demo.py, e.g. --screenshot DIR)
#
# The demonstration has a Wine prefix of its own, build/run-wine (BRIMLORE_RUN_PREFIX), apart from
# the tests' build/wine, so that neither stops the other's programs; one demonstration at a time
# runs on it, and a second one is refused with the name of the one that runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${BRIMLORE_RUN_PREFIX:-$here/build/run-wine}
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
name=${BRIMLORE_RUN_NAME:-make run}

# The lock is held by this shell alone: each program started below is given it closed (9>&-),
# so that Wine's server, which outlives its programs by a minute, does not hold it on.
kind=transcript
if [[ " $* " == *" --screenshot "* ]]; then kind=screenshots; elif [ -n "${DISPLAY:-}" ]; then kind=window; fi
source "$here/tools/run-lock.sh"
run_lock "$prefix" "$name" "$kind"
# Whatever ends the demonstration (its end, a failure, Ctrl+C at any step, Wine ended from
# outside), none of Wine's processes on its prefix is left behind.
trap 'python3 "$here/tools/wine_processes.py" end "$prefix" 9>&- || true' EXIT
# Ctrl+C at any step ends the demonstration (a step that ignores it, as Wine's programs may, is
# not taken for a step that went well) with the status the shell gives it.
trap 'exit 130' INT
trap 'exit 143' TERM

bash "$here/tools/setup.sh" 9>&-
if [ -n "${BRIMLORE_BIN:-}" ]; then
    bin=$BRIMLORE_BIN
else
    bin=$here/build/bin
    log=$here/build/run-build.log
    echo "$name: building the demonstration's programs (the compiler's output: $log)"
    cmake --preset mingw >/dev/null
    cmake --build --preset mingw --target demo -- --no-print-directory >"$log" 2>&1 ||
        { cat "$log"; echo "$name: the build failed" >&2; exit 1; }
fi

# The size of the X display, as WIDTHxHEIGHT; nothing when it cannot be opened.
display_size() {
    python3 - <<'PY' 2>/dev/null || true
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

# The graphics driver and the desktop are read as Wine's first programs start, so they are set
# before the demonstration starts, without the display (no window shows meanwhile) and in the
# namespace, as everything Wine runs.
if [ -n "${DISPLAY:-}" ]; then
    size=$(display_size)
    [ -n "$size" ] || { echo "$name: cannot open the display $DISPLAY" >&2; exit 1; }
    mode=--window
    settings="wine reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d x11 /f &&
        wine reg add 'HKCU\\Software\\Wine\\Explorer' /v Desktop /d Default /f &&
        wine reg add 'HKCU\\Software\\Wine\\Explorer\\Desktops' /v Default /d $size /f"
else
    mode=--transcript
    settings="wine reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null /f &&
        { wine reg delete 'HKCU\\Software\\Wine\\Explorer' /v Desktop /f || true; }"
fi
env -u DISPLAY bash "$here/tools/in-namespace.sh" "$here" sh -c "$settings" >/dev/null 2>&1 9>&- ||
    { echo "$name: cannot set up Wine's graphics in $prefix" >&2; exit 1; }

bash "$here/tools/in-namespace.sh" "$here" python3 "$here/tools/demo.py" --bin "$bin" "$mode" "$@" 9>&-
