#!/usr/bin/env python3
"""The demonstration's web servers, on loopback only.

Stand in for the search sites and the quote services that the add-in's default settings name,
each site on a loopback address of its own (127.0.0.2 Google, 127.0.0.3 DelphiPraxis,
127.0.0.4 Delphi-Forum, 127.0.0.5 MSDN, and 127.0.0.6 DocWiki, a site of the user's own list),
so that each site's home page is an address of its own, and the quote services on 127.0.0.1. A site serves its small favicon (/favicon.ico, made here as
a real 16 x 16 ICO file), the quote host the two quote scripts (/data/1qotd.js,
/scripts/zitat.js), and each a plain page for anything else. Every request is noted with the
host it reached.

Run alone it serves until stopped: demo_server.py [PORT] (default 80, or any free port when 80
cannot be had) and prints the port it listens on.
"""
import http.server
import struct
import sys
import threading

# 5 x 7 glyphs, a string per row, "#" for ink.
GLYPHS = {
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
}

# Site -> (loopback address, letter, background, ink), colours as (red, green, blue).
SITES = {
    "Google": ("127.0.0.2", "G", (236, 240, 248), (66, 133, 244)),
    "DelphiPraxis": ("127.0.0.3", "P", (170, 30, 30), (255, 255, 255)),
    "Delphi-Forum": ("127.0.0.4", "F", (30, 130, 60), (255, 255, 255)),
    "MSDN": ("127.0.0.5", "M", (0, 90, 170), (255, 255, 255)),
    # A site of the user's own list (key "Sites").
    "DocWiki": ("127.0.0.6", "D", (250, 160, 0), (40, 40, 40)),
}
QUOTE_HOST = "127.0.0.1"

QUOTES = {
    "/data/1qotd.js": ("Simplicity is prerequisite for reliability.", "Edsger W. Dijkstra"),
    "/scripts/zitat.js": ("Einfachheit ist die Voraussetzung f\u00fcr Verl\u00e4sslichkeit.",
                          "Edsger W. Dijkstra"),
}


def make_icon(letter, background, ink):
    """A complete ICO file: one 16 x 16 image, 32 bits per pixel, with its AND mask.

    A rounded square in the background colour with the letter drawn twice the glyph's size;
    the corners are transparent."""
    size = 16
    pixels = [[None] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            corner = (x in (0, size - 1)) and (y in (0, size - 1))
            pixels[y][x] = None if corner else background
    glyph = GLYPHS[letter]
    left, top = (size - 10) // 2, (size - 14) // 2
    for gy, row in enumerate(glyph):
        for gx, cell in enumerate(row):
            if cell == "#":
                for dy in range(2):
                    for dx in range(2):
                        pixels[top + gy * 2 + dy][left + gx * 2 + dx] = ink
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):  # bottom-up rows
        bits = 0
        for x in range(size):
            p = pixels[y][x]
            if p is None:
                xor += bytes((0, 0, 0, 0))
                bits |= 1 << (15 - x)
            else:
                xor += bytes((p[2], p[1], p[0], 255))
        mask += struct.pack(">H", bits) + b"\0\0"  # rows padded to 32 bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask),
                         0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def quote_script(text, author):
    html = '<p><i>&bdquo;%s&ldquo;</i></p><p align="right">%s</p>' % (text, author)
    return "document.write(%r);\n" % html


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "BrimloreDemo/1"

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        site = self.server.site
        self.server.note("GET " + self.path)
        if site and path == "/favicon.ico":
            return self.reply(200, "image/x-icon", make_icon(*SITES[site][1:]))
        if not site and path in QUOTES:
            body = quote_script(*QUOTES[path]).encode("latin-1", "replace")
            return self.reply(200, "application/javascript", body)
        page = "<html><head><title>Brimlore demo: %s</title></head><body>%s</body></html>" % (
            site or "quote service", path)
        return self.reply(200, "text/html", page.encode())

    def reply(self, status, kind, body):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class HostServer(http.server.ThreadingHTTPServer):
    """One loopback address: a site's (`site` its section) or the quote host's (`site` None)."""
    daemon_threads = True

    def __init__(self, group, address, port, site):
        super().__init__((address, port), Handler)
        self.group, self.site = group, site

    def note(self, line):
        host = "%s:%d" % self.server_address if self.server_address[1] != 80 else \
            self.server_address[0]
        with self.group.lock:
            self.group.requests.append("%-16s %s" % (host, line))


class DemoServers:
    """The quote host and a server per site, all on one port where they may. `base(site)` is the
    address of a site (None: the quote host) as the settings write it; `requests` the lines noted,
    under `lock`."""

    def __init__(self, port=80):
        self.lock = threading.Lock()
        self.requests = []
        try:
            quote = HostServer(self, QUOTE_HOST, port, None)
        except OSError:
            quote = HostServer(self, QUOTE_HOST, 0, None)
        self.port = quote.server_address[1]
        self.servers = {None: quote}
        for site, (address, *_) in SITES.items():
            try:
                self.servers[site] = HostServer(self, address, self.port, site)
            except OSError:
                self.servers[site] = HostServer(self, address, 0, site)
        for server in self.servers.values():
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def base(self, site=None):
        address, port = self.servers[site].server_address
        return "http://" + address + ("" if port == 80 else ":%d" % port)

    def shutdown(self):
        for server in self.servers.values():
            server.shutdown()
            server.server_close()


def start(port=80):
    """Starts the servers, each in a thread of its own; port 80 when they may, else any."""
    return DemoServers(port)


if __name__ == "__main__":
    servers = start(int(sys.argv[1]) if len(sys.argv) > 1 else 80)
    print(servers.port, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
