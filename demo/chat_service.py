#!/usr/bin/env python3
"""A small local stand-in for the chat service that talvo.exe hosts.

Serves a log-in page ("/login"), the agents' console ("/main.html") and a
page for web page windows ("/child.html"), all built to exercise the
client's script API, plus a few JSON endpoints the pages and the end-to-end
tests use. Python standard library only; loopback only.

  python3 chat_service.py [--port N] [--port-file FILE]

The port actually used is printed on the first line of standard output
(and written to --port-file) so that a caller can ask for port 0.

Each module in features/ may add routes and options: GET and POST (dicts of
path -> function(handler, url); a POST function reads its own body),
add_arguments(parser) and configure(args).
"""
import argparse
import collections
import glob
import http.server
import importlib.util
import json
import os
import secrets
import sys
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".css": "text/css; charset=utf-8", ".svg": "image/svg+xml", ".png": "image/png"}

# Demo accounts: the password is checked here, never stored by the pages.
ACCOUNTS = {"agent": "talvo123", "admin": "admin123", "客服小王": "talvo123"}


class State:
    """What the service saw; read by the end-to-end tests through /api/seen."""

    def __init__(self):
        self.lock = threading.Lock()
        self.talvomac = []        # values of the header, in arrival order
        self.requests = 0
        self.paths = collections.deque(maxlen=500)  # "METHOD /path" of the latest page requests
        self.sessions = {}        # token -> account
        self.events = []          # what pages reported (/api/event)
        self.layouts = {}         # page path -> {element id: [x, y, width, height]} (/api/layout)

    def snapshot(self):
        with self.lock:
            return {"talvomac": list(self.talvomac), "requests": self.requests, "paths": list(self.paths),
                    "events": list(self.events), "layouts": dict(self.layouts),
                    "accounts": sorted(set(self.sessions.values()))}


STATE = State()


def load_features():
    features = []
    for path in sorted(glob.glob(os.path.join(HERE, "features", "*.py"))):
        spec = importlib.util.spec_from_file_location("demo_feature_" + os.path.basename(path)[:-3], path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        features.append(module)
    return features


FEATURES = load_features()


def feature_route(method, path):
    for feature in FEATURES:
        handler = getattr(feature, method, {}).get(path)
        if handler:
            return handler
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "TalvoDemo/1.0"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        if os.environ.get("TALVO_DEMO_QUIET") != "1":
            sys.stderr.write("demo: " + (fmt % args) + "\n")

    def note_request(self):
        with STATE.lock:
            STATE.requests += 1
            if not self.path.startswith("/api/seen"):  # the tests' own polling
                STATE.paths.append(self.command + " " + self.path)
            mac = self.headers.get("talvomac")
            if mac is not None:
                STATE.talvomac.append(mac)

    def send_body(self, status, body, content_type, headers=()):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def send_json(self, status, value):
        self.send_body(status, json.dumps(value, ensure_ascii=False), "application/json; charset=utf-8")

    def send_file(self, name):
        path = os.path.realpath(os.path.join(PAGES, name))
        if not path.startswith(os.path.realpath(PAGES) + os.sep) or not os.path.isfile(path):
            self.send_body(404, "not found", "text/plain; charset=utf-8")
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_body(200, data, TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self.note_request()
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        feature = feature_route("GET", path)
        if feature:
            feature(self, url)
        elif path in ("/", "/login") or path.startswith("/login"):
            # The client appends its language tag to the log-in address.
            self.send_file("login.html")
        elif path == "/main.html":
            self.send_file("main.html")
        elif path == "/child.html":
            self.send_file("child.html")
        elif path.startswith("/static/"):
            self.send_file(path[len("/static/"):])
        elif path == "/api/seen":
            self.send_json(200, STATE.snapshot())
        elif path == "/api/ping":
            self.send_json(200, {"ok": True})
        else:
            self.send_body(404, "not found", "text/plain; charset=utf-8")

    def do_POST(self):
        self.note_request()
        url = urllib.parse.urlsplit(self.path)
        feature = feature_route("POST", url.path)
        if feature:
            feature(self, url)
            return
        length = int(self.headers.get("Content-Length") or 0)
        if length > 65536:
            self.send_json(413, {"ok": False, "error": "too large"})
            return
        raw = self.rfile.read(length)
        try:
            data = json.loads(raw.decode("utf-8") or "{}")
            if not isinstance(data, dict):
                raise ValueError("not an object")
        except (ValueError, UnicodeDecodeError):
            self.send_json(400, {"ok": False, "error": "bad request"})
            return
        path = url.path
        if path == "/api/login":
            account = str(data.get("account", ""))
            password = str(data.get("password", ""))
            if ACCOUNTS.get(account) is not None and secrets.compare_digest(ACCOUNTS[account], password):
                token = secrets.token_hex(16)
                with STATE.lock:
                    STATE.sessions[token] = account
                self.send_json(200, {"ok": True, "token": token, "account": account})
            else:
                self.send_json(403, {"ok": False, "error": "wrong account or password"})
        elif path == "/api/event":
            with STATE.lock:
                STATE.events.append(str(data.get("text", ""))[:500])
                del STATE.events[:-200]
            self.send_json(200, {"ok": True})
        elif path == "/api/layout":
            elements = data.get("elements")
            if isinstance(elements, dict):
                with STATE.lock:
                    STATE.layouts[str(data.get("page", ""))[:200]] = {
                        str(k)[:100]: [int(n) for n in v[:4]] for k, v in list(elements.items())[:500]
                        if isinstance(v, list) and len(v) >= 4 and all(isinstance(n, (int, float)) for n in v[:4])}
            self.send_json(200, {"ok": True})
        else:
            self.send_json(404, {"ok": False, "error": "not found"})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8765)
    parser.add_argument("--port-file")
    for feature in FEATURES:
        if hasattr(feature, "add_arguments"):
            feature.add_arguments(parser)
    args = parser.parse_args()
    for feature in FEATURES:
        if hasattr(feature, "configure"):
            feature.configure(args)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    print(port, flush=True)
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % port)
        os.replace(args.port_file + ".tmp", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
