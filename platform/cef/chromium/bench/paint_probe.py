"""The painting benchmark's measuring side, seen from X as the user sees it.

Two paths show the same page in a 1920x1080 window of a Wine program
(paint_bench.exe):
  screencast  the Chromium engine's path: Chromium renders off screen and the
              engine paints its screencast frames into the window;
  x11child    Chromium's own window, made an X11 child of the Wine window, as
              framework hosts embed a browser window on Linux;
  x11child-cdp  the same window, shown only: an empty input shape lets the
              mouse through to the Wine window, which keeps the keyboard, and
              the probe hands each key to the page over DevTools right after
              pressing it, as the engine does with the keys its window gets;
  screencast-png  the screencast in PNG, the engine's former frame format;
  window      the engine's window display (TALVO_CHROMIUM_DISPLAY=window):
              Chromium's own window of the page shown inside the browser's
              window as in x11child-cdp, with the engine's own input path.
For each, in alternating rounds:
  key -> echo  a key pressed through XTest until the page's echo of it
               (a marker that changes in the same frame as the typed text) is
               on the screen; the median of the presses;
  scroll fps   the page scrolls continuously for a while; a marker shows its
               scroll position in its colour, and the screen is read every
               millisecond: distinct positions shown per second.
The load average of the machine is printed beside every figure.

  python3 paint_probe.py --bench <paint_bench.exe> --wine-run <wine-run> [--rounds N] [--out <dir>]
Needs DISPLAY (scripts/bench-paint runs it inside scripts/with-wine).
"""
import argparse
import json
import ctypes
import http.server
import os
import signal
import statistics
import subprocess
import tempfile
import threading
import time

WIDTH, HEIGHT = 1920, 1080
ECHO = (50, 50)      # the echo marker's centre
SCROLL = (150, 50)   # the scroll marker's centre: blue 0x80 while scrolling
SCROLL_KEY = "F8"    # starts and stops the scrolling

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>paint probe</title><style>
body { margin: 0; font: 15px/1.5 sans-serif; }
#echo, #scroll { position: fixed; top: 0; width: 100px; height: 100px; z-index: 2; }
#echo { left: 0; background: rgb(255, 0, 0); } #scroll { left: 100px; background: rgb(0, 0, 0); }
#typed { position: fixed; top: 0; left: 220px; width: 600px; height: 90px; z-index: 2; font-size: 20px; }
.m { margin: 6px 12px 6px 860px; padding: 6px 10px; background: #eef3f8; border-radius: 6px; }
.m b { color: #1764b8; }
</style></head><body>
<div id="echo"></div><div id="scroll"></div><textarea id="typed" autofocus></textarea>
<div id="list"></div>
<script>
var words = ['order', 'parcel', 'refund', 'hello', 'thanks', 'when', 'address', '\u53d1\u8d27', '\u8c22\u8c22',
             'tracking', 'number', 'please', 'wait', '\u5ba2\u670d', 'today', 'tomorrow'];
var html = [];
for (var i = 0; i < 6000; i++) {
  var text = [];
  for (var k = 0; k < 8 + (i * 7) % 23; k++) text.push(words[(i * 13 + k * 5) % words.length]);
  html.push('<div class="m"><b>visitor ' + (i % 97) + '</b> ' + text.join(' ') + '</div>');
}
document.getElementById('list').innerHTML = html.join('');
var echo = document.getElementById('echo'), marker = document.getElementById('scroll');
var typed = document.getElementById('typed'), count = 0, scrolling = false, start = 0, from = 0;
typed.addEventListener('input', function () {
  count++;
  echo.style.background = count % 2 ? 'rgb(0, 0, 255)' : 'rgb(255, 0, 0)';
  if (typed.value.length > 40) typed.value = '';
});
addEventListener('keydown', function (e) {
  if (e.key !== 'F8') return;
  e.preventDefault();
  scrolling = !scrolling;
  if (scrolling) { start = performance.now(); from = scrollY; requestAnimationFrame(step); }
  else marker.style.background = 'rgb(0, 0, 0)';
});
function step(now) {
  if (!scrolling) return;
  var y = Math.round(from + (now - start) * 0.3) % (document.body.scrollHeight - innerHeight);
  document.scrollingElement.scrollTop = y;
  marker.style.background = 'rgb(' + (y & 255) + ',' + ((y >> 8) & 255) + ',128)';
  requestAnimationFrame(step);
}
typed.focus();
</script></body></html>"""


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint32))]


class X:
    """The few Xlib and XTest calls the probe makes."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.tst = ctypes.CDLL("libXtst.so.6")
        self.ext = ctypes.CDLL("libXext.so.6")
        self.ext.XShapeCombineRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                                     ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                     ctypes.c_int]
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.POINTER(XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        lib.XStringToKeysym.restype = ctypes.c_ulong
        lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        lib.XKeysymToKeycode.restype = ctypes.c_ubyte
        lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XReparentWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
        lib.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint, ctypes.c_uint]
        lib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.tst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.tst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.tst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                  ctypes.c_ulong]
        self.dpy = lib.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("no X display")
        self.root = lib.XDefaultRootWindow(self.dpy)

    def pixel(self, x, y):
        image = self.lib.XGetImage(self.dpy, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        value = image.contents.data[0] & 0xFFFFFF
        self.lib.XDestroyImage(image)
        return value

    def key(self, name, down):
        code = self.lib.XKeysymToKeycode(self.dpy, self.lib.XStringToKeysym(name.encode()))
        self.tst.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 0)
        self.lib.XFlush(self.dpy)

    def tap(self, name):
        self.key(name, True)
        time.sleep(0.03)
        self.key(name, False)

    def click(self, x, y):
        self.tst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.tst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.tst.XTestFakeButtonEvent(self.dpy, 1, 0, 30)
        self.lib.XFlush(self.dpy)

    def embed(self, child, parent):
        self.lib.XReparentWindow(self.dpy, child, parent, 0, 0)
        self.lib.XMoveResizeWindow(self.dpy, child, 0, 0, WIDTH, HEIGHT)
        self.lib.XMapWindow(self.dpy, child)
        self.lib.XSync(self.dpy, 0)

    def pass_input(self, window):
        """An empty input shape: the pointer's events go to the window below."""
        self.ext.XShapeCombineRectangles(self.dpy, window, 2, 0, 0, None, 0, 0, 0)  # ShapeInput, ShapeSet
        self.lib.XSync(self.dpy, 0)

    def focus(self, window):
        self.lib.XSetInputFocus(self.dpy, window, 1, 0)  # RevertToPointerRoot, now
        self.lib.XSync(self.dpy, 0)


