"""The web's own notifications in the console: the service's page is granted
them, a notification is a client balloon, and the balloon's click reaches
the notification's onclick."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e_support import (Failure, click, click_element, lowest_balloon, main_window, region_has_content,  # noqa: E402
                         reveal, shot, wait_for, xwininfo_children)


def console(ctx):
    demo = ctx.demo
    reveal(demo, ctx.wid, "/main.html", "b-web-notify")
    click_element(demo, ctx.wid, "/main.html", "b-web-notify")
    wait_for("the web notification", lambda: demo.has_event("web notification shown") or
             demo.has_event("web notification refused"), 20)
    if not demo.has_event("web notification permission granted") or demo.has_event("web notification refused"):
        raise Failure("the service's page was not granted notifications: %s" % demo.seen()["events"][-5:])
    time.sleep(2)
    bx, by, bw, bh = lowest_balloon()
    try:
        wait_for("the notification's balloon painted", lambda: region_has_content(bx, by, bw, bh), 20)
        shot(ctx.args.out, "e2e-web-notification.png")
        click(bx + 95, by + 19)  # the balloon's title
        wait_for("the notification's onclick in the page", lambda: demo.has_event("web notification clicked"), 20)
    except Failure:
        print("windows, top to bottom:\n" + xwininfo_children())
        raise
    if not main_window():
        raise Failure("the main window is not shown after the notification's click")
    ctx.checks.append("web notification: granted to the service, shown as a balloon, its click ran onclick")
