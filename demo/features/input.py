"""Keyboard and mouse: what the key-echo fields recorded, by source
("client" in the console, "chromium" in Chromium's own window), for the
end-to-end test to compare.

  POST /api/keys  {source, entries: [text...]}   appends to the source's record
  GET  /api/keys?source=NAME                      the record, then forgets it
"""
import json
import threading
import urllib.parse

LOCK = threading.Lock()
KEYS = {}  # source -> [entry text]


def post_keys(handler, url):
    length = int(handler.headers.get("Content-Length") or 0)
    if length > 262144:
        handler.send_json(413, {"ok": False, "error": "too large"})
        return
    try:
        data = json.loads(handler.rfile.read(length).decode("utf-8") or "{}")
        source = str(data["source"])[:40]
        entries = [str(e)[:200] for e in data["entries"]][:1000]
    except (ValueError, KeyError, TypeError, UnicodeDecodeError):
        handler.send_json(400, {"ok": False, "error": "bad request"})
        return
    with LOCK:
        record = KEYS.setdefault(source, [])
        record.extend(entries)
        del record[:-5000]
    handler.send_json(200, {"ok": True})


def get_keys(handler, url):
    source = urllib.parse.parse_qs(url.query).get("source", [""])[0]
    with LOCK:
        entries = KEYS.pop(source, [])
    handler.send_json(200, {"entries": entries})


GET = {"/api/keys": get_keys}
POST = {"/api/keys": post_keys}
