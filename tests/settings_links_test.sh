#!/usr/bin/env bash
# The settings file as the file system keeps it, made here from outside Wine: a symbolic link
# (Wine shows it as the plain file it leads to), a dangling one, a file with a second name. A
# start that writes leaves each the file it was: the link still the link and its target holding
# the keys, the two names still one file.
#
#   settings_links_test.sh BIN_FOLDER
set -euo pipefail

bin=${1:?usage: settings_links_test.sh BIN_FOLDER}
folder="$WINEPREFIX/drive_c/ProgramData/Vexamo/Brimlore"
ini="$folder/Brimlore.ini"
work=$(mktemp -d)
trap 'rm -rf "$work" "$folder"' EXIT

fail() {
    echo "settings_links_test: FAIL: $*" >&2
    exit 1
}

quiet=$'[Brimlore]\r\nLoadFavicon=0\r\n[QuoteOfTheDay]\r\nActive=0\r\n[Google]\r\nCaption=Suche\r\n'
printf 'menu\n' >"$work/script"

start() {
    (cd "$bin" && wine ide-host.exe --script "$(winepath -w "$work/script")") >"$work/out" 2>/dev/null ||
        fail "the IDE ended badly: $(cat "$work/out")"
    grep -q $'addin\tloaded' "$work/out" || fail "the add-in did not load: $(cat "$work/out")"
}

reset() {
    rm -rf "$folder" "$work/target.ini" "$work/other.ini"
    mkdir -p "$folder"
}

# A symbolic link to the user's file elsewhere.
reset
printf '%s' "$quiet" >"$work/target.ini"
ln -s "$work/target.ini" "$ini"
start
[ -L "$ini" ] || fail "a link: the link was replaced by a file"
grep -q 'Key=112' "$work/target.ini" || fail "a link: its target lacks the keys"
grep -q 'Caption=Suche' "$work/target.ini" || fail "a link: its target lost the user's value"

# A dangling link: the start makes the file it leads to.
reset
ln -s "$work/target.ini" "$ini"
start
[ -L "$ini" ] || fail "a dangling link: the link was replaced by a file"
grep -q 'Key=112' "$work/target.ini" || fail "a dangling link: its target lacks the keys"

# A second name of the file.
reset
printf '%s' "$quiet" >"$ini"
ln "$ini" "$work/other.ini"
start
[ "$(stat -c %h "$ini")" = 2 ] || fail "a second name: the names are no longer one file"
cmp -s "$ini" "$work/other.ini" || fail "a second name: it keeps the old bytes"
grep -q 'Key=112' "$work/other.ini" || fail "a second name: it lacks the keys"

echo "settings_links_test: the link, the dangling link and the second name kept"
