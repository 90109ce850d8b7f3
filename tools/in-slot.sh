#!/usr/bin/env bash
# Runs one test command in the Wine prefix slot that ctest allotted to it (resource "prefix",
# tests/CMakeLists.txt), so that tests run side by side without sharing a settings folder, a
# registry, named objects or a loopback port.
#
# A slot is a prefix of its own, cloned from the build's prepared prefix (build/wine, made by
# tools/setup.sh, with the help viewer's stand-in that tools/run-tests.sh puts in its Windows
# folder) once per run of the tests: everything is copied except the Windows system folders
# (system32, winsxs: Wine's programs and libraries, which nothing writes to), which are hard
# links. The slot's wineserver runs in a network namespace of its own with only loopback (and
# the resolver pointed at 127.0.0.1 and the hosts file naming brimlore-two.test, as
# tools/in-namespace.sh does); it stays up between the
# slot's tests, each of which joins its namespace.
#
#   in-slot.sh COMMAND [ARG...]   runs COMMAND in the current directory
#   in-slot.sh --stop             stops the slots' wineservers (at the end of a run)
#
# Outside ctest's allotment (the programs asked for their test list, or ctest run without the
# list of slots) the command runs in the prepared prefix itself, one at a time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prepared=$here/build/wine
slots=$here/build/wine-slots
export WINEARCH=win32 WINEDEBUG=-all

if [ "${1:-}" = --stop ]; then
    for prefix in "$slots"/*/; do
        [ -d "$prefix" ] && WINEPREFIX=${prefix%/} wineserver -k 2>/dev/null || true
    done
    exit 0
fi

slot=${CTEST_RESOURCE_GROUP_0_PREFIX:-}
slot=${slot#id:}
slot=${slot%%,*}
if [ -z "$slot" ] || [ "$(id -u)" -ne 0 ]; then
    export WINEPREFIX=${WINEPREFIX:-$prepared}
    exec flock "$WINEPREFIX/.brimlore-unslotted" "$@"
fi

prefix=$slots/$slot
export WINEPREFIX=$prefix
run=${BRIMLORE_TEST_RUN:-once}

# The wineserver of the slot, when it runs (and so its namespace still exists): one that has
# ended but is not yet reaped still has its name, but no namespace any more.
server() {
    local pid
    pid=$(cat "$prefix/.brimlore-server" 2>/dev/null) || return 1
    [ -e "/proc/$pid/ns/net" ] || return 1
    case "$(cat "/proc/$pid/comm" 2>/dev/null)" in wineserver*) echo "$pid" ;; *) return 1 ;; esac
}

if [ "$(cat "$prefix/.brimlore-run" 2>/dev/null)" != "$run" ]; then
    [ -d "$prefix" ] && { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
    rm -rf "$prefix" "$prefix.new"
    mkdir -p "$prefix.new"
    tar -C "$prepared" --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs \
        --exclude=./.brimlore-unslotted -cf - . | tar -C "$prefix.new" -xf -
    cp -al "$prepared/drive_c/windows/system32" "$prepared/drive_c/windows/winsxs" \
        "$prefix.new/drive_c/windows/"
    mv "$prefix.new" "$prefix"
    echo "$run" >"$prefix/.brimlore-run"
fi

if ! pid=$(server); then
    wineserver -k 2>/dev/null || true
    # Started inside a namespace of its own; Wine's background processes start here too, with
    # their output going nowhere (they would hold the test's output pipes open).
    unshare -n -m bash -c '
        ip link set lo up
        if [ -e /etc/resolv.conf ] && [ "$(cat /etc/resolv.conf)" != "nameserver 127.0.0.1" ] &&
           conf=$(mktemp); then
            echo "nameserver 127.0.0.1" >"$conf"
            mount --bind "$conf" /etc/resolv.conf || echo "in-slot: /etc/resolv.conf stays" >&2
            rm -f "$conf"
        fi
        # A name with two loopback addresses, IPv6 first, for the tests of the connect race;
        # inside tools/in-namespace.sh the hosts file names it already (and is a file that
        # cannot be bound over again: its own was removed once bound).
        if ! grep -q brimlore-two.test /etc/hosts 2>/dev/null && hosts=$(mktemp); then
            { cat /etc/hosts 2>/dev/null; printf "::1 brimlore-two.test\n127.0.0.1 brimlore-two.test\n"; } >"$hosts"
            mount --bind "$hosts" /etc/hosts || echo "in-slot: /etc/hosts stays" >&2
            rm -f "$hosts"
        fi
        wineserver -p60 </dev/null >/dev/null 2>&1 && wine cmd /c exit </dev/null >/dev/null 2>&1
        own=$(readlink /proc/self/ns/net)
        for p in /proc/[0-9]*; do
            case "$(cat "$p/comm" 2>/dev/null)" in wineserver*) ;; *) continue ;; esac
            [ "$(readlink "$p/ns/net")" = "$own" ] && echo "${p#/proc/}" >"$WINEPREFIX/.brimlore-server"
        done'
    pid=$(server) || { echo "in-slot: the wineserver of slot $slot did not start" >&2; exit 1; }
fi

exec nsenter -t "$pid" -n -m --wd="$PWD" -- "$@"
