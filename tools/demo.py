#!/usr/bin/env python3
"""The demonstration of `make run`: the IDE stand-in with the add-in, on this machine only.

Sets up a working folder (a copy of samples/Shapes.pas, a help file d7.hlp), a recorder as
winhlp32.exe in the prefix's Windows folder in place of the help viewer, and a settings file
whose search sites, favicons and quote service all point at loopback web servers that this
program runs (tools/demo_server.py): each site on a loopback address of its own, with the
add-in's default search addresses after its host.

  demo.py [--transcript] [--bin DIR] [--work DIR]
                                             runs samples/demo.script, prints a transcript
  demo.py --window [--bin DIR] [--work DIR]   opens the IDE's window on the unit instead
  demo.py --screenshot DIR [...]             runs samples/screenshot.script on an X display
                                             and saves DIR/NAME.png at each "echo snap NAME"

Wine here has no HTML engine, so the quote window's own page stays blank; the page is also built
by the add-in's page builder (quote-page.exe) from the same settings and rendered by headless
Chromium against the loopback quote service, into quote-page.png in the working folder.

Wine must be usable (WINEPREFIX set, or build/wine); run it inside a network namespace that has
only loopback, as tools/run.sh and the tests do. Exit status: 0 when the IDE ran its script to
the end, 1 otherwise.
"""
import argparse
import os
import pathlib
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_server  # noqa: E402
import splash_watch  # noqa: E402
import wine_processes  # noqa: E402

REPO = pathlib.Path(__file__).resolve().parent.parent
STOCK_PICTURES = 154  # the IDE's own pictures come first in the menu image list
GLOBE_PICTURE = 153  # the IDE's picture that a web entry without an icon of its own shows
CONVERT = "/usr/bin/convert"  # ImageMagick's, whatever else may be first on the PATH
IMPORT = "/usr/bin/import"
QUOTE_PAGE_SIZE = (313, 177)  # the quote window's browser, in pixels
ICON_FILES = ["help.ico", "google.ico", "dp.ico", "df.ico", "msdn.ico", "site-DocWiki.ico"]

# Section -> the add-in's default search address after its host (in English), with [Topic].
SITES = [
    ("Google", "/search?hl=en&q=%2BDelphi+%2B[Topic]&meta="),
    ("DelphiPraxis", "/search.php?search_keywords=[Topic]"),
    ("Delphi-Forum", "/search.php?search_keywords=[Topic]"),
    ("MSDN", "/search/results.aspx?qu=[Topic]&View=msdn&st=b&c=0&s=1&swc=0"),
]
# A site of the user's own (key "Sites"): section, search address after its host, shortcut key
# (F3). The start completes the rest of its section (caption, home page, favicon).
LISTED = [("DocWiki", "/search?q=[Topic]", 114)]
OLD_HELP = "Brimlore"  # the old-help entry's caption

KEY_NAMES = {0x1B: "Esc", 0x0D: "Enter", 0x09: "Tab", 0x20: "Space", 0x08: "BkSp", 0x2D: "Ins",
             0x2E: "Del", 0x24: "Home", 0x23: "End", 0x21: "PgUp", 0x22: "PgDn", 0x25: "Left",
             0x27: "Right", 0x26: "Up", 0x28: "Down"}


