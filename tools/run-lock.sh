# The demonstration's lock, sourced by tools/run.sh and tools/screenshot.sh: one demonstration at
# a time runs on a Wine prefix, and a second one is refused with the name of the one that runs
# and what ends it, which depends on its kind.
#   run_lock PREFIX NAME KIND   KIND: window, transcript or screenshots
# Holds the lock on file descriptor 9 of the calling shell, or exits with status 1. A shell that
# inherits the lock already held (BRIMLORE_RUN_LOCKED names its file) keeps it as it is. Give
# fd 9 closed (9>&-) to every program that may outlive the shell, Wine's server above all.
run_lock() {
    local lock=$1.lock name=$2 advice
    case $3 in
    window) advice="File > Exit in the IDE's window, or Ctrl+C in its terminal" ;;
    transcript) advice="it ends by itself once its transcript is printed, or at once by Ctrl+C in its terminal" ;;
    *) advice="it ends by itself once its pictures are taken, or at once by Ctrl+C in its terminal" ;;
    esac
    [ "${BRIMLORE_RUN_LOCKED:-}" = "$lock" ] && return 0
    mkdir -p "$(dirname "$lock")"
    exec 9>>"$lock"
    if ! flock -n 9; then
        echo "$name: refused: $(head -n 1 "$lock" 2>/dev/null || echo "another demonstration") is" \
            "running on the Wine prefix $1; end it first ($(sed -n 2p "$lock" 2>/dev/null))." >&2
        exit 1
    fi
    printf '%s (process %d, since %s%s)\n%s\n' "$name" "$$" "$(date +%T)" \
        "${DISPLAY:+, display $DISPLAY}" "$advice" >"$lock"
    export BRIMLORE_RUN_LOCKED=$lock
}
