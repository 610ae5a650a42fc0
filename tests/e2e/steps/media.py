"""Media services through the console: a voice message plays and its end
reaches the page, a video is downloaded into the cache and its callback
runs, and a log request arrives at the service as a valid ZIP archive."""
import json
import os
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e_support import Failure, click_element, shot, wait_for  # noqa: E402


def _uploads(demo):
    with urllib.request.urlopen("http://127.0.0.1:%d/media/uploads" % demo.port, timeout=5) as r:
        return json.loads(r.read().decode("utf-8"))


def _event(demo, prefix):
    return next((e for e in demo.seen()["events"] if e.startswith(prefix)), None)


def console(ctx):
    demo, wid = ctx.demo, ctx.wid

    # A voice message: played, and its end reported to the page's callback.
    click_element(demo, wid, "/main.html", "b-voice-play")
    wait_for("the voice play request", lambda: demo.has_event("voice play"), 20)
    wait_for("the voice message's end in the page", lambda: demo.has_event("voice ended"), 30)
    ctx.checks.append("voice message played; its end notice reached the page")

    # A video into the cache, and the page's callback with its path.
    click_element(demo, wid, "/main.html", "b-video-download")
    path = wait_for("the video's callback", lambda: _event(demo, "video downloaded "), 60)
    if not path.rstrip().endswith(".mp4") or "wchat\\video\\" not in path:
        raise Failure("the video callback named no cache file: %s" % path)
    wait_for("the cached state", lambda: any(e.startswith("video cache: ") and e.endswith(".mp4")
                                              for e in demo.seen()["events"]), 20)
    ctx.checks.append("video downloaded into the cache (%s)" % path[len("video downloaded "):])

    # A log request: the upload arrives as one valid ZIP archive.
    before = len(_uploads(demo))
    click_element(demo, wid, "/main.html", "b-logs-request")
    wait_for("the log upload at the service", lambda: len(_uploads(demo)) > before, 60)
    upload = _uploads(demo)[-1]
    if upload["parts"] != ["file"] or not upload["valid"] or upload["fname"] != upload["archive"]:
        raise Failure("the log upload is not one valid archive in the part file: %s" % upload)
    wait_for("the page's list of the upload", lambda: demo.has_event("logs received"), 20)
    time.sleep(1)
    shot(ctx.args.out, "e2e-media.png")
    ctx.checks.append("log upload received: %s with %d file(s)" % (upload["archive"], len(upload["entries"])))
