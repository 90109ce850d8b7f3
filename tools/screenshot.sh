#!/usr/bin/env bash
# The README's pictures: the IDE with the add-in under Xvfb, in a Wine virtual desktop (so that
# Wine draws the window frames), with the demonstration's loopback settings and server, inside a
# network namespace with only loopback. samples/screenshot.script says what each picture shows:
# the splash screen above the IDE's window, the Help menu with its icons and shortcut texts, the
# quote window with its page as headless Chromium renders it beside it, and the help-file dialog.
#   tools/screenshot.sh [--docs] [DIR]   (into DIR, default build/screenshots; --docs: docs/)
# Installs what it needs and the build does not: xvfb and imagemagick (import, convert). Xvfb
# takes a display that is free.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/build/screenshots
case "${1:-}" in
--docs) out=$here/docs ;;
-*) echo "usage: tools/screenshot.sh [--docs] [DIR]" >&2; exit 2 ;;
?*) out=$1 ;;
esac
out=$(realpath -m "$out")
size=1100x780

# Refused before anything starts while a demonstration runs on the prefix (tools/run-lock.sh);
# the lock goes on to tools/run.sh below.
source "$here/tools/run-lock.sh"
run_lock "${BRIMLORE_RUN_PREFIX:-$here/build/run-wine}" tools/screenshot.sh screenshots

packages=(xvfb imagemagick)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    echo "screenshot: installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq 9>&-
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null 9>&-
fi

# Xvfb on a display that is free: it takes the first free one itself and names it.
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$number" >/dev/null 2>&1 9>&- &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$number"' EXIT
for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
[ -s "$number" ] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
display=:$(head -n 1 "$number")
echo "screenshot: Xvfb on display $display"
# The demonstration as `make run` runs it (its own Wine prefix, one run at a time, its working
# folder build/demo), on that display.
DISPLAY=$display BRIMLORE_RUN_NAME=tools/screenshot.sh bash "$here/tools/run.sh" --screenshot "$out"
