#!/usr/bin/env python3
"""Runs the log-upload test program under Wine against a loopback upload
service started here, which takes the uploads apart with Python's own
parsers: the multipart body with the email package, the archive with
zipfile. The program reads what the service saw from /uploads.

  log_upload_test.py --wine-run <cmake/wine-run> --exe <services_log_upload_tests.exe> [gtest args]
"""
import argparse
import email.parser
import email.policy
import http.server
import io
import json
import os
import subprocess
import sys
import threading
import urllib.parse
import zipfile

UPLOADS = []
LOCK = threading.Lock()


def take_apart(content_type, body):
    """The parts of a multipart body, each with its archive's entries."""
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    parts = []
    if not message.is_multipart():
        return parts
    for part in message.iter_parts():
        data = part.get_payload(decode=True) or b""
        entry = {"name": part.get_param("name", header="content-disposition"),
                 "filename": part.get_filename(), "size": len(data), "zip": False, "entries": []}
        try:
            with zipfile.ZipFile(io.BytesIO(data)) as archive:
                entry["zip"] = archive.testzip() is None  # every entry's CRC holds
                entry["entries"] = [[i.filename, i.file_size] for i in archive.infolist()]
        except zipfile.BadZipFile:
            pass
        parts.append(entry)
    return parts


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, value):
        data = json.dumps(value).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/uploads":
            with LOCK:
                self.answer(200, UPLOADS)
        else:
            self.answer(404, {})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        upload = {"path": url.path, "query": url.query, "values": urllib.parse.parse_qsl(url.query),
                  "parts": take_apart(self.headers.get("Content-Type", ""), body)}
        with LOCK:
            UPLOADS.append(upload)
        self.answer(200, {"ok": True})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--exe", required=True)
    args, rest = parser.parse_known_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        env = dict(os.environ, TALVO_UPLOAD_SERVER="127.0.0.1:%d" % server.server_address[1])
        result = subprocess.run([args.wine_run, args.exe] + rest, cwd=os.path.dirname(args.exe), env=env,
                                timeout=600)
        return result.returncode
    finally:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
