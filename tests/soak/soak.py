#!/usr/bin/env python3
"""A busy working day of talvo.exe against the demo chat service, compressed.

The console (opened logged in, with "soak=1") carries out the work that the
demo service hands it (demo/features/soak.py): per simulated hour a number
of notifications with avatars, page windows opened and closed, reloads and
language changes; meanwhile this program clicks the balloons that show.
After every hour it reads talvo.exe's counters (private bytes, handles,
GDI/USER objects and windows, through soak_probe.exe inside Wine, and the
private pages of its process) and the
resident memory of the client's Chromium (every process of its profile,
RSS and PSS, the middle of five readings, and PSS in MB by process type),
and at the end prints the table and the growth from the first
to the last hour. Run it under a Wine environment with a display:

  scripts/with-wine /tmp/soak python3 tests/soak/soak.py --bin build/x64/bin \\
      --demo demo/chat_service.py --out build/x64/soak [--hours 8]

Every process it starts is stopped by its own id.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from e2e_support import (WINE64, Demo, Failure, chromium_of, click, install_copy, lowest_balloon,  # noqa: E402
                         region_has_content, wait_for)


class Client:
    """talvo.exe, without the DevTools trace (a day of it would fill the disk)."""

    def __init__(self, install, folder):
        self.log = open(os.path.join(folder, "talvo.out"), "a")
        self.proc = subprocess.Popen([WINE64, "talvo.exe"], cwd=install, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def post(port, path, body):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=10) as r:
        return json.loads(r.read().decode())


def get(port, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=10) as r:
        return json.loads(r.read().decode())


def memory_of(pid):
    """(RSS, PSS, private) in bytes of a Unix process, from smaps_rollup."""
    values = {}
    try:
        for line in open("/proc/%d/smaps_rollup" % pid):
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                values[parts[0][:-1]] = int(parts[1]) * 1024
    except OSError:
        return 0, 0, 0
    return (values.get("Rss", 0), values.get("Pss", 0),
            values.get("Private_Clean", 0) + values.get("Private_Dirty", 0))


def process_type(pid):
    """Chromium's --type of a process ("browser" without one, "watchdog" for ours)."""
    try:
        args = open("/proc/%d/cmdline" % pid, "rb").read().split(b"\0")
    except OSError:
        return "gone"
    if args and args[0].endswith(b"perl"):
        return "watchdog"
    # Chromium rewrites the command line of its child processes into one text.
    found = re.search(rb"--type=([a-z-]+)", b" ".join(args))
    return found.group(1).decode() if found else "browser"


def chromium_memory(marker):
    """(RSS, PSS, process count, PSS by process type) over every Chromium
    process of the client's profile."""
    rss = pss = 0
    by_type = {}
    processes = chromium_of(marker)
    for pid in processes:
        r, p, _ = memory_of(pid)
        rss += r
        pss += p
        kind = process_type(pid)
        by_type[kind] = by_type.get(kind, 0) + p
    return rss, pss, len(processes), by_type


