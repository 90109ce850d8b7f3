#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 and makes the private Wine prefix.
# Idempotent: with everything in place it installs nothing and takes seconds.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${WINEPREFIX:-$here/build/wine}

# fonts-wine: Wine's own fonts (Tahoma, and Marlett for the caption buttons of window frames).
# libgnutls30:i386: what Wine's Schannel (the add-in's https) runs on; Wine only recommends it.
packages=(g++-mingw-w64-i686-posix mingw-w64-i686-dev cmake make googletest wine wine32:i386
          libgnutls30:i386 fonts-wine iproute2 util-linux python3 chromium clang-format)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo_cmd[@]}" dpkg --add-architecture i386
    fi
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# The private prefix: 32-bit, quiet, the null graphics driver, no Mono or Gecko installers
# (they would reach for the network).
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
if [ ! -f "$prefix/.brimlore-ready" ]; then
    echo "setup: creating the Wine prefix $prefix (once; under a minute)"
    mkdir -p "$prefix"
    # Without the display, so that Wine shows no window while it fills the prefix, and inside the
    # loopback-only namespace, as everything Wine runs; done once the namespace's server ends.
    env -u DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=" bash "$here/tools/in-namespace.sh" "$here" \
        sh -c "wineboot -i && wine reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null /f" \
        >/dev/null 2>&1 || { echo "setup: Wine could not create the prefix $prefix" >&2; exit 1; }
    touch "$prefix/.brimlore-ready"
fi
# Wine's own fonts (fonts-wine) in the prefix's Fonts folder, where this Wine looks for them:
# without Marlett, window frames draw their caption buttons as letters; Tahoma is the dialogs'
# font. Only these: every font there is read by each Wine program as it starts.
fonts=$prefix/drive_c/windows/Fonts
if [ -d /usr/share/wine/fonts ] && [ ! -f "$fonts/marlett.ttf" ]; then
    mkdir -p "$fonts"
    cp -n /usr/share/wine/fonts/{marlett,tahoma,tahomabd}.ttf "$fonts/"
fi
# Web addresses the add-in hands to the shell go to the recorder instead of a browser.
if [ ! -f "$prefix/.brimlore-http" ]; then
    recorder=$here/build/bin/shell-recorder.exe
    recorder=Z:${recorder//\//\\} # as Wine's drive Z: shows it
    commands=
    for scheme in http https; do
        commands+="wine reg add 'HKLM\\Software\\Classes\\$scheme\\shell\\open\\command' /ve"
        commands+=" /d '\"$recorder\" \"%1\"' /f && "
    done
    env -u DISPLAY bash "$here/tools/in-namespace.sh" "$here" sh -c "${commands}true" >/dev/null 2>&1
    touch "$prefix/.brimlore-http"
fi