def windows_path(path):
    """The path as Wine's drive Z: shows it."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def shortcut_text(code):
    """A menu shortcut (virtual key in the low byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt)."""
    if not code:
        return ""
    vk = code & 0xFF
    text = ("Shift+" if code & 0x2000 else "") + ("Ctrl+" if code & 0x4000 else "") + \
        ("Alt+" if code & 0x8000 else "")
    if 0x70 <= vk <= 0x87:
        return text + "F%d" % (vk - 0x6F)
    if chr(vk).isalnum():
        return text + chr(vk)
    return text + KEY_NAMES.get(vk, "#%02X" % vk)


def settings_folder(prefix):
    return pathlib.Path(prefix) / "drive_c" / "ProgramData" / "Vexamo" / "Brimlore"


def settings_text(servers, help_file):
    """The settings file the demonstration starts from: every site active and on a loopback
    address of its own, its home page that address, as the add-in's defaults write it."""
    lines = ["[Brimlore]", "LoadFavicon=1", "Sites=" + ",".join(s for s, _, _ in LISTED),
             "[Help]", "FileName=" + help_file]
    for section, search in SITES:
        home = servers.base(section)
        lines += ["[%s]" % section, "Active=1", "URL=" + home + search, "URL1=" + home,
                  "Favicon=%s/favicon.ico" % home]
    for section, search, key in LISTED:
        lines += ["[%s]" % section, "URL=" + servers.base(section) + search, "Key=%d" % key]
    base = servers.base()
    code = ('<!--JavaScript code for single Quote of the Day, %s/-->'
            '<script language="javascript" src="%s/data/1qotd.js?Reload=[TimeStamp]"></script>'
            ' <!--End JavaScript Quotations code-->' % (base, base))
    lines += ["[QuoteOfTheDay]", "Active=1", "OnlyOnceActive=0", "Code=" + code]
    return "\r\n".join(lines) + "\r\n"


def prepare(bin_dir, work, prefix, servers, help_file=True):
    """The working folder and a fresh settings folder; answers the settings file's path. Without
    `help_file` the settings name a help file that is not there, so the old-help lookup asks."""
    work.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(REPO / "samples" / "Shapes.pas", work / "Shapes.pas")
    shutil.copyfile(REPO / "samples" / "demo.script", work / "demo.script")
    # The add-in starts the viewer of the Windows folder, by its full path.
    windows = pathlib.Path(prefix) / "drive_c" / "windows"
    shutil.copyfile(bin_dir / "shell-recorder.exe", windows / "winhlp32.exe")
    (work / "d7.hlp").unlink(missing_ok=True)
    if help_file:
        (work / "d7.hlp").write_bytes(b"A stand-in for the Delphi 7 help file.\r\n")
    (work / "shell.log").unlink(missing_ok=True)
    folder = settings_folder(prefix)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    ini = folder / "Brimlore.ini"
    ini.write_bytes(settings_text(servers, windows_path(work / "d7.hlp")).encode("latin-1"))
    return ini


class WineKeeper:
    """A Wine program that waits for the whole demonstration, started before any other, with its
    output going nowhere: Wine's server and background processes start with it (so they do not
    hold the IDE's output pipe open after it ends), and the virtual desktop, which Wine closes
    once no program is left, stays from the first program to the end, closed once by `stop`.

    It also watches Wine: when the prefix's wineserver, or the keeper before `stop`, ends while
    the demonstration runs, Wine was ended from outside. Wine's programs do not notice a server
    that is gone (each waits for an answer that never comes), so the keeper says so at once
    through `on_end`, and ends every Wine process of the prefix, the IDE's included."""

    POLL = 0.1  # seconds between two looks at the server
    CTRL_C_GRACE = 0.5  # seconds
    running = None  # the keeper of this demonstration, once it has started

    def __init__(self, env, on_end):
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.prefix = env["WINEPREFIX"]
        subprocess.run(["wineserver", "-p60"], env=env, stdin=subprocess.DEVNULL, **quiet)
        # cmd's "set /p" reads a line: it waits until its input is closed.
        self.proc = subprocess.Popen(["wine", "cmd", "/c", "set /p line="], env=env,
                                     stdin=subprocess.PIPE, **quiet)
        self.server = wine_processes.server(self.prefix)
        self.on_end = on_end
        self.ended_outside = threading.Event()
        self.stopping = False
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()
        WineKeeper.running = self

    def server_gone(self):
        return self.server is not None and not wine_processes.alive(self.server)

    def watch(self):
        while not self.done.wait(self.POLL):
            server_gone = self.server_gone()
            keeper_gone = not self.stopping and self.proc.poll() is not None
            if server_gone or keeper_gone:
                break
        else:
            return
        # Ctrl+C reaches Wine's server too: a moment for it to claim the end as its own.
        if self.done.wait(self.CTRL_C_GRACE):
            return
        self.ended_outside.set()
        self.on_end()
        try:
            wine_processes.end(self.prefix)
        except Exception as error:  # the IDE's own wait gives up on it all the same
            print("demo.py: Wine's processes could not all be ended: %r" % error, file=sys.stderr)

    def stop(self):
        """Ends the keeper, as the demonstration's own end; the server stays watched."""
        self.stopping = True
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()

    def unwatch(self):
        """Stops the watch (before the demonstration ends Wine itself); waits for an end under
        way to finish."""
        self.done.set()
        self.thread.join(10)


