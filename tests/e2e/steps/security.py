"""The console beside pages of other origins: the frame of another site it
embeds gets nothing of the client but the client's user agent, and the
console keeps its whole API; a link of an unknown scheme opens nothing when
a script clicks it and asks first when the user does; a page of another
origin reached by a link gets no saved accounts, the service's own page
does."""
import re
import time

from e2e_support import Failure, click_element, main_window, shot, wait_for, window_geometry, xdotool


def events(ctx):
    return ctx.demo.seen()["events"]


def dialogs(main):
    """Visible windows titled "Talvo" that are not the main window (message boxes)."""
    found = []
    for wid in xdotool("search", "--onlyvisible", "--name", "^Talvo$").split():
        if wid != main and window_geometry(wid)[2] < 900:
            found.append(wid)
    return found


def notify_ids(ctx):
    return [int(m.group(1)) for m in (re.match(r"notify shown (\d+)$", e) for e in events(ctx)) if m]


def console(ctx):
    main = main_window() or ctx.wid

    # The frame of another site in the console.
    wait_for("the frame of another site", lambda: any(e.startswith("security frame talvo=") for e in events(ctx)), 30)
    wait_for("the frame's own request", lambda: any(e.startswith("security frame user agent") for e in events(ctx)), 30)
    frame = [e for e in events(ctx) if e.startswith("security frame")]
    if "security frame talvo=undefined isclient=undefined" not in frame:
        raise Failure("a frame of another site reached the client's API: %s" % frame)
    if "security frame user agent headless=True" in frame:
        raise Failure("the frame of another site went out with the headless user agent")
    ctx.checks.append("a frame of another site: no talvo, no isclient, the client's user agent")

    # Beside it, the console's notify ids go on one by one.
    before = notify_ids(ctx)
    for _ in range(2):
        click_element(ctx.demo, main, "/main.html", "b-notify")
        count = len(notify_ids(ctx))
        wait_for("a notify id", lambda: len(notify_ids(ctx)) > count, 20)
    after = notify_ids(ctx)[len(before):]
    # Web notifications take ids of the same count, so only the pair itself must follow on.
    if len(after) != 2 or after[1] != after[0] + 1 or (before and after[0] <= max(before)):
        raise Failure("notify ids beside a frame of another site: %s after %s" % (after, before))
    ctx.checks.append("notify ids beside the frame stay consecutive: %s" % after)

    # A link of a scheme no browser shows.
    click_element(ctx.demo, main, "/main.html", "sec-script-click")
    time.sleep(2)
    if dialogs(main):
        shot(ctx.args.out, "e2e-security-script-click.png")
        raise Failure("a link clicked by the page's own script reached the client")
    click_element(ctx.demo, main, "/main.html", "sec-scheme")
    box = wait_for("the question before an ms-test: link opens", lambda: dialogs(main), 20)
    shot(ctx.args.out, "e2e-security-ask.png")
    xdotool("windowactivate", "--sync", box[0])
    xdotool("key", "Return")  # the default answer: no
    wait_for("the question to close", lambda: not dialogs(main), 20)
    ctx.checks.append("ms-test: link: a script's click opens nothing, a real click asks first (e2e-security-ask.png)")

    # A page of another origin reached by a link in the main window, then the
    # same page on the service's origin; it comes back to the console.
    ready = sum(1 for e in events(ctx) if e.startswith("main page ready for"))
    click_element(ctx.demo, main, "/main.html", "sec-foreign")
    wait_for("the page of the service's origin",
             lambda: any(e.startswith("security probe service") for e in events(ctx)), 40)
    probes = [e for e in events(ctx) if e.startswith("security probe")]
    foreign = [e for e in probes if e.startswith("security probe foreign")]
    service = [e for e in probes if e.startswith("security probe service")]
    if foreign != ["security probe foreign getAccountList: no talvo"]:
        raise Failure("a page of another origin asked for the saved accounts: %s" % foreign)
    if not service or "agent" not in service[-1]:
        raise Failure("the service's own page did not get the saved accounts: %s" % service)
    wait_for("the console again", lambda: sum(1 for e in events(ctx) if e.startswith("main page ready for")) > ready, 40)
    time.sleep(1.5)
    ctx.checks.append("getAccountList: refused to a page of another origin, answered to the service's (%s)" %
                      service[-1][len("security probe service getAccountList: "):][:60])
