"""Shared pieces of the end-to-end tests: the demo service and the client as
processes of ours (each stopped by its own id), X input and screenshots, and
the client's logs.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request

WINE64 = "/usr/lib/wine/wine64"


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout=60.0, step=0.25):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise Failure("timed out waiting for " + what)


class Demo:
    def __init__(self, script, folder, port=0, options=()):
        port_file = os.path.join(folder, "demo.port")
        if os.path.exists(port_file):
            os.remove(port_file)
        self.log = open(os.path.join(folder, "demo.log"), "a")
        self.proc = subprocess.Popen([sys.executable, script, "--port", str(port), "--port-file", port_file] + list(options),
                                     stdout=self.log, stderr=self.log, env=dict(os.environ, TALVO_DEMO_QUIET="1"))
        self.port = int(wait_for("the demo service", lambda: os.path.exists(port_file) and open(port_file).read().strip(), 20))

    def seen(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/api/seen" % self.port, timeout=5) as r:
            return json.loads(r.read().decode("utf-8"))

    def has_event(self, text):
        return any(e.startswith(text) for e in self.seen()["events"])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if not self.log.closed:
            self.log.close()


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=20).stdout


def window_geometry(wid):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", wid).split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def main_window():
    ids = xdotool("search", "--onlyvisible", "--name", "^Talvo$").split()
    return ids[0] if ids else None


def xwininfo_children():
    """The top-level windows with their places, in X stacking order."""
    result = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=20)
    return "\n".join(line for line in result.stdout.splitlines() if line.strip().startswith("0x"))


def lowest_balloon():
    """Where the lowest notification balloon is: (x, y, width, height)."""
    balloon = None
    main = main_window()
    screen_w, screen_h = [int(v) for v in xdotool("getdisplaygeometry").split()]
    ids = set()
    for how in (("--class", "talvo"), ("--classname", "talvo"), ("--name", ".")):
        ids.update(xdotool("search", "--onlyvisible", *how).split())
    for candidate in ids:
        if candidate == main:
            continue
        bx, by, bw, bh = window_geometry(candidate)
        # Balloons stack in the bottom right corner of the screen.
        if 150 <= bw <= 600 and 40 <= bh <= 400 and bx > screen_w // 2 and by > screen_h // 2 and \
                bx + bw <= screen_w and by + bh <= screen_h:
            if balloon is None or by > balloon[1]:
                balloon = (bx, by, bw, bh)
    # Balloons stack from the bottom right corner of the work area.
    return balloon or (screen_w - 270, screen_h - 60, 270, 60)


def region_has_content(x, y, w, h):
    """True when a part of the screen shows more than one flat colour."""
    result = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                             "-format", "%[fx:standard_deviation]", "info:"],
                            capture_output=True, text=True, timeout=30)
    try:
        return float(result.stdout.strip() or 0) > 0.08
    except ValueError:
        return False


def click(x, y, button=1):
    xdotool("mousemove", "--sync", x, y)
    time.sleep(0.3)
    xdotool("mousedown", button)
    time.sleep(0.15)
    xdotool("mouseup", button)


def shot(out, name):
    path = os.path.join(out, name)
    subprocess.run(["import", "-window", "root", path], timeout=30, check=False)
    print("screenshot:", path)
    return path


def chromium_of(install_marker):
    """Chromium processes whose profile lies in this run's Wine prefix."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cmd = open("/proc/%s/cmdline" % pid, "rb").read().decode("utf-8", "replace")
        except OSError:
            continue
        if "chromium" in cmd and "--user-data-dir=" in cmd and install_marker in cmd:
            found.append(int(pid))
    return found


