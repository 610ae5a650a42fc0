#!/usr/bin/env python3
"""Drives the shipped 32-bit Ondrel.exe and Pictra.dll inside the smoke guest.

Runs under the guest's i386 Wine on its Xvfb display: the launcher in both of
its modes with a list of a large JPEG, a PNG, a GIF, a web picture served from
loopback by this driver and a short video; each entry must show in the viewer
window (checked on screen dumps), the window steps, zooms, plays the video,
closes through its button, and the launcher ends with 0. Bad command lines
must still end with -1 and -2. Prints one line a check and ends with 0 only
when every check passed.

    driver.py --app DIR --out DIR [--display :99]

DIR of --app holds Ondrel.exe, Pictra.dll, ffplayer.dll, the viewer's files
and media/; --out receives result.txt, the launcher's output and the screen
dumps (shots/*.xwd).
"""
import argparse
import http.server
import os
import subprocess
import sys
import threading
import time

import screen

WINE = "wine"

# The list, in order: file, colour that fills the picture (RGB), what it is.
MEDIA = [
    ("big.jpg", (200, 40, 40), "large JPEG"),
    ("small.png", (40, 160, 60), "PNG"),
    ("anim.gif", (40, 70, 200), "GIF"),
    ("web.png", (200, 40, 200), "web picture"),
    ("clip.mp4", (0, 170, 170), "video"),
]
WHITE = (255, 255, 255)
WEB_INDEX = 3

# The launcher's exit codes; Linux sees only their low byte.
EXIT_BAD_COMMAND, EXIT_NO_FILES = -1, -2


def windows_code(code):
    return None if code is None else code - 256 if code > 127 else code


def uptime():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


