"""The working-day soak's workload (tests/soak/soak.py drives it).

The console page opened with "soak=1" in its address asks "/api/soak/next"
for its next action and carries it out through the client: a notification
with an avatar, a page window opened (it closes itself), the console
reloaded, the language changed, or "wait". The work comes in simulated
hours; after each the service answers "wait" until the soak program has
taken its readings and posts "/api/soak/continue". Avatars are small PNG
pictures, "/soak/avatar/<n>.png", one per visitor.
"""
import json
import struct
import threading
import zlib

SOAK = {"lock": threading.Lock(), "plan": None, "hour": 0, "done": {}, "paused": True, "finished": False}
ACTIONS = ("notify", "page", "reload", "language")


def png(n):
    """A 48x48 picture of one colour per visitor."""
    r, g, b = (n * 53) % 200 + 40, (n * 97) % 200 + 40, (n * 31) % 200 + 40
    rows = b"".join(b"\0" + bytes((r, g, b)) * 48 for _ in range(48))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 48, 48, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def next_action(handler, url):
    with SOAK["lock"]:
        plan = SOAK["plan"]
        if not plan or SOAK["paused"] or SOAK["finished"]:
            handler.send_json(200, {"action": "wait"})
            return
        done = SOAK["done"]
        # Spread each kind over the hour: the kind furthest behind its share goes next.
        total = sum(plan[k] for k in ACTIONS)
        made = sum(done[k] for k in ACTIONS)
        if made >= total:
            SOAK["paused"] = True
            handler.send_json(200, {"action": "wait"})
            return
        kind = min((k for k in ACTIONS if done[k] < plan[k]), key=lambda k: done[k] / float(plan[k]))
        done[kind] += 1
        n = done[kind] + SOAK["hour"] * plan[kind]
    handler.send_json(200, {"action": kind, "n": n, "hour": SOAK["hour"]})


def status(handler, url):
    with SOAK["lock"]:
        handler.send_json(200, {"hour": SOAK["hour"], "paused": SOAK["paused"], "done": SOAK["done"],
                                "finished": SOAK["finished"]})


def avatar(handler, url):
    name = url.path.rsplit("/", 1)[-1]
    n = int(name[:-4]) if name.endswith(".png") and name[:-4].isdigit() else 0
    handler.send_body(200, png(n), "image/png")


def read_json(handler):
    length = int(handler.headers.get("Content-Length") or 0)
    return json.loads(handler.rfile.read(length).decode("utf-8") or "{}") if length else {}


def start(handler, url):
    """{"notify": n, "page": n, "reload": n, "language": n}: the work of one simulated hour."""
    plan = read_json(handler)
    with SOAK["lock"]:
        SOAK["plan"] = {k: max(1, int(plan.get(k, 1))) for k in ACTIONS}
        SOAK["hour"] = 0
        SOAK["done"] = {k: 0 for k in ACTIONS}
        SOAK["paused"] = False
        SOAK["finished"] = False
    handler.send_json(200, {"ok": True})


def resume(handler, url):
    """The readings of an hour are taken: the next hour's work (or the end)."""
    body = read_json(handler)
    with SOAK["lock"]:
        SOAK["hour"] += 1
        SOAK["done"] = {k: 0 for k in ACTIONS}
        SOAK["finished"] = bool(body.get("finish"))
        SOAK["paused"] = SOAK["finished"]
    handler.send_json(200, {"ok": True})


def avatar_route():
    class Routes(dict):
        def get(self, path, default=None):
            if path.startswith("/soak/avatar/"):
                return avatar
            return dict.get(self, path, default)
    return Routes({"/api/soak/next": next_action, "/api/soak/status": status})


GET = avatar_route()
POST = {"/api/soak/start": start, "/api/soak/continue": resume}
