#!/usr/bin/env bash
# Runs the benchmark program with nothing but loopback to reach; arguments name the
# measurements to run (default: all).
here=$(cd "$(dirname "$0")/.." && pwd)
exec bash "$here/tools/in-namespace.sh" "$here/build/bin" wine benchmark.exe "$@"
