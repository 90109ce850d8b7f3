#!/usr/bin/env python3
"""A loopback stand-in for the two quote services, for tests/quote_page_test.sh.

    quote_service.py PORT_FILE LOG_FILE

Listens on 127.0.0.1 at a free port, writes the port to PORT_FILE once it listens, and logs the
path of every request to LOG_FILE. Serves the scripts the default snippets load,
"/data/1qotd.js" (English) and "/scripts/zitat.js" (German), whatever their query: each writes a
known quote into the page and then a report of what the page looks like there (its title, the
computed font, size and colours, the body's margins) as JSON in <pre id="measured">, and finally
adds a link to "/linked.html" and clicks it, so the test can see where a link opens.
"""
import http.server
import os
import sys
import urllib.parse

QUOTES = {
    "/data/1qotd.js": "Simplicity is prerequisite for reliability. &mdash; Edsger W. Dijkstra",
    "/scripts/zitat.js": "Einfachheit ist die Voraussetzung f\u00fcr Zuverl\u00e4ssigkeit. "
                         "&mdash; Edsger W. Dijkstra",
}

MEASURE = r"""
(function () {
  var quote = document.getElementById('quote');
  var q = getComputedStyle(quote), b = getComputedStyle(document.body);
  var report = document.createElement('pre');
  report.id = 'measured';
  report.style.display = 'none';
  report.textContent = JSON.stringify({
    title: document.title, font: q.fontFamily, size: q.fontSize, color: q.color,
    background: b.backgroundColor, marginTop: b.marginTop, marginLeft: b.marginLeft,
    baseTarget: (document.querySelector('base') || {}).target || ''
  });
  document.body.appendChild(report);
  var link = document.createElement('a');
  link.id = 'quote-link';
  link.href = '%(origin)s/linked.html';
  link.textContent = 'more quotes';
  quote.appendChild(link);
  link.click();
})();
"""


def script(path, origin):
    quote = QUOTES[path].replace("'", "\\'")
    measure = (MEASURE % {"origin": origin}).replace("\\", "\\\\").replace("'", "\\'")
    measure = measure.replace("\n", " ")
    return ("document.write('<div id=\"quote\">%s</div>');\n"
            "document.write('<scr' + 'ipt>%s</scr' + 'ipt>');\n" % (quote, measure))


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        with open(sys.argv[2], "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        if path in QUOTES:
            body, kind = script(path, origin).encode("utf-8"), "application/javascript"
        elif path == "/linked.html":
            body, kind = b"<html><body>LINKED PAGE</body></html>", "text/html"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind + "; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
