#include "chromium/window_helper.h"

namespace chromium {

// Python 3 with ctypes: libX11 and libXext are there wherever Chromium runs
// on X.
const char kWindowHelperScript[] = R"PY(#!/usr/bin/python3
# Shows Chromium's windows inside talvo.exe's windows (see window_helper.h).
# usage: window_helper.py <chromium's pid>; commands on stdin, answers on
# stdout, one JSON message a line.
import ctypes
import json
import os
import select
import sys
import time

P, U, I, UI = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
PU = ctypes.POINTER(U)
SIGNATURES = {
    "XOpenDisplay": (P, [ctypes.c_char_p]), "XDefaultRootWindow": (U, [P]),
    "XInternAtom": (U, [P, ctypes.c_char_p, I]),
    "XQueryTree": (I, [P, U, PU, PU, ctypes.POINTER(PU), ctypes.POINTER(UI)]),
    "XGetWindowProperty": (I, [P, U, U, ctypes.c_long, ctypes.c_long, I, U, PU, ctypes.POINTER(I), PU, PU,
                               ctypes.POINTER(P)]),
    "XFree": (I, [P]), "XCreateSimpleWindow": (U, [P, U, I, I, UI, UI, UI, U, U]),
    "XReparentWindow": (I, [P, U, U, I, I]), "XMoveResizeWindow": (I, [P, U, I, I, UI, UI]),
    "XMapWindow": (I, [P, U]), "XUnmapWindow": (I, [P, U]), "XDestroyWindow": (I, [P, U]),
    "XSync": (I, [P, I]), "XSetErrorHandler": (P, [P]), "XConnectionNumber": (I, [P]), "XPending": (I, [P]),
    "XNextEvent": (I, [P, P]), "XSendEvent": (I, [P, U, I, ctypes.c_long, P]),
    "XSelectInput": (I, [P, U, ctypes.c_long]), "XSetInputFocus": (I, [P, U, I, U]),
    "XGetInputFocus": (I, [P, PU, ctypes.POINTER(I)]), "XMoveWindow": (I, [P, U, I, I]),
    "XTranslateCoordinates": (I, [P, U, U, I, I, ctypes.POINTER(I), ctypes.POINTER(I), PU]),
}
SHAPE_INPUT, SHAPE_SET, XA_CARDINAL = 2, 0, 6
FOCUS_IN, DESTROY_NOTIFY, MAP_NOTIFY, CONFIGURE_NOTIFY = 9, 17, 19, 22
FOCUS_CHANGE_MASK, STRUCTURE_NOTIFY_MASK, SUBSTRUCTURE_NOTIFY_MASK = 1 << 21, 1 << 17, 1 << 19
OFF_SCREEN = -10000
NOTIFY_NORMAL, NOTIFY_NONLINEAR, NOTIFY_POINTER, REVERT_TO_PARENT = 0, 3, 5, 2


class Event(ctypes.Structure):
    """XEvent: its type and window (for FocusIn, the focus's detail too)."""
    _fields_ = [("type", I), ("serial", U), ("send_event", I), ("display", P), ("window", U), ("mode", I),
                ("detail", I), ("pad", ctypes.c_long * 18)]


class MapEvent(ctypes.Structure):
    _fields_ = [("type", I), ("serial", U), ("send_event", I), ("display", P), ("event", U), ("window", U),
                ("override_redirect", I)]


class ConfigureEvent(ctypes.Structure):
    _fields_ = [("type", I), ("serial", U), ("send_event", I), ("display", P), ("event", U), ("window", U),
                ("x", I), ("y", I), ("width", I), ("height", I)]


class Display:
    def __init__(self, pid):
        self.pid = pid
        self.x = ctypes.CDLL("libX11.so.6")
        self.ext = ctypes.CDLL("libXext.so.6")
        for name, (result, args) in SIGNATURES.items():
            function = getattr(self.x, name)
            function.restype, function.argtypes = result, args
        self.ext.XShapeCombineRectangles.argtypes = [P, U, I, I, I, P, I, I, I]
        # A window that went meanwhile (Chromium closed it, Wine destroyed
        # its top-level) makes a request fail: not a reason to end.
        self.handler = ctypes.CFUNCTYPE(I, P, P)(lambda display, event: 0)
        self.x.XSetErrorHandler(ctypes.cast(self.handler, P))
        self.dpy = self.x.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("window helper: no X display")
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.atom_pid = self.x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        self.atom_name = self.x.XInternAtom(self.dpy, b"_NET_WM_NAME", 0)
        self.atom_utf8 = self.x.XInternAtom(self.dpy, b"UTF8_STRING", 0)
        self.boxes = {}  # Chromium's window -> (our box, its parent)
        self.insets = {}  # a Wine window -> where it starts inside its Windows window (a frame's decoration)
        self.wanted = {}  # Chromium's window -> [x, y, width, height] in its box, corrections left
        self.last_inset = {}  # a framed Wine window -> its inset as last measured, until it is the same twice
        self.strays = set()  # Chromium's windows shown on the screen that are no page's (pop-ups being refused)
        self.wine_focus = None  # where the keyboard focus was before a stray took it
        self.x.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)

    def property(self, window, atom, kind):
        got_type, got_format, count, left, data = U(), I(), U(), U(), P()
        if self.x.XGetWindowProperty(self.dpy, window, atom, 0, 256, 0, kind, ctypes.byref(got_type),
                                     ctypes.byref(got_format), ctypes.byref(count), ctypes.byref(left),
                                     ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            if got_format.value == 32:
                return ctypes.cast(data, PU)[0] if count.value else None
            return ctypes.string_at(data, count.value)
        finally:
            self.x.XFree(data)

    def find(self, title):
        root, parent, children, count = U(), U(), PU(), UI()
        if not self.x.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return None
        windows = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        want = title.encode()
        for window in windows:
            if self.property(window, self.atom_pid, XA_CARDINAL) != self.pid:
                continue
            if (self.property(window, self.atom_name, self.atom_utf8) or b"").startswith(want):
                return window
        return None

    def show(self, p):
        window, parent = int(p["window"]), int(p["parent"])
        width, height = max(1, int(p["width"])), max(1, int(p["height"]))
        left, top = max(0, int(p.get("left", 0))), max(0, int(p.get("top", 0)))
        frame_x, frame_y, x, y = int(p["frame_x"]), int(p["frame_y"]), int(p["x"]), int(p["y"])
        if window in self.boxes and self.boxes[window][1] != parent:
            self.release(window)
        if window not in self.boxes:
            box = self.x.XCreateSimpleWindow(self.dpy, parent, 0, 0, width, height, 0, 0, 0xFFFFFF)
            for w in (box, window):
                self.ext.XShapeCombineRectangles(self.dpy, w, SHAPE_INPUT, 0, 0, None, 0, SHAPE_SET, 0)
            self.x.XReparentWindow(self.dpy, window, box, -left, -top)
            self.x.XMapWindow(self.dpy, window)
            # The Wine window keeps the keyboard (see seem_focused).
            # Chromium may move its window itself (to where it believes
            # it is on the screen): it is put back into its box.
            self.x.XSelectInput(self.dpy, window, FOCUS_CHANGE_MASK | STRUCTURE_NOTIFY_MASK)
            self.boxes[window] = (box, parent)
            self.seem_focused(window)
        box = self.boxes[window][0]
        inset_x, inset_y = self.inset(parent, frame_x, frame_y)
        self.x.XMoveResizeWindow(self.dpy, box, x - inset_x, y - inset_y, width, height)
        self.wanted[window] = [-left, -top, width + 2 * left, height + top + left, 5]
        self.x.XMoveResizeWindow(self.dpy, window, -left, -top, width + 2 * left, height + top + left)
        if p.get("visible", True):
            self.x.XMapWindow(self.dpy, box)
        else:
            self.x.XUnmapWindow(self.dpy, box)
        self.x.XSync(self.dpy, 0)
        return {"box": box}

    def inset(self, parent, frame_x, frame_y):
        """Where the Wine window starts inside its Windows window. Wine's own
        windows (no window manager frames them: their parent is the root)
        start at its corner; a window manager's frame takes the place of
        the Windows frame, which is measured once the window shows and stands
        still (the X window may lag behind a move that Windows reports)."""
        if parent in self.insets:
            return self.insets[parent]
        root, above, children, count = U(), U(), PU(), UI()
        if not self.x.XQueryTree(self.dpy, parent, ctypes.byref(root), ctypes.byref(above), ctypes.byref(children),
                                 ctypes.byref(count)):
            return (0, 0)
        if children:
            self.x.XFree(children)
        if above.value == self.root:
            self.insets[parent] = (0, 0)
            return (0, 0)
        x, y, child = I(), I(), U()
        self.x.XTranslateCoordinates(self.dpy, parent, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(child))
        inset = (x.value - frame_x, y.value - frame_y)
        if not all(0 <= v <= 200 for v in inset):
            return (0, 0)  # not placed yet: measured again next time
        if self.last_inset.get(parent) == inset:
            self.insets[parent] = inset  # the same twice: the window stands still
        self.last_inset[parent] = inset
        return inset

    def seem_focused(self, window):
        """Chromium activates a window that a page's click reaches and is not
        active, which takes the X keyboard focus from the Wine window: Wine
        then makes its window inactive. Told that its window has the focus
        (a FocusIn of ours), Chromium holds it active and leaves the focus
        where it is."""
        event = Event(type=FOCUS_IN, send_event=1, display=self.dpy, window=window, mode=NOTIFY_NORMAL,
                      detail=NOTIFY_NONLINEAR)
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))

    def focus(self):
        window, revert = U(), I()
        self.x.XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def stray(self, window):
        """A window of Chromium shown on the screen that the engine did not
        make (those start off screen): a page's pop-up, which the engine
        refuses and closes. It goes off screen at once, and the keyboard
        focus it took goes back to where it was."""
        x, y, child = I(), I(), U()
        self.x.XTranslateCoordinates(self.dpy, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(child))
        if x.value <= OFF_SCREEN // 2 or self.property(window, self.atom_pid, XA_CARDINAL) != self.pid:
            return
        self.strays.add(window)
        before = self.focus()
        if before != window and before not in self.strays and before not in self.boxes:
            self.wine_focus = before
        self.x.XSelectInput(self.dpy, window, FOCUS_CHANGE_MASK)
        self.x.XMoveWindow(self.dpy, window, OFF_SCREEN, OFF_SCREEN)
        if self.focus() == window:
            self.focus_back()
        self.x.XSync(self.dpy, 0)

    def focus_back(self):
        parents = [parent for box, parent in self.boxes.values()]
        target = self.wine_focus if self.wine_focus and self.wine_focus > 1 else (parents[0] if parents else None)
        if target:
            self.x.XSetInputFocus(self.dpy, target, REVERT_TO_PARENT, 0)

    def handle_events(self):
        event = Event()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == FOCUS_IN and not event.send_event and event.detail != NOTIFY_POINTER:
                if event.window in self.boxes:
                    # It took the focus all the same: back to the Wine window.
                    self.x.XSetInputFocus(self.dpy, self.boxes[event.window][1], REVERT_TO_PARENT, 0)
                    self.seem_focused(event.window)
                    self.x.XSync(self.dpy, 0)
                elif event.window in self.strays:
                    self.focus_back()
                    self.x.XSync(self.dpy, 0)
            elif event.type == MAP_NOTIFY:
                mapped = ctypes.cast(ctypes.byref(event), ctypes.POINTER(MapEvent)).contents
                if mapped.event == self.root and not mapped.override_redirect and mapped.window not in self.boxes:
                    self.stray(mapped.window)
            elif event.type == CONFIGURE_NOTIFY:
                placed = ctypes.cast(ctypes.byref(event), ctypes.POINTER(ConfigureEvent)).contents
                want = self.wanted.get(placed.window)
                if placed.event == placed.window and want and want[4] > 0 and \
                        [placed.x, placed.y, placed.width, placed.height] != want[:4]:
                    want[4] -= 1
                    sys.stderr.write("window helper: chromium moved its window %d to %d,%d %dx%d; put back\n"
                                     % (placed.window, placed.x, placed.y, placed.width, placed.height))
                    self.x.XMoveResizeWindow(self.dpy, placed.window, *want[:4])
                    self.x.XSync(self.dpy, 0)
            elif event.type == DESTROY_NOTIFY:
                self.strays.discard(ctypes.cast(ctypes.byref(event), ctypes.POINTER(MapEvent)).contents.window)

    def release(self, window):
        self.strays.discard(window)
        self.wanted.pop(window, None)
        box = self.boxes.pop(window, None)
        if box:
            self.x.XUnmapWindow(self.dpy, window)
            self.x.XReparentWindow(self.dpy, window, self.root, -10000, -10000)
            self.x.XDestroyWindow(self.dpy, box[0])
            self.x.XSync(self.dpy, 0)
        return {}