class Client:
    def __init__(self, install, log_folder):
        self.install = install
        self.log = open(os.path.join(log_folder, "talvo.out"), "a")
        # The DevTools traffic goes into the debug log, kept when a step fails.
        self.proc = subprocess.Popen([WINE64, "talvo.exe"], cwd=install, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log, env=dict(os.environ, TALVO_CHROMIUM_TRACE="1"))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()  # as a user's task manager would: no clean-up of its own
            self.proc.wait()
        if not self.log.closed:
            self.log.close()


def runs_32bit():
    """True when this machine runs 32-bit Windows programs."""
    try:
        return subprocess.run(["/usr/lib/wine/wine", "--version"], capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def install_copy(bin_folder, folder, port):
    target = os.path.join(folder, "install")
    if not os.path.isdir(target):
        shutil.copytree(bin_folder, target)
        if not runs_32bit():
            # The shipped viewer is 32-bit; here its 64-bit build stands in.
            for name in ("Ondrel.exe", "Pictra.dll", "ffplayer.dll"):
                shutil.copy(os.path.join(bin_folder, name), os.path.join(target, "pictra", name))
    config = os.path.join(target, "app_data", "config.ini")
    text = open(config, "rb").read().decode("utf-8")
    text = re.sub(r"(?m)^loginurl=.*$", "loginurl=http://127.0.0.1:%d/login?lang=\r" % port, text)
    text = re.sub(r"(?m)^updateurl=.*$", "updateurl=http://127.0.0.1:%d\r" % port, text)
    open(config, "wb").write(text.replace("\r\r", "\r").encode("utf-8"))
    return target


def debug_log_path():
    """The framework's debug log of today (its page console lines included)."""
    prefix = os.environ.get("WINEPREFIX", "")
    users = os.path.join(prefix, "drive_c", "users")
    user = os.environ.get("USER") or "root"
    if os.path.isdir(users) and not os.path.isdir(os.path.join(users, user)):
        user = next((u for u in os.listdir(users) if u not in ("Public",)), user)
    return os.path.join(users, user, "AppData", "Local", "talvo", "log", time.strftime("%Y-%m-%d") + "_debug.log")


def debug_log():
    path = debug_log_path()
    return open(path, "rb").read().decode("utf-8", "replace") if os.path.exists(path) else ""


def keep_logs(out, work):
    """Copies the client's logs and output of this run next to the screenshots."""
    folder = os.path.dirname(debug_log_path())
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            shutil.copy(os.path.join(folder, name), os.path.join(out, "e2e-" + name))
    output = os.path.join(work, "talvo.out")
    if os.path.exists(output):
        shutil.copy(output, os.path.join(out, "e2e-talvo.out"))


def page_element(demo, page, element_id):
    """Screen rectangle of an element of a page, from the layout the page
    reported to the demo service (page coordinates), or None."""
    layout = demo.seen().get("layouts", {}).get(page, {})
    return layout.get(element_id)


def reveal(demo, wid, page, element_id, top=24):
    """Turns the wheel over a page's element until all of it is inside window
    wid (the browser starts top pixels below the window's top)."""
    for _ in range(30):
        rect = wait_for("the layout of %s#%s" % (page, element_id), lambda: page_element(demo, page, element_id), 20)
        x, y, w, h = window_geometry(wid)
        if rect[1] >= 0 and top + rect[1] + rect[3] <= h:
            return rect
        xdotool("mousemove", "--sync", x + rect[0] + rect[2] // 2, y + h - 40)
        xdotool("click", "5" if rect[1] >= 0 else "4")
        time.sleep(0.6)  # the page reports its layout again after a scroll
    raise Failure("%s#%s could not be scrolled into the window" % (page, element_id))


def click_element(demo, wid, page, element_id, button=1, top=24):
    """Clicks the middle of an element of a page hosted in window wid, scrolled
    into the window first; the browser starts below the window's caption row
    (top pixels)."""
    rect = reveal(demo, wid, page, element_id, top)
    x, y, w, h = window_geometry(wid)
    click(x + rect[0] + rect[2] // 2, y + top + rect[1] + rect[3] // 2, button)