def ansi_code_page(prefix):
    """The prefix's ANSI code page (the registry's ACP), the one the shell hands addresses on
    in; 1252 when it cannot be read."""
    try:
        text = (pathlib.Path(prefix) / "system.reg").read_text(encoding="latin-1")
        at = text.index('"ACP"="') + len('"ACP"="')
        return int(text[at:text.index('"', at)])
    except (OSError, ValueError):
        return 1252


def shown_text(data, code_page=1252):
    """`data` as the transcript shows it, every byte visible: ASCII as it is, a byte beyond it as
    its letter in `code_page`, and a control character or a byte that the code page has no
    letter for as %XX."""
    out = []
    for i, byte in enumerate(data):
        if 0x20 <= byte < 0x7F:
            out.append(chr(byte))
            continue
        letter = None
        if byte >= 0x80:
            try:
                letter = bytes([byte]).decode("cp%d" % code_page)
            except (LookupError, UnicodeDecodeError):
                pass
        out.append(letter if letter and letter.isprintable() else "%%%02X" % byte)
    return "".join(out)


class ShellLog:
    """The recorder's log: a line per program the shell started, "closed" when one was closed."""

    def __init__(self, path, code_page=1252):
        self.path = path
        self.code_page = code_page
        self.seen = 0

    def lines(self):
        try:
            data = self.path.read_bytes()
        except FileNotFoundError:
            return []
        # A line is the program, a tab and its arguments.
        return ["\t".join(shown_text(part, self.code_page) for part in line.split(b"\t", 1))
                for line in data.split(b"\r\n") if line]

    def take(self, expect_start, timeout=6.0):
        """The lines added since the last call. When a start is due, waits up to `timeout` for it
        and takes the lines up to that start only: what follows belongs to later sections, even
        when the IDE has run ahead of the transcript."""
        deadline = time.monotonic() + timeout
        while True:
            new = self.lines()[self.seen:]
            starts = [i for i, line in enumerate(new) if line != "closed"]
            if expect_start and starts:
                new = new[:starts[0] + 1]
            if not expect_start or starts or time.monotonic() > deadline:
                self.seen += len(new)
                return new
            time.sleep(0.1)


def shell_words(line):
    """A line of the recorder's log in the transcript's words."""
    if line == "closed":
        return "the add-in closed the help viewer it had started"
    program, _, arguments = line.partition("\t")
    return "the shell started: %s %s" % (program, arguments)


