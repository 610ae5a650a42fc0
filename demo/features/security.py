"""Pages of other origins beside the console, for the security steps.

The console embeds a frame of another site (http://localhost:<port>, while
the console is on 127.0.0.1): it reports what of the client it can reach
and which user agent its requests carry. /security/probe.html is served on
either host: it calls talvo.getAccountList, reports the answer and goes on
(from localhost to the same page on the service's own origin, from there
back to the console)."""
import sys


def frame_user_agent(handler, url):
    agent = handler.headers.get("User-Agent") or ""
    state = sys.modules[type(handler).__module__].STATE  # the service's record
    with state.lock:
        state.events.append("security frame user agent headless=%s" % ("Headless" in agent))
    handler.send_json(200, {"ok": True})


def probe(handler, url):
    handler.send_file("security-probe.html")


GET = {"/security/ua": frame_user_agent, "/security/probe.html": probe}
