#!/usr/bin/env python3
"""The Wine processes of one prefix and their end, for the demonstration (tools/run.sh,
tools/demo.py) and its tests.

A Wine process is one whose program is Wine's (its loader or its server) and whose environment
names the prefix as WINEPREFIX. When a prefix's wineserver is ended from outside (SIGTERM or
SIGKILL), its programs and background processes (services, explorer /desktop, winedevice,
plugplay, svchost, rpcss, ...) do not notice: each waits for an answer that never comes. Only a
signal ends them then, so `end` asks the server to end them while it is there and kills whatever
is left.

  wine_processes.py list PREFIX   prints PID NAME for each, the server as "wineserver"
  wine_processes.py end PREFIX    ends them all (at most a few seconds); prints what it killed
"""
import os
import pathlib
import signal
import subprocess
import sys
import time


def _same_prefix(environ, prefix):
    for entry in environ.split(b"\0"):
        if entry.startswith(b"WINEPREFIX="):
            value = entry[len(b"WINEPREFIX="):].decode(errors="replace")
            return os.path.realpath(value) == prefix
    return False


def processes(prefix):
    """(pid, name) of every Wine process of `prefix`; name is "wineserver" for its server."""
    prefix = os.path.realpath(prefix)
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            program = os.path.basename(os.readlink(entry / "exe"))
            if not program.startswith("wine"):
                continue
            if not _same_prefix((entry / "environ").read_bytes(), prefix):
                continue
            if not alive(int(entry.name)):
                continue  # ended, its parent has yet to see it
            name = "wineserver" if program.startswith("wineserver") else \
                (entry / "comm").read_text().strip()
        except OSError:  # gone meanwhile, or not ours to read
            continue
        found.append((int(entry.name), name))
    return found


def server(prefix):
    """The pid of the prefix's wineserver, or None."""
    return next((pid for pid, name in processes(prefix) if name == "wineserver"), None)


def alive(pid):
    """Whether process `pid` runs. A zombie does not, unless only its first thread has ended
    (as Wine's may) and others run on."""
    try:
        state = pathlib.Path("/proc/%d/stat" % pid).read_text().rpartition(")")[2].split()[0]
        return state != "Z" or len(os.listdir("/proc/%d/task" % pid)) > 1
    except OSError:
        return False


def end(prefix, timeout=5.0):
    """Ends every Wine process of `prefix`: the server is asked to end its programs, and whatever
    is left after a moment is killed. Answers the names of those that had to be killed."""
    env = dict(os.environ, WINEPREFIX=prefix)
    if server(prefix):
        try:
            subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=2)
        except (OSError, subprocess.TimeoutExpired):
            pass
        deadline = time.monotonic() + 1.0
        while processes(prefix) and time.monotonic() < deadline:
            time.sleep(0.05)
    killed = {}
    deadline = time.monotonic() + timeout
    while True:
        left = processes(prefix)
        if not left or time.monotonic() > deadline:
            return sorted(killed.values())
        for pid, name in left:
            try:
                os.kill(pid, signal.SIGKILL)
                killed[pid] = name
            except OSError:
                pass
        time.sleep(0.05)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("list", "end"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    command, prefix = sys.argv[1], sys.argv[2]
    if command == "list":
        for pid, name in processes(prefix):
            print(pid, name)
        return 0
    killed = end(prefix)
    if killed:
        print("killed %d of Wine's processes: %s" % (len(killed), ", ".join(sorted(set(killed)))))
    return 1 if processes(prefix) else 0


if __name__ == "__main__":
    sys.exit(main())
