#!/usr/bin/env python3
"""Presses Page Down and Page Up in turn on the X display in $DISPLAY, through the XTEST
extension, and writes to OUT the CLOCK_MONOTONIC time (ms) at which each press was handed
to the X server ("S <time>" lines). scripts/measure-latency runs it.

Usage: send_keys.py OUT COUNT
Each key is held 50 ms, then a pause of 200 to 400 ms follows.
"""
import ctypes
import random
import sys
import time

XK_NEXT, XK_PRIOR = 0xFF56, 0xFF55


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("send_keys.py: cannot open the display")
    codes = [x11.XKeysymToKeycode(display, XK_NEXT), x11.XKeysymToKeycode(display, XK_PRIOR)]
    rng = random.Random(1)
    with open(out, "w") as log:
        for i in range(count):
            code = codes[i % 2]
            sent = time.clock_gettime(time.CLOCK_MONOTONIC) * 1e3
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
            x11.XFlush(display)
            log.write("S %.3f\n" % sent)
            time.sleep(0.05)
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
            x11.XSync(display, 0)
            time.sleep(0.2 + rng.random() * 0.2)
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    main()