class QuotePage:
    """The quote page as a browser shows it: built by the add-in's page builder (quote-page.exe)
    from the settings file, then rendered by headless Chromium, in a thread of its own so that
    the IDE need not wait for it. `result()` answers (picture path or None, words on it)."""

    def __init__(self, bin_dir, work, ini, env):
        self.html = work / "quote-page.html"
        self.png = work / "quote-page.png"
        self.outcome = (None, "not made")
        self.thread = threading.Thread(target=self.make, args=(bin_dir, work, ini, env),
                                       daemon=True)
        self.thread.start()

    def make(self, bin_dir, work, ini, env):
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        self.html.unlink(missing_ok=True)
        self.png.unlink(missing_ok=True)
        try:
            subprocess.run(["wine", str(bin_dir / "quote-page.exe"), windows_path(ini),
                            windows_path(self.html)], env=env, timeout=60, **quiet)
            if not self.html.exists():
                self.outcome = (None, "quote-page.exe could not build the page")
                return
            with tempfile.TemporaryDirectory() as scratch:
                code = subprocess.run(
                    ["bash", str(REPO / "tools" / "headless-chromium.sh"), scratch,
                     "--virtual-time-budget=5000", "--hide-scrollbars",
                     "--window-size=%d,%d" % QUOTE_PAGE_SIZE, "--screenshot=%s" % self.png,
                     self.html.as_uri()], timeout=90, **quiet).returncode
            if code == 127:
                self.outcome = (None, "Chromium is not installed")
            elif not self.png.exists():
                self.outcome = (None, "Chromium made no picture (exit code %d)" % code)
            else:
                self.outcome = (self.png, "rendered by headless Chromium")
        except (OSError, subprocess.TimeoutExpired) as error:
            self.outcome = (None, "not made: %s" % error)

    def result(self, timeout=120, give_up=None):
        """Waits up to `timeout` for the page, or until the event `give_up` is set."""
        deadline = time.monotonic() + timeout
        while self.thread.is_alive() and time.monotonic() < deadline:
            if give_up is not None and give_up.is_set():
                break
            self.thread.join(0.1)
        return self.outcome if not self.thread.is_alive() else (None, "not ready in time")


class Transcript:
    """Prints the IDE's output records as readable sections, a section per `echo` of the script,
    with what the script did in it and what the shell was handed."""

    def __init__(self, script_lines, work, shell_log, out=sys.stdout):
        self.sections = self.split(script_lines)
        self.work = work
        self.shell = shell_log
        self.out = out
        self.shortcuts = {}  # shortcut text -> menu caption, from the menu records
        self.current = None  # the commands of the section under way
        self.units = {}
        self.say()
        self.say("== The IDE starts and loads the add-in ==")

    @staticmethod
    def split(lines):
        sections, current = [], None
        for raw in lines:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            command, _, args = line.partition(" ")
            if command == "echo":
                current = []
                sections.append((args.strip(), current))
            elif current is not None:
                current.append((command, args.strip()))
        return sections

    def say(self, text=""):
        print(text, file=self.out, flush=True)

    def unit_line(self, number):
        path = self.units.get("front")
        if not path:
            return None
        lines = path.read_bytes().decode("latin-1").replace("\r\n", "\n").split("\n")
        return lines[number - 1] if 0 < number <= len(lines) else None

    def show_position(self, line, col, end_col=None):
        text = self.unit_line(line)
        if text is None:
            return
        self.say("      %4d | %s" % (line, text))
        marks = "^" if end_col is None else "~" * max(1, end_col - col)
        self.say("           | %s%s" % (" " * (col - 1), marks))

    def expects_start(self, commands):
        for command, args in commands:
            if command in ("menu-click", "execute"):
                return True
            if command == "key" and args in self.shortcuts:
                return True
        return False

    def begin(self, index):
        self.end_section()
        title, commands = self.sections[index] if index < len(self.sections) else ("", [])
        self.say()
        self.say("== %s ==" % title)
        self.current = commands
        for command, args in commands:
            if command == "open":
                self.units["front"] = self.work / args
                self.say("    open %s" % args)
            elif command == "cursor":
                line, col = (int(n) for n in args.split())
                self.say("    cursor at line %d, column %d" % (line, col))
                self.show_position(line, col)
            elif command == "select":
                l1, c1, l2, c2 = (int(n) for n in args.split())
                self.say("    select from %d:%d to %d:%d" % (l1, c1, l2, c2))
                if l1 == l2:
                    self.show_position(l1, c1, c2)
            elif command == "key":
                entry = self.shortcuts.get(args)
                self.say("    press %s%s" % (args, "  (Help > %s)" % entry if entry else ""))
            elif command == "menu-click":
                self.say("    click Help > %s" % args)
            elif command == "execute":
                self.say("    the IDE calls the expert's Execute")

    def end_section(self):
        if self.current is None:
            return
        for line in self.shell.take(self.expects_start(self.current)):
            self.say("    " + shell_words(line))
        self.current = None

    def record(self, fields):
        kind = fields[0]
        if kind == "echo":
            title = fields[1] if len(fields) > 1 else ""
            index = next((i for i, s in enumerate(self.sections) if s[0] == title), len(self.sections))
            self.begin(index)
        elif kind == "addin":
            if fields[1] == "unloaded":
                # What the add-in did to the shell's programs as it ended came before.
                for line in self.shell.take(False):
                    self.say("    " + shell_words(line))
            self.say("    add-in %s: %s%s" % (fields[1], fields[2] if len(fields) > 2 else "",
                                              " (%s)" % fields[3] if len(fields) > 3 else ""))
        elif kind == "window":
            state = "enabled" if fields[3] == "1" else "disabled"
            self.say("    window %-12s %-40s %s" % (fields[1], '"%s"' % fields[2], state))
        elif kind == "menu":
            caption, code, image = fields[1], int(fields[2], 16), int(fields[3])
            if caption == "-":
                self.say("    " + "-" * 44)
                return
            keys = shortcut_text(code)
            if keys:
                self.shortcuts[keys] = caption.replace("&", "")
            self.say("    %-24s %-14s %s" % (caption.replace("&", ""), keys,
                                             picture_words(caption.replace("&", ""), image)))
            return
        elif kind == "status":
            self.say("    status bar: %s" % "  |  ".join(f for f in fields[1:] if f))
        elif kind == "error":
            self.say("    SCRIPT ERROR at line %s: %s" % (fields[1], " ".join(fields[2:])))
        else:
            self.say("    " + "  ".join(fields))


