"""Chromium killed under the open console: the window shows that the console
is reconnecting, then the console comes back by itself in a new Chromium,
still logged in, with its native calls answered; killed again at once, the
next start waits, and the client is ended while it starts. Runs last (its
name), so that the other steps keep their first Chromium."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e_support import Failure, chromium_of, debug_log, main_window, shot, wait_for, window_geometry  # noqa: E402


def browser_process(marker):
    """Chromium's browser process of this run (its other processes have a --type)."""
    for pid in chromium_of(marker):
        try:
            args = open("/proc/%d/cmdline" % pid, "rb").read().split(b"\0")
        except OSError:
            continue
        if not any(a.startswith(b"--type=") for a in args) and args[0].endswith(b"chromium"):
            return pid
    return None


def count(demo, prefix):
    return sum(1 for e in demo.seen()["events"] if e.startswith(prefix))


def notice_shown(wid):
    """True when the browser area of the main window is the reconnecting
    notice's flat light grey (the page's last frame is gone)."""
    import subprocess
    x, y, w, h = window_geometry(wid)
    # A strip left of the notice's text, below the caption row.
    crop = "%dx%d+%d+%d" % (w // 5, h // 3, x + 20, y + h // 3)
    result = subprocess.run(["import", "-window", "root", "-crop", crop, "-format",
                             "%[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255] %[fx:standard_deviation]", "info:"],
                            capture_output=True, text=True, timeout=30)
    try:
        r, g, b, deviation = [float(v) for v in result.stdout.split()]
    except ValueError:
        return False
    return abs(r - 242) < 6 and abs(g - 243) < 6 and abs(b - 245) < 6 and deviation < 0.02


def console(ctx):
    demo = ctx.demo
    marker = os.environ.get("WINEPREFIX", ctx.work)
    pid = wait_for("Chromium's browser process", lambda: browser_process(marker), 20)
    ready = count(demo, "main page ready for agent")
    calls = count(demo, "lanlist zh,en,zh-tw,ja")
    wid = main_window() or ctx.wid
    os.kill(pid, signal.SIGKILL)  # as the system's out-of-memory killer would
    seen_notice = False
    end = time.time() + 10
    while time.time() < end and not seen_notice:
        seen_notice = notice_shown(wid)
        if count(demo, "main page ready for agent") > ready:
            break
    shot(ctx.args.out, "e2e-reconnecting.png")
    if not seen_notice:
        raise Failure("the window did not show the reconnecting notice after Chromium was killed")
    ctx.checks.append("Chromium killed: the window showed the reconnecting notice (see e2e-reconnecting.png)")
    wait_for("the console back after Chromium was killed",
             lambda: count(demo, "main page ready for agent") > ready, 60)
    if count(demo, "lanlist zh,en,zh-tw,ja") <= calls:
        raise Failure("the console came back without its synchronous native call answered")
    new_pid = wait_for("the new Chromium", lambda: browser_process(marker), 20)
    if new_pid == pid or os.path.exists("/proc/%d" % pid) and open("/proc/%d/stat" % pid).read().split(")")[1][1] != "Z":
        raise Failure("the killed Chromium is still there")
    if "starting it again now" not in debug_log():
        raise Failure("the client's log does not tell of Chromium being started again")
    time.sleep(2)
    shot(ctx.args.out, "e2e-recovered.png")
    ctx.checks.append("Chromium killed -> a new Chromium, the console back logged in, native call answered")

    # Killed again at once: the next start waits (back-off), then the client
    # ends while it starts; the run's end checks that no Chromium or
    # watchdog of the client is left.
    os.kill(new_pid, signal.SIGKILL)
    wait_for("the back-off in the log", lambda: "(2 in a row); starting it again in 1000 ms" in debug_log(), 20)
    time.sleep(1.2)
    ctx.checks.append("Chromium killed twice in a row: the second start waited 1000 ms (log); the client ends while"
                      " it starts")
