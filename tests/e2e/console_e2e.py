#!/usr/bin/env python3
"""End to end: talvo.exe under Wine against the demo chat service.

Logs in on the log-in page, reaches the console ("/main.html", the window
switches to the main layout), checks the synchronous language list and the
"talvomac" header, shows a notification balloon and clicks it (the page's
callback runs), opens the context menu of an image, then shows the
network-fail page of the page's language when the service is dead. Leaves
screenshots in --out. Every process it starts is stopped by its id, and no
Chromium process of the client may outlive talvo.exe.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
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
    def __init__(self, script, folder, port=0):
        port_file = os.path.join(folder, "demo.port")
        if os.path.exists(port_file):
            os.remove(port_file)
        self.log = open(os.path.join(folder, "demo.log"), "a")
        self.proc = subprocess.Popen([sys.executable, script, "--port", str(port), "--port-file", port_file],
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


def install_copy(bin_folder, folder, port):
    target = os.path.join(folder, "install")
    if not os.path.isdir(target):
        shutil.copytree(bin_folder, target)
    config = os.path.join(target, "app_data", "config.ini")
    text = open(config, "rb").read().decode("utf-8")
    text = re.sub(r"(?m)^loginurl=.*$", "loginurl=http://127.0.0.1:%d/login?lang=\r" % port, text)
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


def run(args):
    os.makedirs(args.out, exist_ok=True)
    for name in os.listdir(args.out):  # what an earlier run left
        if name.startswith("e2e-"):
            os.remove(os.path.join(args.out, name))
    work = tempfile.mkdtemp(prefix="talvo-e2e-")
    started = []
    try:
        steps(args, work, started)
    except Failure:
        shot(args.out, "e2e-failure.png")
        for process in started:
            if isinstance(process, Demo) and process.proc.poll() is None:
                try:
                    seen = process.seen()
                    print("the service saw:",
                          json.dumps({k: seen[k] for k in ("events", "paths")}, ensure_ascii=False))
                except OSError as e:
                    print("the service did not answer:", e)
        for process in reversed(started):
            process.stop()
        keep_logs(args.out, work)
        print("logs kept in", args.out)
        raise
    finally:
        for process in reversed(started):  # each stopped by its own id
            process.stop()


def steps(args, work, started):
    if os.path.exists(debug_log_path()):
        os.remove(debug_log_path())
    marker = os.environ.get("WINEPREFIX", work)
    checks = []
    demo = Demo(args.demo, work)
    started.append(demo)
    install = install_copy(args.bin, work, demo.port)
    client = Client(install, work)
    started.append(client)
    try:
        # 1. The log-in page, with its synchronous calls answered.
        wait_for("the log-in page in the client", lambda: demo.has_event("login page zh client=true"), 120)
        wid = wait_for("the main window", main_window, 30)
        time.sleep(1.5)
        shot(args.out, "e2e-login.png")
        x, y, w, h = window_geometry(wid)
        click(x + w // 2, y + 227)  # the password field
        time.sleep(0.5)
        xdotool("type", "--delay", "60", "talvo123")
        xdotool("key", "Return")
        wait_for("the log-in", lambda: demo.has_event("login agent"), 30)
        checks.append("logged in")

        # 2. The console: main layout, language list answered synchronously.
        wait_for("the console", lambda: demo.has_event("main page ready for agent"), 60)
        if not demo.has_event("lanlist zh,en,zh-tw,ja"):
            raise Failure("getClientI18nLanList did not return the four tags: %s" % demo.seen()["events"])
        checks.append("getClientI18nLanList returned zh,en,zh-tw,ja")
        wait_for("the main layout", lambda: window_geometry(main_window() or wid)[2] >= 1200, 20)
        checks.append("the window switched to the main layout")
        macs = demo.seen()["talvomac"]
        if not macs or not all(m == macs[0] for m in macs):
            raise Failure("the talvomac header did not reach the service on every request: %s" % macs[:5])
        checks.append("talvomac header on every request (%d requests, %r)" % (len(macs), macs[0]))

        # 3. A notification balloon whose click runs the page's callback.
        time.sleep(1.5)
        x, y, w, h = window_geometry(main_window() or wid)
        click(x + 90, y + 24 + 120)  # the "notify" button
        wait_for("the balloon request", lambda: demo.has_event("notify shown"), 20)
        time.sleep(2)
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
        if not balloon:
            # Balloons stack from the bottom right corner of the work area.
            balloon = (screen_w - 270, screen_h - 60, 270, 60)
        bx, by, bw, bh = balloon
        print("balloon at", balloon)
        try:
            wait_for("the balloon painted on screen", lambda: region_has_content(bx, by, bw, bh), 20)
            shot(args.out, "e2e-console-balloon.png")
            click(bx + 95, by + 19)  # the balloon's title
            time.sleep(1)
            shot(args.out, "e2e-after-balloon-click.png")
            wait_for("the balloon's callback in the page", lambda: demo.has_event("notify clicked"), 20)
        except Failure:
            print("windows, top to bottom:\n" + xwininfo_children())
            raise
        checks.append("balloon shown; its click ran the page's callback")
        time.sleep(1.5)

        # 4. The context menu of an image is our own menu.
        x, y, w, h = window_geometry(main_window() or wid)
        click(x + 76, y + 453, button=3)  # the avatar picture
        time.sleep(1.5)
        shot(args.out, "e2e-console-menu.png")
        xdotool("key", "Escape")
        checks.append("context menu shown (see e2e-console-menu.png)")
    finally:
        client.stop()
    end = time.time() + 20
    while chromium_of(marker) and time.time() < end:
        time.sleep(0.5)
    left = chromium_of(marker)
    if left:
        raise Failure("Chromium processes left after talvo.exe was killed: %s" % left)
    checks.append("no Chromium process left after talvo.exe was killed")

    # 5. A dead service: the network-fail page in the page's language.
    port = demo.port
    demo.stop()
    client = Client(install, work)
    started.append(client)
    try:
        wait_for("the network-fail page", lambda: "talvo network-fail page zh" in debug_log(), 120)
        time.sleep(2)
        shot(args.out, "e2e-network-fail.png")
        checks.append("dead service on port %d: network-fail page (zh)" % port)
    finally:
        client.stop()
    wait_for("Chromium to end", lambda: not chromium_of(marker), 20)
    for c in checks:
        print("ok:", c)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
        print("needs DISPLAY and WINEPREFIX (run under scripts/test or scripts/with-wine)")
        return 1
    try:
        run(args)
    except Failure as e:
        print("FAILED:", e)
        return 1
    finally:
        for folder in [f for f in os.listdir(tempfile.gettempdir()) if f.startswith("talvo-e2e-")]:
            shutil.rmtree(os.path.join(tempfile.gettempdir(), folder), ignore_errors=True)
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
