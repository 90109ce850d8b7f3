#!/usr/bin/env bash
# Runs every test (ctest; arguments go to ctest) with nothing but loopback to reach: several at
# once per core this process may use, each in a Wine prefix slot of its own (tools/in-slot.sh).
here=$(cd "$(dirname "$0")/.." && pwd)
# The tests' stand-in for the help viewer goes where the add-in looks for the viewer: the
# Windows folder of the build's own prefix (never any other prefix), from which the slots are
# cloned.
prefix=$here/build/wine
if [ "${WINEPREFIX:-$prefix}" = "$prefix" ] && [ -d "$prefix/drive_c/windows" ]; then
    cp "$here/build/bin/shell-recorder.exe" "$prefix/drive_c/windows/winhlp32.exe"
    # The tests' TLS authority (tests/tls) in the machine ROOT store of the same prefix, once
    # for each authority; the prefix's wineserver ends with it, so the slots clone the store.
    authority=$here/tests/tls/ca.der
    if ! cmp -s "$authority" "$prefix/.brimlore-test-root"; then
        bash "$here/tools/in-namespace.sh" "$here" wine build/bin/add-test-root.exe tests/tls/ca.der &&
            cp "$authority" "$prefix/.brimlore-test-root"
    fi
fi
# Most tests spend their time waiting (for time-outs, silent servers, the IDE's timers), not
# computing, so four run at once per core this process may use (at least 8, at most 32); their
# time bounds hold on a machine whose cores are all busy. One slot per job.
cores=$(nproc)
jobs=$((cores * 4))
[ "$jobs" -lt 8 ] && jobs=8
[ "$jobs" -gt 32 ] && jobs=32
slots=$here/build/prefix-slots-$jobs.json
{
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"prefix": ['
    for ((i = 1; i <= jobs; i++)); do
        printf '%s{"id": "s%d", "slots": 1}' "$([ "$i" -gt 1 ] && echo ', ')" "$i"
    done
    printf ']}]}\n'
} >"$slots"
# A run of its own: each slot is cloned afresh at its first test.
export BRIMLORE_TEST_RUN="$(date +%s%N)-$$"
exec bash "$here/tools/in-namespace.sh" "$here" bash -c \
    'ctest --preset mingw -j "$0" --resource-spec-file "$1" "${@:3}"; rc=$?
     bash "$2/tools/in-slot.sh" --stop; exit $rc' "$jobs" "$slots" "$here" "$@"
