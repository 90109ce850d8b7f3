#!/usr/bin/env python3
"""The demonstration's web server, on loopback only.

Stands in for the search sites and the quote services that the add-in's default settings name:
it serves a small favicon per site (/google/favicon.ico, /dp/favicon.ico, /df/favicon.ico,
/msdn/favicon.ico, made here as real 16 x 16 ICO files), the two quote scripts
(/data/1qotd.js, /scripts/zitat.js) and a plain page for anything else. Every request is noted.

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
}

# Site folder -> (letter, background, ink), colours as (red, green, blue).
SITES = {
    "google": ("G", (236, 240, 248), (66, 133, 244)),
    "dp": ("P", (170, 30, 30), (255, 255, 255)),
    "df": ("F", (30, 130, 60), (255, 255, 255)),
    "msdn": ("M", (0, 90, 170), (255, 255, 255)),
}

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
        self.server.note("GET " + self.path)
        parts = path.strip("/").split("/")
        if len(parts) == 2 and parts[1] == "favicon.ico" and parts[0] in SITES:
            return self.reply(200, "image/x-icon", make_icon(*SITES[parts[0]]))
        if path in QUOTES:
            body = quote_script(*QUOTES[path]).encode("latin-1", "replace")
            return self.reply(200, "application/javascript", body)
        page = "<html><head><title>Brimlore demo</title></head><body>%s</body></html>" % path
        return self.reply(200, "text/html", page.encode())

    def reply(self, status, kind, body):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class DemoServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port):
        super().__init__(("127.0.0.1", port), Handler)
        self.requests = []
        self.lock = threading.Lock()

    def note(self, line):
        with self.lock:
            self.requests.append(line)


def start(port=80):
    """Starts the server on 127.0.0.1 in a thread of its own; port 80 when it may, else any."""
    try:
        server = DemoServer(port)
    except OSError:
        server = DemoServer(0)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


if __name__ == "__main__":
    srv = start(int(sys.argv[1]) if len(sys.argv) > 1 else 80)
    print(srv.server_address[1], flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
