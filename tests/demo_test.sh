#!/usr/bin/env bash
# The demonstration of `make run` without a display, end to end: tools/demo.py runs
# samples/demo.script in the IDE with the add-in against its loopback server, and its transcript
# must show the Help menu, every lookup with what the shell was handed, and the settings file.
#   demo_test.sh BIN_DIR   (run by ctest inside the tests' network namespace)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/bin}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
transcript=$(python3 "$root/tools/demo.py" --bin "$bin" --work "$work")
status=$?
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
[ "$status" -eq 0 ] || fail "the demonstration ended with status $status"

# Each pattern (an extended regular expression) must match a line after the previous match.
at=0
expect() {
    local n
    n=$(printf '%s\n' "$transcript" | tail -n +$((at + 1)) | grep -nE -m1 -- "$1" | cut -d: -f1)
    if [ -z "$n" ]; then
        fail "no line, after line $at, matching: $1"
    else
        at=$((at + n))
    fi
}
# A fixed text as a pattern.
fixed() { printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/]/\\&/g'; }
help=$(fixed "Z:${work//\//\\}\\d7.hlp")
shell='the shell started: '
viewer="${shell}winhlp32\\.exe -k"
browser="${shell}shell-recorder\\.exe \"http://127\\.0\\.0\\."
port='(:[0-9]+)?'
google="${browser}2$port" dp="${browser}3$port" df="${browser}4$port" msdn="${browser}5$port"
docwiki="${browser}6$port" # a site of the user's own list
closed='^ +the add-in closed the help viewer it had started$'

expect '^== The IDE starts and loads the add-in ==$'
expect '^ +add-in loaded: .*brimlore\.dll$'
expect 'window +TForm +"SplashScreen" +enabled$'
expect 'window +TAppBuilder +"Delphi 2005 host" +enabled$'
if [ "$(id -u)" -eq 0 ]; then # the quote window's host is ours only where port 80 is
    expect 'window +TQuote '
    expect 'window +TAppBuilder +"Delphi 2005 host" +disabled$'
    expect '^== Esc closes the quote window ==$'
    expect 'window +TAppBuilder +"Delphi 2005 host" +enabled$'
fi
expect '^ +Contents +F1 +no picture$'
expect '^ +Brimlore +Alt\+F1 '
expect '^ +-{20,}$'
expect '^ +Google +F2 '
expect '^ +DelphiPraxis +Alt\+F2 '
expect '^ +Delphi-Forum +Shift\+F2 '
expect '^ +MSDN +Shift\+Alt\+F2 '
expect '^ +DocWiki +F3 '
expect '^ +-{20,}$'
expect '^ +About\.\.\. '
expect "^ +status bar: 1: 1 +\\| +Z:.*\\\\Shapes\\.pas$"
# Words at the cursor, by shortcut.
expect "^ +$viewer TStringList $help$"
# The add-in's default search addresses, each on its site's own loopback address.
msdn_tail='&View=msdn&st=b&c=0&s=1&swc=0'
expect "^ +$google/search\\?hl=en&q=%2BDelphi\\+%2BFreeAndNil&meta=\"$"
expect "^ +$dp/search\\.php\\?search_keywords=Format\"$"
expect "^ +$df/search\\.php\\?search_keywords=Sqr\"$"
expect "^ +$msdn/search/results\\.aspx\\?qu=Exception$msdn_tail\"$"
expect "^ +$docwiki/search\\?q=TStringList\"$"
# Selections, from the Help menu, encoded so that each site reads back the selected text; one
# viewer at a time.
expect "$closed"
expect "^ +$viewer CreateFmt $help$"
expect "^ +$google/search\\?hl=en&q=%2BDelphi\\+%2BPi%20\\*%20Sqr\\(FRadius\\)&meta=\"$"
expect "^ +$dp/search\\.php\\?search_keywords=inherited%20Create\"$"
expect '^ +status bar: 87: 24 '
expect "^ +$df/search\\.php\\?search_keywords=FreeAndNil\\(Result\\)%3B\"$"
expect "^ +$msdn/search/results\\.aspx\\?qu=virtual%3B%20abstract$msdn_tail\"$"
expect "^ +$docwiki/search\\?q=Pi%20\\*%20Sqr\\(FRadius\\)\"$"
# No topic: each site's home page, a different one each.
homes=()
for site in google dp df msdn; do
    expect "^ +${!site}\"$"
    homes+=("$(printf '%s\n' "$transcript" | sed -n "${at}p")")
