"""Web page windows and the service chat, driven through the console: a
console link opens in the link window, openPageInCef opens one window for an
address however often it is asked, and the service chat opens, sends a
message that reaches the console's script and hides to the tray on close."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e_support import Failure, click, click_element, shot, wait_for, window_geometry, xdotool  # noqa: E402


def visible_windows():
    ids = set()
    for how in (("--class", "talvo"), ("--classname", "talvo"), ("--name", ".")):
        ids.update(xdotool("search", "--onlyvisible", *how).split())
    return ids


def new_windows(before, width=None, height=None):
    """Visible windows that were not there before (of a size, when given)."""
    found = []
    for wid in visible_windows() - before:
        try:
            x, y, w, h = window_geometry(wid)
        except (KeyError, ValueError):
            continue
        if w < 200 or h < 150:
            continue  # balloons, menus, toasts
        if (width is None or abs(w - width) <= 2) and (height is None or abs(h - height) <= 2):
            found.append(wid)
    return found


def requests_of(demo, path):
    return sum(1 for p in demo.seen()["paths"] if p == "GET " + path)


def close_button(wid):
    """The window's own close button, at the right end of its title row."""
    x, y, w, h = window_geometry(wid)
    click(x + w - 20, y + 12)


def console(ctx):
    demo, main, out = ctx.demo, ctx.wid, ctx.args.out

    # 1. A console link that opens a new window shows in the link window.
    before = visible_windows()
    click_element(demo, main, "/main.html", "l-blank")
    wait_for("the link's page", lambda: requests_of(demo, "/child.html?from=link") >= 1, 30)
    link = wait_for("the link window", lambda: new_windows(before, 920, 680), 20)[0]
    time.sleep(2)
    shot(out, "e2e-link-window.png")
    close_button(link)
    wait_for("the link window to close", lambda: link not in visible_windows(), 10)
    ctx.checks.append("a console link opened in the 920x680 link window, which closed on its close button")

    # 2. openPageInCef twice with one address: one window, loaded once.
    before = visible_windows()
    click_element(demo, main, "/main.html", "b-page")
    page = wait_for("the page window", lambda: new_windows(before, 640, 420), 30)[0]
    wait_for("its page", lambda: requests_of(demo, "/child.html?from=openPageInCef") >= 1, 30)
    time.sleep(1.5)
    shot(out, "e2e-page-window.png")
    click_element(demo, main, "/main.html", "b-page")
    time.sleep(2)
    pages = new_windows(before, 640, 420)
    loads = requests_of(demo, "/child.html?from=openPageInCef")
    if pages != [page] or loads != 1:
        raise Failure("a second openPageInCef gave windows %s and %d loads" % (pages, loads))
    close_button(page)
    wait_for("the page window to close", lambda: page not in visible_windows(), 10)
    ctx.checks.append("openPageInCef twice with one address: one 640x420 window, loaded once")

    # 3. The service chat: opens, a staff reply reaches the console's script,
    #    and the close button hides it to the tray while the chat runs.
    before = visible_windows()
    click_element(demo, main, "/main.html", "b-service")
    wait_for("the service chat page", lambda: demo.has_event("service chat ready client=true"), 30)
    chat = wait_for("the service window", lambda: new_windows(before), 20)[0]
    wait_for("the chat to start", lambda: demo.has_event("service status chatting"), 20)
    time.sleep(1)
    click_element(demo, chat, "/service/chat", "b-reply")
    expected = ('service new msg newMsg 您好！请问 "订单 #1024" 的问题解决了吗？It\'s OK \\ 谢谢 | shown=1 tray=0 '
                'status=chatting staff=客服小美')
    wait_for("the staff reply in the console's script", lambda: demo.has_event(expected), 20)
    ctx.checks.append("the service chat's new message reached the console unchanged (quotes and backslash)")
    time.sleep(1)
    shot(out, "e2e-service-window.png")
    close_button(chat)
    wait_for("the service window to hide", lambda: chat not in visible_windows(), 10)
    if demo.has_event("service closeChat"):
        raise Failure("closing during a chat ended it instead of hiding it to the tray")
    time.sleep(1)
    shot(out, "e2e-service-in-tray.png")
    ctx.checks.append("the service window hid to the tray on close while chatting")
