#!/usr/bin/env bash
# The README's pictures: the IDE with the add-in under Xvfb, in a Wine virtual desktop (so that
# Wine draws the window frames), with the demonstration's loopback settings and server, inside a
# network namespace with only loopback. samples/screenshot.script says what each picture shows:
# the splash screen above the IDE's window, the Help menu with its icons and shortcut texts, the
# quote window with its page as headless Chromium renders it beside it, and the help-file dialog.
#   tools/screenshot.sh [--docs] [DIR]   (into DIR, default build/screenshots; --docs: docs/)
# Installs what it needs and the build does not: xvfb and imagemagick (import, convert).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/build/screenshots
case "${1:-}" in
--docs) out=$here/docs ;;
-*) echo "usage: tools/screenshot.sh [--docs] [DIR]" >&2; exit 2 ;;
?*) out=$1 ;;
esac
out=$(realpath -m "$out")
export WINEPREFIX=${WINEPREFIX:-$here/build/wine} WINEARCH=win32 WINEDEBUG=-all
bin=${BRIMLORE_BIN:-$here/build/bin}
display=:${SCREENSHOT_DISPLAY:-97}
size=1100x780

packages=(xvfb imagemagick)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    echo "screenshot: installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi
bash "$here/tools/setup.sh"
cmake --preset mingw >/dev/null
cmake --build --preset mingw --target demo -- --no-print-directory >"$here/build/run-build.log" 2>&1 ||
    { cat "$here/build/run-build.log"; exit 1; }

Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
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
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$size" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
# Xvfb is up once its socket is there.
socket=/tmp/.X11-unix/X${display#:}
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { echo "screenshot: Xvfb did not start on $display" >&2; exit 1; }
DISPLAY=$display bash "$here/tools/in-namespace.sh" "$here" python3 "$here/tools/demo.py" \
    --bin "$bin" --work "$WINEPREFIX/drive_c/Projects" --screenshot "$out"