def picture_words(caption, image):
    """What a Help-menu entry's picture shows, in words."""
    web = [section for section, _ in SITES] + [section for section, _, _ in LISTED]
    if image < 0:
        return "no picture"
    if image == GLOBE_PICTURE:
        return "the globe (the IDE's picture for a web page)"
    if image < STOCK_PICTURES:
        return "a picture of the IDE's own"
    if caption in web:
        return "the site's own icon (its favicon, through the add-in's icon cache)"
    if caption == OLD_HELP:
        return "the help viewer's icon"
    return "an icon the add-in added"


def capture_screen(display, target):
    """Saves what the X display shows as a PNG file: ImageMagick's capture of the root window.
    (Not xwd's: where one of a Wine program's windows covers another, xwd -root shows black
    instead of what is on the screen.)"""
    subprocess.run([IMPORT, "-display", display, "-window", "root", "-silent", str(target)],
                   check=True)


def run_host(cmd, work, env, on_line, given_up):
    """Runs the IDE, handing each line of its output to `on_line` as it comes; the IDE's exit code.
    Stops reading once the IDE has ended (a background process may keep the pipe open), or a
    moment after the event `given_up` is set (Wine ended under it), killing it then."""
    proc = subprocess.Popen(cmd, cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    lines = queue.Queue()

    def read():
        for raw in proc.stdout:
            lines.put(raw)

    threading.Thread(target=read, daemon=True).start()
    deadline = time.monotonic() + 240
    ended_at = None
    while True:
        try:
            raw = lines.get(timeout=0.1)
            on_line(raw.decode("latin-1").rstrip("\r\n"))
            continue
        except queue.Empty:
            pass
        if ended_at is None and proc.poll() is not None:
            ended_at = time.monotonic()
        if ended_at is not None and time.monotonic() - ended_at > 1.0:
            break
        if ended_at is None and given_up.wait(0) and not kill_later(proc, given_up):
            ended_at = time.monotonic()
        if time.monotonic() > deadline:
            proc.kill()
            on_line("error\t-\tthe IDE did not end in time")
            return 99
    return proc.returncode


def kill_later(proc, given_up, grace=1.0):
    """Once `given_up` has been set for `grace` seconds, kills `proc` if it still runs; whether it
    runs on."""
    if not hasattr(proc, "given_up_at"):
        proc.given_up_at = time.monotonic()
    if time.monotonic() - proc.given_up_at < grace:
        return True
    proc.kill()
    proc.wait()
    return False


def set_beside(picture, page, target, label):
    """`picture` with `page` set beside it on its right, under a caption bar saying `label`,
    aligned at the top; what the page leaves free below is transparent."""
    subprocess.run([CONVERT, str(picture),
                    "(", str(page), "-bordercolor", "#808080", "-border", "1",
                    "-background", "#FFFFE1", "-fill", "black", "-font", "DejaVu-Sans",
                    "-pointsize", "11", "label:" + label, "+swap", "-append",
                    "-bordercolor", "#808080", "-border", "1",
                    "-background", "none", "-gravity", "west", "-splice", "12x0", ")",
                    "-background", "none", "-gravity", "north", "+append", str(target)],
                   check=True)


def shrink(picture, target, crop=None):
    """`picture` as a small PNG file (a palette of 256 colours), cut to `crop` (WxH+X+Y)."""
    subprocess.run([CONVERT, str(picture)] + (["-crop", crop, "+repage"] if crop else []) +
                   ["PNG8:" + str(target)], check=True)


class ShellWatch:
    """Prints each start of the recorder as it happens, while the IDE runs with its window."""

    def __init__(self, log, say):
        self.log, self.say, self.done = log, say, threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.done.wait(0.25):
            self.flush()

    def flush(self):
        for line in self.log.take(False):
            self.say("    " + shell_words(line))

    def stop(self):
        self.done.set()
        self.thread.join(5)
        self.flush()


class Demo:
    """What every mode shares: the working folder and settings, the loopback server, the shell's
    log, the quote page under way, Wine's keeper, and the terminal."""

    def __init__(self, args):
        self.bin = pathlib.Path(args.bin).resolve()
        self.work = pathlib.Path(args.work).resolve()
        prefix = os.environ.get("WINEPREFIX") or str(REPO / "build" / "wine")
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32",
                        WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))
        os.environ.update(self.env)
        self.server = demo_server.start(80)
        self.port_80 = self.server.port == 80
        # The screenshots show the help-file dialog: the old-help lookup asks for a missing file.
        self.ini = prepare(self.bin, self.work, prefix, self.server,
                           help_file=not args.screenshot)
        self.log = ShellLog(self.work / "shell.log", ansi_code_page(prefix))
        self.env["SHELL_RECORD"] = windows_path(self.log.path)
        self.keeper = WineKeeper(self.env, self.say_ended_outside)
        self.quote_page = QuotePage(self.bin, self.work, self.ini, self.env)
        self.host = ["wine", str(self.bin / "ide-host.exe")]
        self.lock = threading.Lock()

    def say(self, text=""):
        with self.lock:
            print(text, flush=True)

    def introduce(self):
        self.say("Brimlore demonstration")
        self.say("======================")
        self.say("The IDE stand-in ide-host.exe loads brimlore.dll; the unit is a copy of "
                 "samples/Shapes.pas.")
        self.say("Web servers on loopback stand in for the search sites, each on an address of its "
                 "own,")
        self.say("and for the quote service; a recorder stands in for the help viewer "
                 "(winhlp32.exe) and")
        self.say("the web browser and notes what the shell hands them. Nothing leaves this machine.")
        self.say()
        for section in [s for s, _ in SITES] + [s for s, _, _ in LISTED]:
            self.say("    %-16s %s" % (section, self.server.base(section)))
        self.say("    %-16s %s" % ("quote service", self.server.base()))
        if not self.port_80:
            self.say("(Port 80 could not be had, so the quote window's probe of port 80 finds "
                     "nothing and")
            self.say(" the quote window stays away.)")
        self.say()
        self.say("    working folder   %s" % self.work)
        self.say("    settings file    %s" % self.ini)
        self.say("                     (C:\\ProgramData\\Vexamo\\Brimlore\\Brimlore.ini inside "
                 "Wine)")

    def say_ended_outside(self):
        self.say()
        self.say("The IDE was ended from outside the demonstration: Wine stopped under it. "
                 "The demonstration exits with status 1.")

    def report(self, code, full=True):
        """What came of the run, after the IDE has ended; the demonstration's exit status. Wine
        ends first, and with it the virtual desktop. Without `full` only a few lines are printed
        and the whole report goes into report.txt in the working folder. A Wine ended from
        outside has been said already, and leaves nothing to report."""
        ended = self.keeper.ended_outside
        if not ended.is_set() and self.keeper.server_gone():
            # The IDE can end with its server before the watch has told: its verdict first.
            ended.wait(2 * WineKeeper.POLL + WineKeeper.CTRL_C_GRACE + 1)
        if not ended.is_set():
            self.keeper.stop()
        page, about = self.quote_page.result(give_up=ended)
        if ended.is_set():
            self.keeper.unwatch()
            self.server.shutdown()
            return 1
        lines = self.report_lines(page, about)
        self.server.shutdown()
        if full:
            for line in lines:
                self.say(line)
        else:
            report = self.work / "report.txt"
            report.write_text("\n".join(lines).lstrip("\n") + "\n", encoding="latin-1")
            self.say()
            if page:
                self.say("The quote page as a browser shows it: %s" % page)
            self.say("The settings file that resulted, the icon cache and what the loopback servers "
                     "were")
            self.say("asked for: %s" % report)
        self.keeper.unwatch()
        if ended.is_set():
            return 1
        self.say()
        status = 0 if code == 0 else 1
        self.say("The IDE ended with exit code %d%s." % (
            code, "" if code == status else "; the demonstration exits with status %d" % status))
        return status

    def report_lines(self, page, about):
        """The report's sections: the quote page, the settings file, the icon cache and the
        servers' requests."""
        out = ["", "== The quote page as a browser shows it ==",
               "    the quote window's own page stays blank: Wine here has no HTML engine",
               "    page built by the add-in's page builder: %s" % self.quote_page.html]
        if page:
            out.append("    picture, rendered by headless Chromium: %s" % page)
        else:
            out.append("    no picture: %s" % about)
        out += ["", "== The settings file that resulted =="]
        out += ["    " + line for line in self.ini.read_bytes().decode("latin-1").splitlines()]
        out += ["", "== The icon cache =="]
        for name in ICON_FILES:
            path = self.ini.parent / name
            out.append("    %-10s %s" % (name, "%d bytes" % path.stat().st_size
                                         if path.exists() else "-"))
        if not (self.ini.parent / "help.ico").exists():
            out.append("    (no help.ico: the add-in takes the second icon of the Windows folder's "
                       "winhlp32.exe;")
            out.append("     Wine's own has a single icon, the recorder standing in for it has "
                       "none)")
        out += ["", "== What the loopback servers were asked for =="]
        with self.server.lock:
            requests = list(self.server.requests)
        out += ["    " + line for line in requests or ["nothing"]]
        if page:
            out.append("    (the quote script was asked for by Chromium only: the quote window "
                       "just probes")
            out.append("     port 80 with a connection, and its blank page runs no script)")
        else:
            out.append("    (no quote script: the quote window just probes port 80 with a "
                       "connection, and")
            out.append("     its blank page runs no script)")
        return out