class WebPicture(http.server.BaseHTTPRequestHandler):
    """Serves the one web picture; everything else is 404."""

    path_on_disk = None
    fetched = 0

    def do_GET(self):
        if self.path != "/web.png":
            self.send_error(404)
            return
        with open(self.path_on_disk, "rb") as f:
            body = f.read()
        type(self).fetched += 1
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Smoke:
    def __init__(self, app, out, display):
        self.app, self.out, self.display = app, out, display
        self.failures = 0
        self.shot_number = 0
        os.makedirs(os.path.join(out, "shots"), exist_ok=True)
        self.result = open(os.path.join(out, "result.txt"), "w")

    # -- reporting

    def report(self, ok, what):
        line = "%7.1f %s %s" % (uptime(), "ok  " if ok else "FAIL", what)
        print(line, flush=True)
        self.result.write(line + "\n")
        self.result.flush()
        if not ok:
            self.failures += 1
        return ok

    # -- programs and windows

    def xdotool(self, *args):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=60,
                           env=dict(os.environ, DISPLAY=self.display))
        return r.stdout

    def launch(self, argument, log_name):
        log = open(os.path.join(self.out, log_name), "w")
        args = [WINE, os.path.join(self.app, "Ondrel.exe")] + ([argument] if argument is not None else [])
        # The viewer's and the player's log lines (OutputDebugString) go to the log.
        env = dict(os.environ, WINEDEBUG="-all,+debugstr")
        return subprocess.Popen(args, cwd=self.app, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)

    def find_window(self, title, proc, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split()
            if ids:
                return ids[0]
            if proc.poll() is not None:
                self.report(False, "Ondrel.exe ended with %d before its window \"%s\" appeared" %
                            (windows_code(proc.returncode), title))
                return None
            time.sleep(1)
        self.report(False, "no window \"%s\" within %d s" % (title, timeout))
        return None

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values.get("X", 0), values.get("Y", 0), values.get("WIDTH", 0), values.get("HEIGHT", 0)

    def middle(self, window):
        # A box in the window's middle, smaller than any entry of the list as
        # shown: the window keeps the size the largest picture gave it.
        x, y, w, h = self.geometry(window)
        cx, cy = x + w // 2, y + h // 2
        return (cx - 180, cy - 130, cx + 180, cy + 130)

    def shot(self, name):
        self.shot_number += 1
        path = os.path.join(self.out, "shots", "%02d-%s.xwd" % (self.shot_number, name))
        return screen.take(self.display, path)

    def mouse_away(self):
        self.xdotool("mousemove", 0, 0)

    # -- checks

    def wait_showing(self, window, name, colour, timeout=120, least=0.5):
        """Waits until colour fills at least `least` of the window's middle."""
        deadline = time.monotonic() + timeout
        share = 0.0
        while True:
            shot = self.shot(name)
            share = screen.share_of(shot.sample(self.middle(window)), colour)
            if share >= least or time.monotonic() > deadline:
                break
            time.sleep(2)
        return self.report(share >= least, "%s shown (%.0f %% of the window's middle in its colour)" % (name, share * 100))

    def step(self, window, forward=True):
        x, y, w, h = self.geometry(window)
        # Hovering near an edge brings up the arrows; they sit 20 px inside it.
        ax = x + w - 48 if forward else x + 48
        ay = y + h // 2
        self.xdotool("mousemove", ax - 60 if forward else ax + 60, ay)
        time.sleep(1)
        self.xdotool("mousemove", ax, ay)
        time.sleep(1)
        self.xdotool("click", 1)
        time.sleep(1)
        self.mouse_away()

    def zoom(self, window, name, colour):
        """Wheel up over the picture: its white middle must grow; wheel down
        again: it must shrink back."""
        before = screen.share_of(self.shot(name + "-before-zoom").sample(self.middle(window)), WHITE)
        x, y, w, h = self.geometry(window)
        self.xdotool("mousemove", x + w // 2, y + h // 2)
        for _ in range(3):
            self.xdotool("click", 4)
            time.sleep(0.5)
        deadline, after = time.monotonic() + 60, before
        while time.monotonic() < deadline:
            time.sleep(2)
            after = screen.share_of(self.shot(name + "-zoomed-in").sample(self.middle(window)), WHITE)
            if after > before * 1.5 + 0.05:
                break
        self.report(after > before * 1.5 + 0.05,
                    "%s zooms in (white %.1f %% -> %.1f %% of the window's middle)" % (name, before * 100, after * 100))
        for _ in range(3):
            self.xdotool("click", 5)
            time.sleep(0.5)
        deadline, back = time.monotonic() + 60, after
        while time.monotonic() < deadline:
            time.sleep(2)
            back = screen.share_of(self.shot(name + "-zoomed-out").sample(self.middle(window)), WHITE)
            if back < after * 0.8:
                break
        self.report(back < after * 0.8, "%s zooms out again (%.1f %%)" % (name, back * 100))
        self.mouse_away()

    def video_plays(self, window, name):
        """The clip's picture moves on from what it showed a moment ago. On a
        busy machine the picture may wait seconds for the sound to catch up
        when the sound's clock takes over, so this waits a while for it."""
        area = self.middle(window)
        time.sleep(3)
        first = self.shot(name + "-playing").sample(area)
        t0 = time.monotonic()
        changed = 0.0
        while time.monotonic() - t0 < 20:
            time.sleep(3)
            changed = screen.difference(first, self.shot(name + "-playing-later").sample(area))
            if changed > 0.01:
                break
        return self.report(changed > 0.01, "%s plays (%.1f %% of the window's middle changed in %.0f s)" %
                           (name, changed * 100, time.monotonic() - t0))

    def close(self, window, proc, mode):
        x, y, w, h = self.geometry(window)
        # The title strip with the close button shows while the mouse is inside.
        self.xdotool("mousemove", x + w // 2, y + 60)
        time.sleep(1)
        self.xdotool("mousemove", x + w - 15, y + 15)
        time.sleep(1)
        self.xdotool("click", 1)
        try:
            code = windows_code(proc.wait(timeout=90))
        except subprocess.TimeoutExpired:
            self.report(False, "mode %d: Ondrel.exe still runs 90 s after the close button" % mode)
            proc.kill()
            proc.wait()
            return
        self.report(code == 0, "mode %d: the viewer closed and Ondrel.exe ended with %d" % (mode, code))

    # -- the runs

    def entries(self, web_address):
        media = os.path.join(self.app, "media")
        out = []
        for i, (name, _, _) in enumerate(MEDIA):
            out.append(web_address if i == WEB_INDEX else "Z:" + os.path.join(media, name).replace("/", "\\"))
        return out

    def write_ini(self, title):
        with open(os.path.join(self.app, "pictra.ini"), "w", newline="\r\n") as f:
            f.write("[set]\nshowintaskbar=1\nshowmode=1\ntitlename=%s\n" % title)

    def run_viewer(self, mode, entries, bad_lines=()):
        title = "Smoke x86 mode %d" % mode
        self.write_ini(title)
        if mode == 0:
            argument = "0*smoke*%s*0" % '"'.join(entries)
        else:
            list_path = os.path.join(self.app, "list.txt")
            with open(list_path, "w", encoding="utf-8") as f:
                f.write("\n".join(entries) + "\n")
            argument = "1*smoke*Z:%s*0" % list_path.replace("/", "\\")
        t0 = uptime()
        proc = self.launch(argument, "ondrel-mode%d.log" % mode)
        window = self.find_window(title, proc, timeout=300)
        if not window:
            return
        self.report(True, "mode %d: viewer window up %.1f s after the start" % (mode, uptime() - t0))
        self.mouse_away()
        for i, (name, colour, what) in enumerate(MEDIA):
            label = "mode%d-%d-%s" % (mode, i, what.replace(" ", "-"))
            if i > 0:
                self.step(window)
            if not self.wait_showing(window, label, colour):
                continue
            if i == 0 and mode == 0:
                self.zoom(window, label, colour)
            if what == "video":
                self.video_plays(window, label)
        if mode == 0:
            self.step(window, forward=False)
            self.wait_showing(window, "mode0-back-to-web-picture", MEDIA[WEB_INDEX][1])
        # The bad command lines run while the viewer keeps Wine's desktop up
        # (a desktop that starts anew costs half a minute under emulation).
        checks = [(what, self.launch(arg, "ondrel-bad-%d.log" % i), want) for i, (what, arg, want) in enumerate(bad_lines)]
        for what, p, want in checks:
            try:
                code = windows_code(p.wait(timeout=180))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                code = None
            self.report(code == want, "bad command line (%s) ends with %s (want %d)" % (what, code, want))
        self.close(window, proc, mode)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--display", default=os.environ.get("DISPLAY", ":99"))
    args = ap.parse_args()

    WebPicture.path_on_disk = os.path.join(args.app, "media", "web.png")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), WebPicture)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    web = "http://127.0.0.1:%d/web.png" % server.server_address[1]

    smoke = Smoke(args.app, args.out, args.display)
    missing = [n for n, _, _ in MEDIA if not os.path.exists(os.path.join(args.app, "media", n))]
    if missing:
        smoke.report(False, "media missing: %s" % ", ".join(missing))
        return 1
    nolist = "Z:" + os.path.join(args.app, "no-such-list.txt").replace("/", "\\")
    bad_lines = [
        ("no arguments", None, EXIT_BAD_COMMAND),
        ("three fields", "0*smoke*a.png", EXIT_BAD_COMMAND),
        ("unknown mode", "7*smoke*a.png*0", EXIT_BAD_COMMAND),
        ("blank list", "0*smoke* *0", EXIT_NO_FILES),
        ("list of quotes only", '0*smoke*""*0', EXIT_NO_FILES),
        ("list file missing", "1*smoke*%s*0" % nolist, EXIT_NO_FILES),
    ]
    smoke.run_viewer(0, smoke.entries(web), bad_lines)
    smoke.run_viewer(1, smoke.entries(web))
    smoke.report(WebPicture.fetched > 0, "the web picture was fetched from the loopback server (%d requests)" %
                 WebPicture.fetched)
    server.shutdown()
    smoke.report(smoke.failures == 0, "smoke %s" % ("passed" if smoke.failures == 0 else
                                                    "FAILED (%d checks)" % smoke.failures))
    return 0 if smoke.failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
