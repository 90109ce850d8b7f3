#!/usr/bin/env bash
# Demonstrations side by side (tools/run.sh, as `make run` starts it, here without a display): a
# second one on the same Wine prefix is refused with the name of the one that runs and leaves it
# unharmed; a demonstration whose Wine is stopped from outside says so and fails. Their prefix
# and working folder are this test's own.
#   run_lock_test.sh BIN_DIR   (run by ctest inside the tests' network namespace)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/bin}")
scratch=$(mktemp -d)
export BRIMLORE_RUN_PREFIX=$scratch/run-wine BRIMLORE_BIN=$bin
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    WINEPREFIX=$BRIMLORE_RUN_PREFIX wineserver -k 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
unset DISPLAY
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
# Waits until `file` has a line matching `pattern`, at most `seconds`.
await_line() {
    local file=$1 pattern=$2 seconds=$3
    local deadline=$((SECONDS + seconds))
    until grep -qE -- "$pattern" "$file" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
# Waits for process `pid` to end, at most `seconds`; its exit status, or 124 when it runs on.
await_exit() {
    local pid=$1 seconds=$2
    local deadline=$((SECONDS + seconds))
    while kill -0 "$pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || return 124
        sleep 0.1
    done
    wait "$pid"
}

# The first demonstration, and a second one started while its IDE runs.
bash "$root/tools/run.sh" --work "$scratch/work" >"$scratch/first.log" 2>&1 &
first=$!
pids+=("$first")
await_line "$scratch/first.log" '^ +add-in loaded: ' 180 ||
    fail "the first demonstration did not start its IDE"
bash "$root/tools/run.sh" --work "$scratch/work" >"$scratch/second.log" 2>&1 &
second=$!
pids+=("$second")
await_exit "$second" 30
status=$?
[ "$status" -eq 1 ] || fail "the second demonstration ended with $status, not 1 (refused)"
grep -qE "^make run: refused: make run \\(process $first, since [0-9:]+\\) is running on the Wine prefix $BRIMLORE_RUN_PREFIX; end it first" \
    "$scratch/second.log" || fail "the refusal does not name the demonstration that runs"
grep -q 'Brimlore demonstration' "$scratch/second.log" && fail "the second demonstration ran"
await_exit "$first" 180
status=$?
[ "$status" -eq 0 ] || fail "the first demonstration ended with $status"
tail -n 1 "$scratch/first.log" | grep -qx 'The IDE ended with exit code 0\.' ||
    fail "the first demonstration did not end as it should"
grep -qE '^ +add-in unloaded: ' "$scratch/first.log" || fail "the first IDE did not run to its end"

# A demonstration whose Wine server is stopped under its IDE.
bash "$root/tools/run.sh" --work "$scratch/work" >"$scratch/killed.log" 2>&1 &
killed=$!
pids+=("$killed")
if await_line "$scratch/killed.log" '^ +add-in loaded: ' 180; then
    WINEPREFIX=$BRIMLORE_RUN_PREFIX wineserver -k
    await_exit "$killed" 120
    status=$?
    [ "$status" -ne 0 ] && [ "$status" -ne 124 ] ||
        fail "the demonstration whose Wine was stopped ended with $status"
    grep -q '^The IDE was ended from outside the demonstration: Wine stopped under it' \
        "$scratch/killed.log" || fail "the demonstration does not say that its IDE was ended"
    grep -q '^The IDE ended with exit code' "$scratch/killed.log" &&
        fail "the demonstration says its IDE ended by itself"
else
    fail "the third demonstration did not start its IDE"
fi

if [ "$failures" -ne 0 ]; then
    for log in first second killed; do
        printf '\n--- %s ---\n' "$log"
        cat "$scratch/$log.log" 2>/dev/null
    done
    exit 1
fi
echo "demonstrations side by side as expected"