class PipeDevTools:
    """DevTools over Chromium's --remote-debugging-pipe (fds 3 and 4),
    attached to the page at url."""

    def __init__(self, url):
        r3, w3 = os.pipe()  # Chromium reads fd 3
        r4, w4 = os.pipe()  # Chromium writes fd 4
        self.fds = (r3, w4)
        self.write_fd, self.read_fd = w3, r4
        self.url = url
        self.next_id = 0
        self.answers = {}
        self.cond = threading.Condition()
        self.session = None

    def child_setup(self):
        # Out of the way first: either end may have been given fd 3 or 4.
        read = os.dup2(self.fds[0], 100)
        write = os.dup2(self.fds[1], 101)
        os.dup2(read, 3)
        os.dup2(write, 4)

    def started(self):
        for fd in self.fds:
            os.close(fd)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buffer = b""
        while True:
            try:
                chunk = os.read(self.read_fd, 1 << 16)
            except OSError:
                return
            if not chunk:
                return
            buffer += chunk
            while b"\0" in buffer:
                message, buffer = buffer.split(b"\0", 1)
                data = json.loads(message)
                if "id" in data:
                    with self.cond:
                        self.answers[data["id"]] = data
                        self.cond.notify_all()

    def send(self, method, params=None, session=None, wait=True):
        with self.cond:
            self.next_id += 1
            ident = self.next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.write_fd, json.dumps(message).encode() + b"\0")
        if not wait:
            return None
        with self.cond:
            self.cond.wait_for(lambda: ident in self.answers, 30)
            return self.answers.pop(ident, {}).get("result", {})

    def attach(self):
        targets = self.send("Target.getTargets").get("targetInfos", [])
        page = [t for t in targets if t["type"] == "page" and t["url"].startswith(self.url)]
        if not page:
            return False
        self.session = self.send("Target.attachToTarget", {"targetId": page[0]["targetId"], "flatten": True})["sessionId"]
        self.send("Emulation.setFocusEmulationEnabled", {"enabled": True}, self.session)
        return True

    def key(self, key, code, keycode, text=""):
        """A key's down (with its text) and up, as the engine sends them."""
        down = {"type": "keyDown", "key": key, "code": code, "windowsVirtualKeyCode": keycode}
        if text:
            down.update(text=text, unmodifiedText=text)
        self.send("Input.dispatchKeyEvent", down, self.session, wait=False)
        self.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                             "windowsVirtualKeyCode": keycode}, self.session, wait=False)

    def close(self):
        for fd in (self.write_fd, self.read_fd):
            try:
                os.close(fd)
            except OSError:
                pass


