"""Keyboard and mouse in the console as in a browser.

1. Keys: the same X key presses go to Chromium's own window and to the
   console's key-echo field; both record every key event (type, key, code,
   keyCode, which, charCode, location, repeat, modifiers), and the records
   must be the same. The client swallows the key-down of Control on purpose
   (its keyboard handler keeps it from the page), so that line is left out of
   Chromium's record.
2. The chat box sends on Enter (keypress) and breaks the line on Shift+Enter.
3. A drag across a paragraph selects its text.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e_support import (Failure, click_element, page_element, reveal, shot, wait_for, window_geometry,  # noqa: E402
                         xdotool)

# xdotool key names; "hold:<key>" holds the key long enough to repeat. The
# keypad's digits are left out: xdotool toggles Num Lock around them itself,
# and Wine then adds Num Lock events of its own to keep its state in step.
KEYS = [
    "a", "shift+b", "Return", "KP_Enter", "shift+Return", "ctrl+Return", "Tab", "shift+Tab", "BackSpace",
    "Delete", "Escape", "Home", "End", "Prior", "Next", "Left", "Up", "Right", "Down", "Insert", "F2", "F9",
    "ctrl+a", "ctrl+shift+Left", "alt+x", "space", "shift+1", "comma", "period", "slash", "semicolon",
    "apostrophe", "bracketleft", "minus", "equal", "grave", "backslash", "KP_Add", "KP_Multiply",
    "KP_Subtract", "KP_Divide", "Caps_Lock", "c", "Caps_Lock", "Shift_R", "Control_R", "Alt_R",
    "hold:d",
]


MARKER = "F7"  # pressed before and after the table: what lies between is the record


def press(keys):
    for key in keys:
        if key.startswith("hold:"):
            xdotool("keydown", key[5:])
            time.sleep(0.9)
            xdotool("keyup", key[5:])
        else:
            xdotool("key", "--delay", "40", key)
        time.sleep(0.12)
    time.sleep(0.8)


def recorded(demo, source):
    with urllib.request.urlopen("http://127.0.0.1:%d/api/keys?source=%s" % (demo.port, source), timeout=5) as r:
        return json.loads(r.read().decode("utf-8"))["entries"]


def settled(demo, source, last, times):
    """The record in the page's order ("<n>|<entry>", sent one by one in
    requests that may overtake one another), once entries starting with last
    have come times over and nothing is missing in between."""
    entries = []

    def complete():
        entries.extend(recorded(demo, source))
        numbers = sorted(int(e.split("|", 1)[0]) for e in entries)
        return numbers and numbers == list(range(numbers[0], numbers[0] + len(numbers))) and \
            sum(e.split("|", 1)[1].startswith(last) for e in entries) >= times
    wait_for("the %s record to end with %r" % (source, last), complete, 90, 0.3)
    entries.sort(key=lambda e: int(e.split("|", 1)[0]))
    return [e.split("|", 1)[1] for e in entries]


def poll(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def without_repeats(entries):
    """Auto-repeat depends on timing: in a run of repeated events (keydown and
    keypress in turn) each distinct event counts once."""
    out, run = [], set()
    for entry in entries:
        if entry.split(" ")[7] != "1":
            run = set()
        elif entry in run:
            continue
        run.add(entry)
        out.append(entry)
    return out


def chromium_record(ctx, keys):
    """What Chromium records in its own window for the keys."""
    profile = tempfile.mkdtemp(prefix="chromium-", dir=ctx.work)
    url = "http://127.0.0.1:%d/static/keys.html" % ctx.demo.port
    proc = subprocess.Popen(
        ["/usr/bin/chromium", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + profile,
         "--window-position=0,0", "--window-size=700,420", "--app=" + url],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        window = wait_for("Chromium's own window",
                          lambda: (xdotool("search", "--onlyvisible", "--name", "^key echo$").split() or [None])[0], 60)
        x, y, w, h = window_geometry(window)

        def focus():
            xdotool("windowraise", window)
            xdotool("windowfocus", window)
            xdotool("mousemove", x + w // 2, y + h // 2)
            xdotool("click", 1)
        take_focus(ctx.demo, "chromium", focus)
        return record_keys(ctx.demo, "chromium", keys)
    finally:
        os.killpg(proc.pid, signal.SIGTERM)  # its own process group, started above
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        shutil.rmtree(profile, ignore_errors=True)


def client_record(ctx, keys):
    reveal(ctx.demo, ctx.wid, "/main.html", "chat-input")  # the section's lowest field, with the others above it
    take_focus(ctx.demo, "client", lambda: click_element(ctx.demo, ctx.wid, "/main.html", "key-echo"))
    return record_keys(ctx.demo, "client", keys)


def take_focus(demo, source, focus):
    """Focuses a key-echo field until a key pressed reaches it."""
    for _ in range(10):
        focus()
        time.sleep(0.5)
        xdotool("key", "shift")
        if poll(lambda: recorded(demo, source), 3):
            return
    raise Failure("the %s key-echo field never had the keyboard focus" % source)


def record_keys(demo, source, keys):
    """What the field records for the keys, between two marker keys."""
    recorded(demo, source)
    press([MARKER] + keys + [MARKER])
    entries = settled(demo, source, "keyup %s " % MARKER, 2)
    ends = [i for i, e in enumerate(entries) if e.startswith("keyup %s " % MARKER)]
    if len(ends) < 2:
        raise Failure("the %s record lacks its markers: %s" % (source, entries[:10]))
    return entries[ends[-2] + 1:ends[-1]]


def drag(x0, y0, x1, y1):
    xdotool("mousemove", "--sync", x0, y0)
    time.sleep(0.2)
    xdotool("mousedown", 1)
    for i in range(1, 11):
        xdotool("mousemove", "--sync", x0 + (x1 - x0) * i // 10, y0 + (y1 - y0) * i // 10)
        time.sleep(0.05)
    time.sleep(0.2)
    xdotool("mouseup", 1)


def console(ctx):
    demo = ctx.demo
    # 1. The key table, in Chromium's own window and in the client.
    reference = without_repeats(chromium_record(ctx, KEYS))
    if not reference:
        raise Failure("Chromium's own window recorded no key events")
    mine = without_repeats(client_record(ctx, KEYS))
    expected = [e for e in reference if not e.startswith("keydown Control ")]
    if mine != expected:
        lines = []
        for i in range(max(len(mine), len(expected))):
            a = expected[i] if i < len(expected) else "-"
            b = mine[i] if i < len(mine) else "-"
            lines.append(("   " if a == b else "!! ") + a.ljust(48) + " | " + b)
        raise Failure("the client's key events differ from Chromium's own (Chromium | client):\n" + "\n".join(lines))
    if not any(e.split(" ")[7] == "1" for e in reference):
        print("note: the display did not repeat the held key; repeat flags were compared where they came")
    ctx.checks.append("%d key events recorded in the client as in Chromium's own window (%d keys)"
                      % (len(mine), len(KEYS)))

    # 2. The chat box: Enter sends, Shift+Enter breaks the line.
    click_element(demo, ctx.wid, "/main.html", "chat-input")
    time.sleep(0.4)
    xdotool("type", "--delay", "50", "hello talvo")
    xdotool("key", "shift+Return")
    xdotool("type", "--delay", "50", "second line")
    wait_for("a line break from Shift+Enter", lambda: demo.has_event('chat line break "hello talvo\\nsecond line"'), 15)
    xdotool("key", "Return")
    wait_for("the message sent with Enter", lambda: demo.has_event('chat sent "hello talvo\\nsecond line"'), 15)
    ctx.checks.append("chat box: Shift+Enter broke the line, Enter sent the message")

    # 3. A drag across the paragraph selects it.
    rect = wait_for("the paragraph's layout", lambda: page_element(demo, "/main.html", "drag-text"), 20)
    x, y, w, h = window_geometry(ctx.wid)
    top = y + 24 + rect[1] + rect[3] // 2
    drag(x + rect[0] + 2, top, x + rect[0] + min(rect[2] - 4, 300), top)
    selected = wait_for("a selection made by dragging", lambda: [e for e in demo.seen()["events"]
                                                                 if e.startswith("selected ") and len(e) > 12], 15)
    time.sleep(0.5)
    shot(ctx.args.out, "e2e-drag-selection.png")
    ctx.checks.append("a drag across the paragraph selected text: " + selected[-1][9:])
