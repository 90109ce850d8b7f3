#!/usr/bin/env python3
"""Watches the splash screen on an X display through a whole start of the IDE: a picture of the
screen where the splash screen stands every 50 ms, from before the IDE starts until the watch is
stopped, each judged over the whole splash screen by its colours: its dark blue band above, the
button face below, each clear of its text's place, which a window above it would cover. A splash
screen that closes and shows again fails the watch as one that is covered does. Used by
tools/demo.py --screenshot.

  splash_watch.py DISPLAY SECONDS   watches alone and prints what it saw
"""
import ctypes
import ctypes.util
import sys
import threading
import time

BAND = (0, 51, 102)  # the splash screen's band (host/MainWindow.cpp), red, green, blue
SIZE = (360, 180)  # the splash screen, centred on the screen
INTERVAL = 0.05


class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class SplashWatch:
    """Pictures of the splash screen's place while a window named SplashScreen is mapped.
    `result()` stops the watch and answers (pictures taken, pictures in which it was covered,
    times it showed again after it had closed)."""

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(_Attributes)]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
            lambda *_: 0)  # windows come and go while the tree is read
        x.XSetErrorHandler(self.handler)
        self.x = x
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise OSError("cannot open the display " + display)
        self.root = x.XDefaultRootWindow(self.display)
        screen = x.XDefaultScreen(self.display)
        width, height = x.XDisplayWidth(self.display, screen), x.XDisplayHeight(self.display, screen)
        self.area = ((width - SIZE[0]) // 2, (height - SIZE[1]) // 2)
        self.pictures = self.covered = self.returns = 0
        self.seen = self.gone = False
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def splash_mapped(self, window=None, depth=0):
        x = self.x
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(self.display, window or self.root, ctypes.byref(root),
                            ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
            return False
        kids = [children[i] for i in range(count.value)]
        if count.value:
            x.XFree(children)
        for kid in kids:
            name = ctypes.c_char_p()
            if x.XFetchName(self.display, kid, ctypes.byref(name)) and name.value == b"SplashScreen":
                attributes = _Attributes()
                x.XGetWindowAttributes(self.display, kid, ctypes.byref(attributes))
                if attributes.map_state == 2:
                    return True
            if depth < 2 and self.splash_mapped(kid, depth + 1):
                return True
        return False

    def uncovered(self):
        """Whether the picture of the splash screen's place shows the splash screen whole: inside
        its border, every sampled pixel of its band (the upper three fifths) is the band's
        colour, and every one of its lower part is one colour, but for the middle where each
        part's text goes."""
        x = self.x
        left, top = self.area
        width, height = SIZE[0] - 2, SIZE[1] - 2  # inside the border
        image = x.XGetImage(self.display, self.root, left + 1, top + 1, width, height,
                            0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return False
        band = (BAND[0] << 16) | (BAND[1] << 8) | BAND[2]
        split = height * 3 // 5

        def outside_text(px, py, top_row, bottom_row, text_width):
            middle = (top_row + bottom_row) // 2
            return abs(px - width // 2) > text_width // 2 or abs(py - middle) > 18

        upper, lower = [], []
        for py in range(2, height - 2, 4):
            for px in range(2, width - 2, 4):
                if py < split - 2 and outside_text(px, py, 0, split, 200):
                    upper.append(x.XGetPixel(image, px, py) & 0xFFFFFF)
                elif py > split + 2 and outside_text(px, py, split, height, 260):
                    lower.append(x.XGetPixel(image, px, py) & 0xFFFFFF)
        x.XDestroyImage(image)
        face = max(set(lower), key=lower.count) if lower else None
        return all(p == band for p in upper) and face != band and \
            all(p == face for p in lower)

    def watch(self):
        while not self.stop.wait(INTERVAL):
            if not self.splash_mapped():
                self.gone = self.gone or self.seen
                continue
            if self.gone:
                self.returns += 1  # it had closed
                self.gone = False
            self.seen = True
            self.pictures += 1
            if not self.uncovered():
                self.covered += 1

    def result(self):
        self.stop.set()
        self.thread.join(5)
        return self.pictures, self.covered, self.returns


if __name__ == "__main__":
    watch = SplashWatch(sys.argv[1])
    time.sleep(float(sys.argv[2]))
    print("%d pictures, the splash screen covered in %d, shown again %d times" % watch.result())