def load():
    return open("/proc/loadavg").read().split()[0]


def wait_for(what, predicate, timeout=90.0, step=0.1):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise SystemExit("timed out waiting for " + what)


def find_window(name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
    ids = out.stdout.split()
    return int(ids[0]) if ids else None


def serve_page():
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = PAGE.encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/probe" % server.server_address[1]


def key_to_echo(x, presses, devtools=None):
    """Milliseconds from each key press to its echo on the screen."""
    times = []
    keys = "abcdefghij"
    for i in range(presses):
        before = x.pixel(*ECHO)
        key = keys[i % len(keys)]
        start = time.perf_counter()
        x.key(key, True)
        if devtools:
            devtools.key(key, "Key" + key.upper(), ord(key.upper()), key)
        while True:
            now = time.perf_counter()
            if x.pixel(*ECHO) != before:
                times.append((now - start) * 1000)
                break
            if now - start > 3:
                break
            time.sleep(0.0005)
        x.key(key, False)
        time.sleep(0.25)
    return times


def scroll_fps(x, seconds, devtools=None):
    """Distinct scroll positions shown on the screen per second."""
    def toggle():
        x.tap(SCROLL_KEY)
        if devtools:
            devtools.key(SCROLL_KEY, SCROLL_KEY, 0x77)
    toggle()
    wait_for("the page to scroll", lambda: scrolling(x.pixel(*SCROLL)), 10, 0.005)
    seen, last, first_at, last_at = 0, None, None, None
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        value = x.pixel(*SCROLL)
        if value != last and scrolling(value):
            now = time.perf_counter()
            first_at = first_at or now
            last_at = now
            seen += 1
            last = value
        time.sleep(0.001)
    toggle()
    return (seen - 1) / (last_at - first_at) if seen > 1 else 0.0


def near(value, colour, tolerance=24):
    """Colours compared with room for a lossy frame format."""
    return value is not None and all(abs(((value >> s) & 255) - ((colour >> s) & 255)) <= tolerance for s in (0, 8, 16))


def scrolling(value):
    return value is not None and abs((value & 0xFF) - 0x80) <= 24


def page_ready(x):
    # Both markers in their resting colours: the page is painted.
    echo = x.pixel(*ECHO)
    return (near(echo, 0xFF0000) or near(echo, 0x0000FF)) and near(x.pixel(*SCROLL), 0x000000)


def run_round(path, args, x, url, work):
    stop = os.path.join(work, "stop-%s" % path)
    if os.path.exists(stop):
        os.remove(stop)
    stop_windows = "Z:" + stop.replace("/", "\\")
    engine = path.startswith("screencast") or path == "window"
    mode = ["screencast", url, stop_windows] if engine else ["host", stop_windows]
    # "screencast-png": the screencast in PNG instead of the engine's JPEG.
    env = dict(os.environ, TALVO_CHROMIUM_SCREENCAST=path.partition("-")[2] or "jpeg")
    if path == "window":
        env["TALVO_CHROMIUM_DISPLAY"] = "window"
    bench = subprocess.Popen([args.wine_run, args.bench] + mode, stdout=subprocess.PIPE, text=True,
                             stdin=subprocess.DEVNULL, start_new_session=True, env=env)
    chromium = None
    devtools = None
    profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
    try:
        ready = bench.stdout.readline()
        if "ready" not in ready:
            raise SystemExit("paint_bench.exe did not start: %r" % ready)
        host = wait_for("the bench window", lambda: find_window("^paint bench$"), 30)
        if path.startswith("x11child"):
            shown_only = path == "x11child-cdp"
            command = ["/usr/bin/chromium", "--no-sandbox", "--test-type", "--disable-gpu", "--no-first-run",
                       "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
                       "--disable-sync", "--user-data-dir=" + profile, "--window-position=0,0",
                       "--window-size=%d,%d" % (WIDTH, HEIGHT), "--app=" + url]
            if shown_only:
                devtools = PipeDevTools(url)
                command.append("--remote-debugging-pipe")
            chromium = subprocess.Popen(
                command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True, pass_fds=(3, 4) if devtools else (),
                preexec_fn=devtools.child_setup if devtools else None)
            if devtools:
                devtools.started()
            window = wait_for("Chromium's window", lambda: find_window("^paint probe$"), 60)
            x.embed(window, host)
            time.sleep(1)
            if shown_only:
                x.pass_input(window)
                x.focus(host)
                wait_for("the page under DevTools", devtools.attach, 30, 0.2)
            else:
                x.focus(window)
        try:
            wait_for("the page painted", lambda: page_ready(x), 120)
        except SystemExit:
            if args.out:
                subprocess.run(["import", "-window", "root", os.path.join(args.out, "paint-%s-unready.png" % path)])
            raise
        x.click(400, 40)  # into the text field
        time.sleep(1.5)
        if args.out:
            subprocess.run(["import", "-window", "root", os.path.join(args.out, "paint-%s.png" % path)], check=False)
        before = load()
        times = key_to_echo(x, args.presses, devtools)
        fps = scroll_fps(x, args.seconds, devtools)
        after = load()
        open(stop, "w").close()
        tail = bench.communicate(timeout=60)[0].strip()
        return {"echo": times, "fps": fps, "load": "%s-%s" % (before, after), "inside": tail}
    finally:
        if devtools:
            devtools.close()
        if chromium:
            os.killpg(chromium.pid, signal.SIGTERM)  # its own process group, started above
            try:
                chromium.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(chromium.pid, signal.SIGKILL)
                chromium.wait()
        open(stop, "w").close()
        try:
            bench.wait(30)
        except subprocess.TimeoutExpired:
            os.killpg(bench.pid, signal.SIGKILL)
            bench.wait()
        subprocess.run(["rm", "-rf", profile])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--presses", type=int, default=30)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--paths", default="screencast,x11child", help="of screencast, screencast-png, x11child, x11child-cdp, window")
    parser.add_argument("--out", default="")
    args = parser.parse_args()
    x = X()
    server, url = serve_page()
    work = tempfile.mkdtemp(prefix="paint-probe-")
    paths = args.paths.split(",")
    results = {p: [] for p in paths}
    try:
        for r in range(args.rounds):
            order = paths if r % 2 == 0 else paths[::-1]  # each path goes first in every other round
            for path in order:
                result = run_round(path, args, x, url, work)
                results[path].append(result)
                median = statistics.median(result["echo"]) if result["echo"] else float("nan")
                print("round %d %-10s key->echo median %6.1f ms (%d of %d presses), scroll %5.1f fps, load %s"
                      % (r + 1, path, median, len(result["echo"]), args.presses, result["fps"], result["load"]),
                      flush=True)
                if result["inside"]:
                    print("    " + result["inside"].replace("\n", "\n    "), flush=True)
    finally:
        server.shutdown()
        subprocess.run(["rm", "-rf", work])
    print("\nat %dx%d, over %d rounds (goal: >= 30 fps, key->echo median <= 50 ms):" % (WIDTH, HEIGHT, args.rounds))
    for path in paths:
        echoes = [t for r in results[path] for t in r["echo"]]
        fps = [r["fps"] for r in results[path]]
        print("  %-10s key->echo median %6.1f ms (p90 %6.1f), scroll median %5.1f fps (rounds: %s), load %s"
              % (path, statistics.median(echoes) if echoes else float("nan"),
                 sorted(echoes)[int(len(echoes) * 0.9)] if echoes else float("nan"),
                 statistics.median(fps) if fps else 0, " ".join("%.1f" % f for f in fps),
                 ", ".join(r["load"] for r in results[path])))


if __name__ == "__main__":
    main()