done
expect "^ +${docwiki}\"$" # its home page, made by the start of its search address
homes+=("$(printf '%s\n' "$transcript" | sed -n "${at}p")")
[ "$(printf '%s\n' "${homes[@]}" | sort -u | wc -l)" -eq 5 ] ||
    fail "the five home pages are not five different addresses: ${homes[*]}"
# The IDE's own call of the expert, and the end.
expect "$closed"
expect "^ +$viewer Math $help$"
# The IDE's end: the add-in closes the viewer it started, then it is unloaded.
expect "$closed"
expect '^ +add-in unloaded: '
# The quote page: the window's own stays blank (no HTML engine in Wine); the add-in's page
# builder made it from the settings and Chromium rendered it against the loopback service.
expect '^== The quote page as a browser shows it ==$'
expect 'stays blank: Wine here has no HTML engine$'
expect "^ +page built by the add-in's page builder: $(fixed "$work")/quote-page\.html$"
if command -v chromium >/dev/null || command -v chromium-browser >/dev/null; then
    expect "^ +picture, rendered by headless Chromium: $(fixed "$work")/quote-page\.png$"
    head -c 8 "$work/quote-page.png" 2>/dev/null | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
        fail "quote-page.png is not a PNG picture"
    grep -q '/data/1qotd\.js?Reload=' "$work/quote-page.html" ||
        fail "the page does not load the settings' quote script"
fi
expect '^== The settings file that resulted ==$'
expect '^ +Caption=&Brimlore$'
expect '^ +Caption=MSDN$'
expect '^ +Caption=DocWiki$'
expect '^ +LastDate=[0-9]{2}/[0-9]{2}/[0-9]{4}$'
expect '^== The icon cache ==$'
expect '^ +help\.ico +-$'
expect "^ +\\(no help\\.ico: the add-in takes the second icon of the Windows folder's winhlp32\\.exe;$"
expect '^== What the loopback servers were asked for ==$'
if command -v chromium >/dev/null || command -v chromium-browser >/dev/null; then
    expect "^ +127\\.0\\.0\\.1$port +GET /data/1qotd\\.js\\?Reload=[0-9]{14}$"
fi
expect '^The IDE ended with exit code 0\.$'
grep -q 'SCRIPT ERROR' <<<"$transcript" && fail "the script reported an error"

# An entry that shows an icon of the add-in's got it from our server through the icon cache.
for site in Google:google:2 DelphiPraxis:dp:3 Delphi-Forum:df:4 MSDN:msdn:5 DocWiki:site-DocWiki:6; do
    IFS=: read -r caption file address <<<"$site"
    if grep -qE "^ +$caption +[^ ]+ +the site's own icon" <<<"$transcript"; then
        grep -qE "^ +127\\.0\\.0\\.$address$port +GET /favicon\\.ico$" <<<"$transcript" ||
            fail "$caption shows an icon that was never asked for"
        grep -qE "^ +$file\\.ico +[0-9]+ bytes$" <<<"$transcript" ||
            fail "$caption shows an icon that is not in the cache"
    fi
done

# What the shell handed on, byte by byte as the transcript shows it: every character visible,
# a byte beyond ASCII as its letter in the code page or as %XX.
while IFS='|' read -r code_page bytes shown; do
    got=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import demo
print(demo.shown_text(bytes.fromhex(sys.argv[3]), int(sys.argv[2])))' "$root/tools" "$code_page" "$bytes")
    [ "$got" = "$shown" ] || fail "the bytes $bytes in code page $code_page show as '$got', not '$shown'"
done <<'TABLE'
1252|3f713d8035|?q=€5
1252|e4fcdf|äüß
1252|818d8f909d|%81%8D%8F%90%9D
1252|a0ad|%A0%AD
1252|01097f|%01%09%7F
1251|80c0|ЂА
TABLE

if [ "$failures" -ne 0 ]; then
    printf '\n--- transcript ---\n%s\n' "$transcript"
    exit 1
fi
echo "demonstration transcript as expected"
