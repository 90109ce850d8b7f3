#!/usr/bin/env bash
# Lists the tracked C++ files that do not match .clang-format; exits 1 when there is any.
#   tools/check-format.sh            every tracked .h/.cpp file
#   tools/check-format.sh FILE ...   only these
# Tables aligned by hand are fenced with "// clang-format off" and "// clang-format on".
set -uo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing" >&2; exit 2; }
if [ $# -gt 0 ]; then files=("$@"); else mapfile -t files < <(git ls-files '*.h' '*.cpp'); fi
status=0
for f in "${files[@]}"; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
        echo "$f"
        status=1
    fi
done
exit $status
