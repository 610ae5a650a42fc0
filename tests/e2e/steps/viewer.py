"""The conversation's pictures and video: the console writes the viewer's
settings and opens the viewer (Ondrel.exe with Pictra.dll and ffplayer.dll)
on the demo service's photos, a picture of unstated type and a video; the
first photo shows, and stepping back from it to the last entry plays the
video, whose time label moves on."""
import hashlib
import subprocess
import time

from e2e_support import Failure, click, click_element, region_has_content, shot, wait_for, window_geometry, xdotool

TITLE = "Talvo media"  # the title the console's settings give the viewer


def viewer_window():
    ids = xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE).split()
    return ids[0] if ids else None


def screen_digest(x, y, w, h):
    result = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8",
                             "rgb:-"], capture_output=True, timeout=30)
    return hashlib.md5(result.stdout).hexdigest()


def fetched(demo, name):
    return any(name in path for path in demo.seen()["paths"])


def console(ctx):
    click_element(ctx.demo, ctx.wid, "/main.html", "b-viewer-config")
    wait_for("the viewer's settings", lambda: ctx.demo.has_event("viewer settings written"), 20)
    click_element(ctx.demo, ctx.wid, "/main.html", "b-viewer")
    wait_for("the viewer request", lambda: ctx.demo.has_event("viewer opened"), 20)
    wid = wait_for("the viewer window titled %r" % TITLE, viewer_window, 60)
    wait_for("the first photo fetched", lambda: fetched(ctx.demo, "/viewer/photo-1.jpg"), 30)
    x, y, w, h = window_geometry(wid)
    time.sleep(1.5)
    wait_for("the photo painted", lambda: region_has_content(x + w // 4, y + h // 4, w // 2, h // 2), 30)
    shot(ctx.args.out, "e2e-viewer-photo.png")
    ctx.checks.append("viewer opened from the console, first photo shown (see e2e-viewer-photo.png)")

    # The arrows show near the window's sides; back from the first entry is the last one.
    xdotool("mousemove", "--sync", x + 100, y + h // 2)
    time.sleep(0.5)
    click(x + 48, y + h // 2)
    wait_for("the video fetched by the player", lambda: fetched(ctx.demo, "/viewer/clip.mp4"), 30)
    # The pointer stays over the window, so that the tool bar stays.
    xdotool("mousemove", "--sync", x + w // 2, y + h // 2 + 10)
    time.sleep(2)
    bar = (x, y + h - 60, w, 60)
    before = screen_digest(*bar)
    try:
        wait_for("the time label moving on", lambda: screen_digest(*bar) != before, 20, 0.5)
    except Failure:
        shot(ctx.args.out, "e2e-viewer-stuck.png")
        raise
    shot(ctx.args.out, "e2e-viewer-video.png")
    ctx.checks.append("the video plays in the viewer: its time label moves on (see e2e-viewer-video.png)")

    # Closing the viewer ends its launcher.
    xdotool("key", "--window", wid, "alt+F4")
    # Both keys are up for the X server too: a key it still holds would
    # repeat into the main window once the viewer has gone.
    xdotool("keyup", "F4", "alt")
    wait_for("the viewer to close", lambda: not viewer_window(), 20)
    ctx.checks.append("the viewer closed")
