#!/usr/bin/env bash
# Headless Chromium with the flags every page rendering here uses: no GPU, no QUIC, no first-run
# work, no background traffic of the browser's own (updates, sync, component downloads), a new
# empty profile under SCRATCH_DIR, and --no-sandbox only when running as root (Chromium refuses
# to start as root otherwise). Everything after SCRATCH_DIR goes to Chromium as it is.
#   headless-chromium.sh SCRATCH_DIR [CHROMIUM_OPTION...] URL
# Exit status 127 when Chromium is not installed; otherwise Chromium's own.
set -euo pipefail
scratch=${1:?usage: headless-chromium.sh SCRATCH_DIR [CHROMIUM_OPTION...] URL}
shift
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
    echo "headless-chromium: chromium is not installed" >&2
    exit 127
fi
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync)
if [ "$(id -u)" -eq 0 ]; then flags+=(--no-sandbox); fi
mkdir -p "$scratch"
exec "$browser" "${flags[@]}" --user-data-dir="$(mktemp -d -p "$scratch" profile.XXXXXX)" "$@"