def run_transcript(demo):
    """samples/demo.script, its records printed as a transcript."""
    # The viewer stays up until the next old-help lookup, so that the transcript shows the
    # add-in closing it, as it would close a real viewer.
    demo.env["SHELL_RECORD_LIFE_MS"] = "20000"
    script = (demo.work / "demo.script").read_text(encoding="latin-1").splitlines()
    transcript = Transcript(script, demo.work, demo.log)
    # The splash screen's time counts from its show, before the add-in loads: long enough for
    # the script's first listing to find it up on a machine whose cores are all busy.
    code = run_host(demo.host + ["--splash", "1500", "--script", "demo.script"], demo.work,
                    demo.env, lambda line: transcript.record(line.split("\t")),
                    demo.keeper.ended_outside)
    transcript.end_section()
    return code


def run_window(demo):
    """The IDE's window for a person to use; what the shell starts printed as it starts."""
    demo.say()
    demo.say("The IDE's window opens on Shapes.pas under its splash screen; once that has closed,")
    demo.say("the quote of the day shows (Esc or OK closes it). Try Alt+F1, F2, Alt+F2, Shift+F2")
    demo.say("and Shift+Alt+F2 on a word or a selection, or the entries of the Help menu; File > "
             "Exit")
    demo.say("ends the IDE. Each program the shell starts is printed here as it starts.")
    demo.say()
    watch = ShellWatch(demo.log, demo.say)
    # Wine's own messages (devices the file dialogs look at, for instance) are not the
    # demonstration's; they go nowhere.
    with subprocess.Popen(demo.host + ["--splash", "1500", "Shapes.pas"], cwd=demo.work,
                          env=demo.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL) as proc:
        while proc.poll() is None:
            if demo.keeper.ended_outside.wait(0.1) and not kill_later(proc, demo.keeper.ended_outside):
                break
        code = proc.returncode
    watch.stop()
    return code


