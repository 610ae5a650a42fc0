"""Screenshots and hot keys, driven through the console with real mouse and
keys: screenShot(true) minimises the window, a region dragged on the capture
overlay and confirmed is pasted into the console (which reports the pasted
picture's size), Esc cancels with nothing pasted, the page's screenshot hot
key starts a capture, and the service chat's screenshot is pasted into the
service page."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e_support import Failure, click, click_element, main_window, shot, wait_for, window_geometry, xdotool  # noqa: E402


def shown_main_window():
    """The main window at its size (minimised, only its title bar shows)."""
    wid = main_window()
    return wid if wid and window_geometry(wid)[2] >= 600 else None


def overlay():
    ids = xdotool("search", "--onlyvisible", "--name", "^Screen capture$").split()
    return ids[0] if ids else None


def events_with(demo, text):
    return sum(1 for e in demo.seen()["events"] if e.startswith(text))


def drag_region(out, name):
    """Drags (300,300)-(500,450) on the overlay: a region of 200 x 150."""
    wait_for("the capture overlay", overlay, 20)
    time.sleep(0.8)
    xdotool("mousemove", "--sync", 300, 300)
    xdotool("mousedown", 1)
    for x, y in ((340, 330), (420, 400), (500, 450)):
        xdotool("mousemove", "--sync", x, y)
        time.sleep(0.1)
    xdotool("mouseup", 1)
    time.sleep(0.5)
    shot(out, name)


def confirm_by_double_click():
    xdotool("mousemove", "--sync", 400, 380)
    xdotool("click", "--repeat", 2, "--delay", 80, 1)


def console(ctx):
    demo, out = ctx.demo, ctx.args.out
    main = main_window() or ctx.wid

    # 1. screenShot(true): the window goes, a dragged region comes back pasted.
    saved = events_with(demo, "saveScreenshot")
    click_element(demo, main, "/main.html", "d-shot-min")
    wait_for("the screenShot call", lambda: demo.has_event("screenShot true"), 20)
    drag_region(out, "e2e-capture-region.png")
    if shown_main_window():
        raise Failure("the main window stayed on screen during screenShot(true)")
    confirm_by_double_click()
    wait_for("the picture pasted into the console",
             lambda: demo.has_event("pasted image 200x150 in /main.html"), 30)
    main = wait_for("the main window back", shown_main_window, 20)
    if events_with(demo, "saveScreenshot") != saved + 1:
        raise Failure("talvo.saveScreenshot() did not run once before the paste")
    time.sleep(1)
    shot(out, "e2e-capture-pasted.png")
    ctx.checks.append("screenShot(true): window minimised, 200x150 region pasted into the console, window back")

    # 2. Esc: the window comes back and nothing is pasted.
    pasted = events_with(demo, "pasted image")
    click_element(demo, main, "/main.html", "d-shot-min")
    wait_for("the capture overlay", overlay, 20)
    time.sleep(0.8)
    xdotool("key", "Escape")
    main = wait_for("the main window back", shown_main_window, 20)
    time.sleep(2)
    if events_with(demo, "pasted image") != pasted or events_with(demo, "saveScreenshot") != saved + 1:
        raise Failure("a cancelled capture pasted something")
    ctx.checks.append("Esc on the capture overlay: window back, nothing pasted")

    # 3. The page's hot keys: Ctrl+Alt+A starts a capture without minimising.
    click_element(demo, main, "/main.html", "d-keys")
    wait_for("the shortcut's answer", lambda: demo.has_event("registShortcutKey accept -> 1"), 20)
    xdotool("key", "ctrl+alt+a")
    wait_for("the capture overlay from Ctrl+Alt+A", overlay, 20)
    if not shown_main_window():
        raise Failure("the screenshot hot key minimised the window")
    time.sleep(0.8)
    xdotool("key", "Escape")
    wait_for("the overlay to go", lambda: not overlay(), 20)
    time.sleep(1)
    xdotool("key", "ctrl+Return")
    wait_for("the page's shortcut", lambda: demo.has_event("shortcutKeyPress accept"), 20)
    ctx.checks.append("hot keys: Ctrl+Alt+A started a capture, Ctrl+Enter reached the page as 'accept'")

    # 4. The service chat's screenshot is pasted into the service page.
    click_element(demo, main, "/main.html", "b-service")
    chat = wait_for("the service window",
                    lambda: xdotool("search", "--onlyvisible", "--name", "^Talvo Live Chat").split(), 30)[0]
    wait_for("the service chat page", lambda: demo.has_event("service chat ready client=true"), 30)
    time.sleep(1.5)
    click_element(demo, chat, "/service/chat", "b-shot")
    wait_for("the service screenshot call", lambda: demo.has_event("service screenshot"), 20)
    drag_region(out, "e2e-service-capture-region.png")
    confirm_by_double_click()
    wait_for("the picture pasted into the service chat",
             lambda: demo.has_event("pasted image 200x150 in /service/chat"), 30)
    if not demo.has_event("service saveScreenShot"):
        raise Failure("callTalvoJs.saveScreenShot() did not run in the service page")
    time.sleep(1)
    shot(out, "e2e-service-capture-pasted.png")
    ctx.checks.append("the service chat's screenshot was pasted into the service page")
    # The chat as the console's own step leaves it: hidden to the tray.
    x, y, w, h = window_geometry(chat)
    click(x + w - 20, y + 12)
    wait_for("the service window to hide",
             lambda: chat not in xdotool("search", "--onlyvisible", "--name", "^Talvo Live Chat").split(), 10)
