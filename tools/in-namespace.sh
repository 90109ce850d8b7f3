#!/usr/bin/env bash
# Runs a command inside a network namespace of its own with only loopback, with the Wine prefix's
# wineserver started inside that namespace (Wine opens sockets in its wineserver), so nothing the
# command starts can reach beyond this machine. Any wineserver already running on the prefix is
# stopped first. Usage: in-namespace.sh DIR COMMAND [ARG...] (runs COMMAND in DIR).
#
# The namespace has a mount namespace too, in which /etc/resolv.conf names 127.0.0.1 as the name
# server: a lookup is refused there at once, unless a test listens on 127.0.0.1:53 (udp) itself,
# for instance to play a name server that never answers; and /etc/hosts names brimlore-two.test
# with two loopback addresses, ::1 first, then 127.0.0.1 (the tests of the connect race).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wine} WINEARCH=win32 WINEDEBUG=-all
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# Wine's own background processes start with the first program; start them here with their
# output going nowhere, or they would hold the command's output pipes open.
# Ctrl+C ends the command at the step it reaches, even at a step that takes it in its stride (as
# Wine's programs may), and Wine's programs on the prefix with it.
inner='trap "wineserver -k 2>/dev/null; exit 130" INT; ip link set lo up && resolver && wineserver -p60 && wine cmd /c exit </dev/null >/dev/null 2>&1 && cd "$0" && "$@"; rc=$?; wineserver -k 2>/dev/null; exit $rc'
resolver='resolver() { [ -e /etc/resolv.conf ] || return 0; local conf; conf=$(mktemp) || return 0
    echo "nameserver 127.0.0.1" >"$conf"; mount --bind "$conf" /etc/resolv.conf ||
        echo "in-namespace: /etc/resolv.conf stays as it is" >&2; rm -f "$conf"
    conf=$(mktemp) || return 0
    { cat /etc/hosts 2>/dev/null; printf "::1 brimlore-two.test\n127.0.0.1 brimlore-two.test\n"; } >"$conf"
    mount --bind "$conf" /etc/hosts || echo "in-namespace: /etc/hosts stays as it is" >&2; rm -f "$conf"; }'
if [ "$(id -u)" -eq 0 ]; then
    exec unshare -n -m bash -c "$resolver; $inner" "$@"
else
    exec unshare -rn -m bash -c "$resolver; $inner" "$@"
fi
