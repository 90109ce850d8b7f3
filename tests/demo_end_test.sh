#!/usr/bin/env bash
# How a demonstration (tools/run.sh, as `make run` starts it) ends when it does not end by itself:
# its Wine ended from outside (the wineserver sent SIGTERM or SIGKILL, without a display and with
# one) must be said within a few seconds, with status 1; Ctrl+C in its terminal, at the start,
# while the IDE runs and while the report is made, gives status 130. In every case none of Wine's
# processes on its prefix is left. The prefix and working folder are this test's own.
#   demo_end_test.sh BIN_DIR   (run by ctest inside the tests' network namespace)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/bin}")
scratch=$(mktemp -d)
export BRIMLORE_RUN_PREFIX=$scratch/run-wine BRIMLORE_BIN=$bin
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    python3 "$root/tools/wine_processes.py" end "$BRIMLORE_RUN_PREFIX" >/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
unset DISPLAY
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
wine_left() { python3 "$root/tools/wine_processes.py" list "$BRIMLORE_RUN_PREFIX"; }

# Runs tools/run.sh in a terminal of its own (a pty whose foreground it is, so that Ctrl+C
# reaches it as it reaches `make run`) until it ends; its output into LOG. ACTION: "ctrl-c" types
# Ctrl+C, "TERM" or "KILL" sends that signal to the prefix's wineserver, once the output has a
# line matching PATTERN (or, for "IDE", once the IDE runs). Prints the exit status and the
# seconds from the action to the output's first line matching MESSAGE, and from the action to
# the end.
drive() {
    python3 - "$@" <<'PY'
import os, pty, re, select, signal, subprocess, sys, time
log, action, pattern, message = sys.argv[1:5]
root, prefix = os.environ["ROOT"], os.environ["BRIMLORE_RUN_PREFIX"]
sys.path.insert(0, os.path.join(root, "tools"))
import wine_processes
pid, fd = pty.fork()
if pid == 0:
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.execvp("bash", ["bash", os.path.join(root, "tools", "run.sh"), "--work",
                       os.path.join(os.path.dirname(log), "work")])
out, acted, said, status = b"", None, None, None
deadline = time.monotonic() + 300
def ide_runs():
    return any(name == "ide-host.exe" for _, name in wine_processes.processes(prefix))
while status is None and time.monotonic() < deadline:
    if select.select([fd], [], [], 0.05)[0]:
        try:
            out += os.read(fd, 65536)
        except OSError:
            pass
    text = out.decode("latin-1")
    if acted is None and (re.search(pattern, text, re.M) if pattern != "IDE" else ide_runs()):
        if action == "ctrl-c":
            os.write(fd, b"\x03")
        else:
            os.kill(wine_processes.server(prefix), getattr(signal, "SIG" + action))
        acted = time.monotonic()
    if acted and said is None and re.search(message, text, re.M):
        said = time.monotonic()
    done, code = os.waitpid(pid, os.WNOHANG)
    if done:
        # As a shell reports it: a death by a signal is 128 and the signal's number.
        status = os.waitstatus_to_exitcode(code)
        status = 128 - status if status < 0 else status
ended = time.monotonic()
if status is None:
    os.kill(pid, signal.SIGKILL)
    status = 124
while select.select([fd], [], [], 0.2)[0]:
    try:
        chunk = os.read(fd, 65536)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
open(log, "wb").write(out)
print(status, "%.2f" % (said - acted) if said and acted else "-",
      "%.2f" % (ended - acted) if acted else "-")
PY
}

# One case: NAME, what to do and when (see drive), the message that must follow, and the status.
check() {
    local name=$1 action=$2 pattern=$3 message=$4 want=$5
    local log=$scratch/$name.log status said ended left
    read -r status said ended < <(ROOT=$root drive "$log" "$action" "$pattern" "$message")
    left=$(wine_left)
    echo "$name: status $status, message after ${said} s, ended ${ended} s after the $action"
    [ "$status" = "$want" ] || fail "$name: the demonstration ended with $status, not $want"
    if [ "$ended" = - ]; then
        fail "$name: the demonstration ended before the $action"
    elif [ "${ended%.*}" -ge 10 ]; then
        fail "$name: the demonstration ended ${ended} s after the $action"
    fi
    if [ "$said" = - ]; then
        fail "$name: no line matching: $message"
    elif [ "${said%.*}" -ge 5 ]; then
        fail "$name: the message came ${said} s after the $action"
    fi
    [ -z "$left" ] || fail "$name: Wine's processes left: $(echo $left)"
    if [ -n "$left" ] || [ "$status" != "$want" ]; then
        printf -- '--- %s ---\n' "$name"
        cat "$log"
    fi
    python3 "$root/tools/wine_processes.py" end "$BRIMLORE_RUN_PREFIX" >/dev/null
}

outside='^The IDE was ended from outside the demonstration: Wine stopped under it\. The demonstration exits with status 1\.'
ctrl_c='^Stopped with Ctrl\+C|\^C'
loaded='^ +add-in loaded: '
check "headless, SIGTERM" TERM "$loaded" "$outside" 1
check "headless, SIGKILL" KILL "$loaded" "$outside" 1
check "Ctrl+C at once" ctrl-c '^' "$ctrl_c" 130
check "Ctrl+C as the driver starts" ctrl-c '^Brimlore demonstration' "$ctrl_c" 130
check "Ctrl+C while the IDE runs" ctrl-c "$loaded" '^Stopped with Ctrl\+C' 130
check "Ctrl+C while the report is made" ctrl-c '^ +add-in unloaded: ' "$ctrl_c" 130

# With a display: the IDE's window in Wine's virtual desktop, under Xvfb where it is installed.
if command -v Xvfb >/dev/null; then
    number=$scratch/display
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
    if [ -s "$number" ]; then
        export DISPLAY=:$(head -n 1 "$number")
        check "with a display, SIGTERM" TERM IDE "$outside" 1
        check "with a display, Ctrl+C" ctrl-c IDE '^Stopped with Ctrl\+C' 130
        unset DISPLAY
    else
        fail "Xvfb did not start"
    fi
else
    echo "with a display: not run, Xvfb is not installed (tools/screenshot.sh installs it)"
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "demonstrations ended from outside and by Ctrl+C as expected"
