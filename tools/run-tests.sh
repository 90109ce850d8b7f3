#!/usr/bin/env bash
# Runs every test (ctest; arguments go to ctest) with nothing but loopback to reach.
here=$(cd "$(dirname "$0")/.." && pwd)
exec bash "$here/tools/in-namespace.sh" "$here" ctest --preset mingw "$@"
