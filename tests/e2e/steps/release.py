"""Start-up with a newer optional version published: the update wizard shows
before the main window, the user declines it, and the log-in page follows."""
import time

from e2e_support import (Client, Demo, Failure, chromium_of, click, install_copy, main_window, shot, wait_for,
                         window_geometry, xdotool)


def wizard_window():
    """The wizard: a visible "Talvo" window of 500 x 300."""
    for wid in xdotool("search", "--onlyvisible", "--name", "^Talvo$").split():
        if window_geometry(wid)[2:] == (500, 300):
            return wid
    return None


def release_fetches(demo):
    return sum(1 for p in demo.seen()["paths"] if p == "GET /release.xml")


def phase(ctx):
    demo = Demo(ctx.args.demo, ctx.work, options=["--release-version", "99.0.0.0", "--release-kind", "1"])
    ctx.started.append(demo)
    client = Client(install_copy(ctx.args.bin, ctx.work, demo.port), ctx.work)
    ctx.started.append(client)
    try:
        wizard = wait_for("the update wizard", wizard_window, 90)
        # The check fetched the file, the wizard fetched it again for its notes.
        wait_for("the wizard's release notes", lambda: release_fetches(demo) >= 2, 20)
        if any(window_geometry(w)[2:] == (330, 500)
               for w in xdotool("search", "--onlyvisible", "--name", "^Talvo$").split()):
            raise Failure("the main window showed before the update wizard was answered")
        time.sleep(1)
        shot(ctx.args.out, "e2e-update-wizard.png")
        x, y, w, h = window_geometry(wizard)
        click(x + 264, y + 253)  # "下次再说" (btn_next): declined
        wait_for("the wizard to close", lambda: not wizard_window(), 20)
        wait_for("the log-in page after the wizard", lambda: demo.has_event("login page zh client=true"), 120)
        wait_for("the main window", main_window, 30)
        ctx.checks.append("newer optional version 99.0.0.0: wizard shown first, declined, log-in page reached")
    finally:
        client.stop()
        demo.stop()
    wait_for("Chromium to end", lambda: not chromium_of(ctx.marker), 20)
