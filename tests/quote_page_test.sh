#!/usr/bin/env bash
# The quote page in a real browser. The add-in's own page builder (through quote-page.exe --defaults)
# makes the pages of both default snippets with their hosts pointed at a loopback quote service
# of this test's (tests/quote_page/quote_service.py); headless Chromium loads each page, runs the
# service's script, and the test checks the quote, the title, the font, the colours, the
# margins, and that a link opens in a new window while the quote page stays.
#
#   quote_page_test.sh BIN_FOLDER
#
# Skips (exit 0) only when Chromium is not installed.
set -euo pipefail

bin=${1:?usage: quote_page_test.sh BIN_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)

browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
    echo "quote_page_test: skipped: chromium is not installed"
    exit 0
fi

work=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "quote_page_test: FAIL: $*" >&2
    exit 1
}

# The loopback quote service.
python3 "$here/quote_page/quote_service.py" "$work/port" "$work/requests.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || fail "the quote service did not start"
port=$(cat "$work/port")
: >"$work/requests.log"

# The pages, from the add-in's own code.
mkdir -p "$work/pages"
pages_win=$(winepath -w "$work/pages" 2>/dev/null)
(cd "$bin" && wine quote-page.exe --defaults "$pages_win" "127.0.0.1:$port" >"$work/export.log" 2>&1) ||
    { cat "$work/export.log" >&2; fail "quote-page.exe could not write the pages"; }
for page in english german; do
    [ -s "$work/pages/$page.html" ] || { cat "$work/export.log" >&2; fail "no $page.html"; }
done
grep -q "127.0.0.1:$port" "$work/pages/english.html" || fail "the page does not name the service"

browse() { # browse PAGE OPTION...
    local page=$1
    shift
    bash "$here/../tools/headless-chromium.sh" "$work" --disable-popup-blocking \
        --virtual-time-budget=5000 "$@" "file://$work/pages/$page.html" 2>>"$work/chromium.log"
}

window_color=$(sed -n 1p "$work/pages/colors.txt" | tr -d '\r')
text_color=$(sed -n 2p "$work/pages/colors.txt" | tr -d '\r')

for page in english german; do
    case $page in
    english)
        title="Quote of the Day"
        quote="Simplicity is prerequisite for reliability."
        script_path=/data/1qotd.js
        ;;
    german)
        title="Zitat des Tages"
        quote="Einfachheit ist die Voraussetzung für Zuverlässigkeit."
        script_path=/scripts/zitat.js
        ;;
    esac
    : >"$work/requests.log"
    browse "$page" --dump-dom >"$work/$page.dom" || fail "chromium failed on $page.html"
    # A look at it in the size of the quote window's browser.
    browse "$page" --screenshot="$work/$page.png" --window-size=313,177 >/dev/null || true
    # QUOTE_PAGE_SHOTS names a folder that keeps the screenshots and the pages as loaded.
    if [ -n "${QUOTE_PAGE_SHOTS:-}" ]; then cp "$work/$page.png" "$work/$page.dom" "$QUOTE_PAGE_SHOTS/" || true; fi

    python3 - "$work/$page.dom" "$work/requests.log" "$title" "$quote" "$script_path" \
        "$window_color" "$text_color" "$page" <<'EOF' || fail "$page page: see above"
import html, json, re, sys
dom_file, log_file, title, quote, script_path, window_color, text_color, page = sys.argv[1:]
dom = open(dom_file, encoding="utf-8").read()
requests = open(log_file, encoding="utf-8").read().split()
problems = []

def rgb(hex_color):
    r, g, b = (int(hex_color[i:i + 2], 16) for i in (1, 3, 5))
    return "rgb(%d, %d, %d)" % (r, g, b)

if quote not in dom:
    problems.append("the quote text is missing")
if "<title>%s</title>" % title not in dom:
    problems.append("the title is not %r" % title)
stamped = [r for r in requests if r.startswith(script_path + "?Reload=")]
if not stamped or not re.fullmatch(r"\d{14}", stamped[0].split("=", 1)[1]):
    problems.append("the script was not loaded with a 14-digit time stamp: %r" % requests)
if page == "german" and "präsentiert" not in dom:
    problems.append("the snippet's own text (with its a-umlaut) is missing")
m = re.search(r'<pre id="measured"[^>]*>(.*?)</pre>', dom, re.S)
if not m:
    problems.append("the service's script did not run")
else:
    seen = json.loads(html.unescape(m.group(1)))
    expected = {"title": title, "font": "Tahoma", "size": "10.6667px", "color": rgb(text_color),
                "background": rgb(window_color), "marginTop": "2px", "marginLeft": "2px",
                "baseTarget": "_blank"}
    for key, value in expected.items():
        if seen.get(key) != value:
            problems.append("%s is %r, not %r" % (key, seen.get(key), value))
# The clicked link opened a new window: the linked page was fetched, and this page stayed.
if "/linked.html" not in requests:
    problems.append("the link did not open: %r" % requests)
if "LINKED PAGE" in dom:
    problems.append("the link replaced the quote page instead of opening a new window")
for p in problems:
    print("quote_page_test: %s: %s" % (page, p), file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
    echo "quote_page_test: $page page ok"
done
echo "quote_page_test: ok"
