#!/usr/bin/env python3
"""End to end: talvo.exe under Wine against the demo chat service.

Logs in on the log-in page, reaches the console ("/main.html", the window
switches to the main layout), checks the synchronous language list and the
"talvomac" header, shows a notification balloon and clicks it (the page's
callback runs), opens the context menu of an image, runs the console steps of
every module in steps/ (in name order), then shows the network-fail page of
the page's language when the service is dead. Leaves screenshots in --out.
Every process it starts is stopped by its id, and no Chromium process of the
client may outlive talvo.exe.

A module in steps/ defines console(ctx), called with the console open and
logged in; ctx carries args, work, demo, client, install, wid (the main
window) and checks (a list of what held, printed at the end). It may also
define phase(ctx), run first, which starts its own demo service and client
(ctx carries args, work, started, marker and checks).
"""
import argparse
import importlib.util
import json
import os
import shutil
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (Client, Demo, Failure, chromium_of, click, click_element, debug_log, debug_log_path,  # noqa: E402
                         install_copy, keep_logs, lowest_balloon, main_window, region_has_content, shot, wait_for,
                         window_geometry, xdotool, xwininfo_children)

STEPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "steps")


def step_modules():
    modules = []
    if os.path.isdir(STEPS):
        for name in sorted(os.listdir(STEPS)):
            if name.endswith(".py") and not name.startswith("_"):
                spec = importlib.util.spec_from_file_location("e2e_step_" + name[:-3], os.path.join(STEPS, name))
                module = importlib.util.module_from_spec(spec)
                spec.loader.exec_module(module)
                modules.append(module)
    return modules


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
        # This run's own folder only: other runs on the machine use theirs.
        shutil.rmtree(work, ignore_errors=True)


def steps(args, work, started):
    if os.path.exists(debug_log_path()):
        os.remove(debug_log_path())
    marker = os.environ.get("WINEPREFIX", work)
    checks = []
    # 0. Start-up phases of the steps: each starts and stops its own demo service and client.
    for module in step_modules():
        if hasattr(module, "phase"):
            print("phase:", module.__name__[len("e2e_step_"):])
            module.phase(types.SimpleNamespace(args=args, work=work, started=started, marker=marker, checks=checks))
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
        click_element(demo, main_window() or wid, "/main.html", "b-notify")
        wait_for("the balloon request", lambda: demo.has_event("notify shown"), 20)
        time.sleep(2)
        bx, by, bw, bh = balloon = lowest_balloon()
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
        click_element(demo, main_window() or wid, "/main.html", "avatar", button=3)
        time.sleep(1.5)
        shot(args.out, "e2e-console-menu.png")
        xdotool("key", "Escape")
        checks.append("context menu shown (see e2e-console-menu.png)")

        # 5. What each feature's own steps drive through the console.
        ctx = types.SimpleNamespace(args=args, work=work, demo=demo, client=client, install=install,
                                    wid=main_window() or wid, checks=checks)
        for module in step_modules():
            if hasattr(module, "console"):
                print("steps:", module.__name__[len("e2e_step_"):])
                module.console(ctx)
    finally:
        client.stop()
    end = time.time() + 20
    while chromium_of(marker) and time.time() < end:
        time.sleep(0.5)
    left = chromium_of(marker)
    if left:
        raise Failure("Chromium processes left after talvo.exe was killed: %s" % left)
    checks.append("no Chromium process left after talvo.exe was killed")

    # 6. A dead service: the network-fail page in the page's language.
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
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