def run_screenshots(demo, folder):
    """samples/screenshot.script on the X display, a picture saved at each "echo snap"."""
    shots = pathlib.Path(folder).resolve()
    shots.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(REPO / "samples" / "screenshot.script", demo.work / "screenshot.script")

    def on_line(line):
        fields = line.split("\t")
        if fields[:1] == ["error"]:
            demo.say("    " + line)
        if fields[:1] != ["echo"] or len(fields) < 2 or not fields[1].startswith("snap "):
            return
        words = fields[1].split()  # snap NAME [CROP] [beside]
        target = shots / (words[1] + ".png")
        crop = words[2] if len(words) > 2 else None
        with tempfile.TemporaryDirectory() as scratch:
            whole = pathlib.Path(scratch) / "screen.png"
            cut = pathlib.Path(scratch) / "cut.png"
            capture_screen(os.environ["DISPLAY"], whole)
            shrink(whole, cut, crop)
            if "beside" in words:
                page, about = demo.quote_page.result()
                if page:
                    set_beside(cut, page, cut, "The page as headless Chromium renders it")
                else:
                    demo.say("    no quote page beside the window: " + about)
            shrink(cut, target)
        demo.say("    saved " + str(target))

    # The whole run watched: the splash screen must stand whole above the IDE's window in every
    # picture taken while it is up, and show once.
    watch = splash_watch.SplashWatch(os.environ["DISPLAY"])
    # The unit is open from the start, as in the IDE's window of `make run`.
    code = run_host(demo.host + ["--splash", "1500", "--script", "screenshot.script", "Shapes.pas"],
                    demo.work, demo.env, on_line, demo.keeper.ended_outside)
    pictures, covered, returns = watch.result()
    demo.say("    the splash screen, pictured every %d ms while it was up: whole above the IDE's "
             "window in %d of %d pictures%s" % (
                 splash_watch.INTERVAL * 1000, pictures - covered, pictures,
                 "" if not returns else "; it closed and showed again %d times" % returns))
    return code if pictures and not covered and not returns else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=str(REPO / "build" / "bin"))
    parser.add_argument("--work", default=str(REPO / "build" / "demo"))
    parser.add_argument("--transcript", action="store_true",
                        help="run samples/demo.script and print its transcript (the default)")
    parser.add_argument("--window", action="store_true", help="open the IDE's window")
    parser.add_argument("--screenshot", metavar="DIR", help="take screenshots into DIR")
    args = parser.parse_args()
    demo = Demo(args)
    demo.introduce()
    if args.screenshot:
        code = run_screenshots(demo, args.screenshot)
    elif args.window:
        code = run_window(demo)
    else:
        code = run_transcript(demo)
    return demo.report(code, full=not args.window)


def stopped_by_ctrl_c():
    """Ctrl+C: the IDE and every program Wine runs for the demonstration end with Wine."""
    if WineKeeper.running:
        WineKeeper.running.unwatch()
    wine_processes.end(os.environ.get("WINEPREFIX") or str(REPO / "build" / "wine"))
    print("\nStopped with Ctrl+C: the IDE has ended without its usual end (unsaved edits are "
          "lost).", flush=True)
    return 130


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(stopped_by_ctrl_c())