def reading(install, marker, client_pid, samples=5):
    probe = subprocess.run([WINE64, os.path.join(install, "soak_probe.exe"), "talvo.exe"], capture_output=True,
                           text=True, timeout=60, stdin=subprocess.DEVNULL)
    try:
        counters = json.loads(probe.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        counters = {"error": probe.stdout + probe.stderr}
    # Chromium's figures move with its garbage collections and with the
    # processes that come and go: the middle of a few readings 2 s apart.
    taken = []
    for i in range(samples):
        if i:
            time.sleep(2)
        taken.append(chromium_memory(marker))
    counters["chromium_rss"] = sorted(t[0] for t in taken)[samples // 2]
    counters["chromium_pss"] = sorted(t[1] for t in taken)[samples // 2]
    counters["chromium_processes"] = sorted(t[2] for t in taken)[samples // 2]
    middle = sorted(taken, key=lambda t: t[1])[samples // 2]
    counters["chromium_pss_by_type"] = {k: v // (1024 * 1024) for k, v in sorted(middle[3].items())}
    counters["unix_private"] = memory_of(client_pid)[2]
    return counters


def growth(first, last, key, percent=True):
    a, b = first.get(key, 0), last.get(key, 0)
    if percent:
        return "%+.1f %%" % ((b - a) * 100.0 / a) if a else "n/a"
    return "%+d" % (b - a)


def run(args, work, started):
    demo = Demo(args.demo, work)
    started.append(demo)
    install = install_copy(args.bin, work, demo.port)
    shutil.copy(os.path.join(args.bin, "soak_probe.exe"), install)
    config = os.path.join(install, "app_data", "config.ini")
    text = open(config, "rb").read().decode("utf-8")
    # The console straight away, logged in (the client appends its language tag).
    text = re.sub(r"(?m)^loginurl=.*$", "loginurl=http://127.0.0.1:%d/main.html?account=agent&soak=1&lang=\r"
                  % demo.port, text)
    open(config, "wb").write(text.replace("\r\r", "\r").encode("utf-8"))
    client = Client(install, work)
    started.append(client)
    marker = os.environ.get("WINEPREFIX", work)
    wait_for("the console", lambda: demo.has_event("main page ready for agent"), 180)
    time.sleep(3)
    plan = {"notify": args.notify, "page": args.pages, "reload": args.reloads, "language": args.languages}
    rows = [dict(reading(install, marker, client.proc.pid), hour=0, clicks=0, seconds=0)]
    post(demo.port, "/api/soak/start", plan)
    start = time.time()
    for hour in range(1, args.hours + 1):
        clicks = 0
        end = time.time() + args.hour_timeout
        while True:
            state = get(demo.port, "/api/soak/status")
            if state["paused"]:
                break
            if time.time() > end:
                raise Failure("hour %d not done: %s" % (hour, state))
            if client.proc.poll() is not None:
                raise Failure("talvo.exe ended during hour %d" % hour)
            if clicks < args.clicks:
                bx, by, bw, bh = lowest_balloon()
                if region_has_content(bx, by, bw, bh):
                    click(bx + 95, by + 19)  # the balloon's title
                    clicks += 1
            time.sleep(1)
        time.sleep(2)  # windows closing, the last balloons' work
        row = dict(reading(install, marker, client.proc.pid), hour=hour, clicks=clicks,
                   seconds=round(time.time() - start))
        rows.append(row)
        print("hour %d: %s" % (hour, json.dumps(row)), flush=True)
        post(demo.port, "/api/soak/continue", {"finish": hour == args.hours})
    return rows, plan


def report(rows, plan, args):
    columns = ["hour", "seconds", "unix_private", "private_bytes", "pagefile", "working_set", "handle_table", "handles",
               "gdi", "user", "windows", "chromium_processes", "chromium_pss", "chromium_rss", "chromium_pss_by_type",
               "clicks"]
    lines = ["| " + " | ".join(columns) + " |", "|" + "---|" * len(columns)]
    for row in rows:
        lines.append("| " + " | ".join(str(row.get(c, "")) for c in columns) + " |")
    first, last = rows[1], rows[-1]
    lines += ["", "Work per simulated hour: %s; balloon clicks up to %d." % (json.dumps(plan), args.clicks),
              "Growth from the first to the last hour (%d hours):" % args.hours,
              "- talvo.exe private memory (its process's private pages): %s; private bytes as Windows counts"
              " them: %s; page-file use: %s" % (growth(first, last, "unix_private"),
                                               growth(first, last, "private_bytes"), growth(first, last, "pagefile")),
              "- handles (system handle table): %s (GetProcessHandleCount: %s), GDI objects: %s, USER objects: %s,"
              " windows: %s" % (growth(first, last, "handle_table", False), growth(first, last, "handles", False),
                                growth(first, last, "gdi", False), growth(first, last, "user", False),
                                growth(first, last, "windows", False)),
              "- Chromium resident memory, every process of its profile: PSS %s, RSS %s" % (
                  growth(first, last, "chromium_pss"), growth(first, last, "chromium_rss")),
              "(Counters Wine answers with 0 stay 0: there they are not measured.)"]
    text = "\n".join(lines)
    os.makedirs(args.out, exist_ok=True)
    open(os.path.join(args.out, "soak.md"), "w").write(text + "\n")
    print(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--hours", type=int, default=8)
    parser.add_argument("--notify", type=int, default=250, help="notifications per simulated hour")
    parser.add_argument("--pages", type=int, default=12, help="page windows opened and closed per hour")
    parser.add_argument("--reloads", type=int, default=3, help="console reloads per hour")
    parser.add_argument("--languages", type=int, default=2, help="language changes per hour")
    parser.add_argument("--clicks", type=int, default=10, help="balloon clicks per hour")
    parser.add_argument("--hour-timeout", type=int, default=900)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
        print("needs DISPLAY and WINEPREFIX (run under scripts/with-wine)")
        return 1
    work = tempfile.mkdtemp(prefix="talvo-soak-")
    started = []
    try:
        rows, plan = run(args, work, started)
        report(rows, plan, args)
    except Failure as e:
        print("FAILED:", e)
        return 1
    finally:
        for process in reversed(started):  # each stopped by its own id
            process.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