def main():
    display = Display(int(sys.argv[1]))
    finding = []  # (id, title, until)
    pending = b""

    def answer(ident, result=None, error=None):
        message = {"id": ident, "result": result} if error is None else {"id": ident, "error": {"message": error}}
        sys.stdout.write(json.dumps(message, separators=(",", ":")) + "\n")
        sys.stdout.flush()

    while True:
        x_events = display.x.XConnectionNumber(display.dpy)
        readable, _, _ = select.select([0, x_events], [], [], 0.02 if finding else None)
        display.handle_events()
        if 0 in readable:
            chunk = os.read(0, 65536)
            if not chunk:
                return  # the watchdog ended
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                try:
                    m = json.loads(line)
                    ident, method, p = int(m["id"]), m["method"], m.get("params") or {}
                except (ValueError, KeyError, TypeError):
                    continue
                try:
                    if method == "Talvo.findWindow":
                        finding.append((ident, str(p["title"]), time.monotonic() + int(p.get("timeout", 10000)) / 1000))
                    elif method == "Talvo.showWindow":
                        answer(ident, display.show(p))
                    elif method == "Talvo.releaseWindow":
                        answer(ident, display.release(int(p["window"])))
                    else:
                        answer(ident, error="unknown command " + str(method))
                except (KeyError, ValueError, TypeError) as e:
                    answer(ident, error="bad parameters: " + str(e))
        still = []
        for ident, title, until in finding:
            window = display.find(title)
            if window:
                answer(ident, {"window": window})
            elif time.monotonic() > until:
                answer(ident, error="no window named " + title)
            else:
                still.append((ident, title, until))
        finding = still
        display.handle_events()  # those read meanwhile, which select no longer sees


main()
)PY";

}  // namespace chromium
