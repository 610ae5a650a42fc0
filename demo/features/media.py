"""Media and file services of the console: a voice message (an AMR file the
service serves), a video to cache (served slowly enough to stop it), a
picture to copy, and the receiving end of the client's log upload, which
takes each upload apart (multipart, then ZIP) and lists what it held.

Routes: GET /media/voice.amr, /media/video.mp4, /media/picture.png,
/media/log-request (a one-time upload token), /media/uploads (what arrived);
POST /chatapi/callback/upload.
"""
import email.parser
import email.policy
import io
import os
import secrets
import struct
import threading
import time
import urllib.parse
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(os.path.dirname(HERE), "pages")
MAX_UPLOAD = 64 * 1024 * 1024

LOCK = threading.Lock()
TOKENS = set()   # upload tokens handed to the console, each good for one upload
UPLOADS = []     # what arrived, newest last


def _serve_file(handler, name, content_type, bytes_per_second=0):
    with open(os.path.join(PAGES, name), "rb") as f:
        data = f.read()
    if not bytes_per_second:
        handler.send_body(200, data, content_type)
        return
    handler.send_response(200)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Content-Length", str(len(data)))
    handler.send_header("Cache-Control", "no-store")
    handler.end_headers()
    if handler.command == "HEAD":
        return
    step = max(1, bytes_per_second // 10)
    for start in range(0, len(data), step):
        handler.wfile.write(data[start:start + step])
        handler.wfile.flush()
        time.sleep(0.1)


def voice(handler, url):
    _serve_file(handler, "media-voice.amr", "audio/amr")


def video(handler, url):
    # About three seconds for the whole file: long enough to stop it.
    _serve_file(handler, "media-video.mp4", "video/mp4", 16 * 1024)


def _png(width, height, pixel):
    """An RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def _picture_pixel(x, y):
    # A blue disc with a transparent outside: pasted, the outside is white.
    dx, dy = x - 47.5, y - 47.5
    inside = dx * dx + dy * dy <= 44 * 44
    return (31, 111, 214, 255) if inside else (0, 0, 0, 0)


PICTURE = _png(96, 96, _picture_pixel)


def picture(handler, url):
    handler.send_body(200, PICTURE, "image/png")


def log_request(handler, url):
    token = secrets.token_hex(12)
    with LOCK:
        TOKENS.add(token)
    handler.send_json(200, {"token": token, "companyId": "1001", "staffId": "agent"})


def uploads(handler, url):
    with LOCK:
        handler.send_json(200, list(UPLOADS))


def receive_upload(handler, url):
    query = dict(urllib.parse.parse_qsl(url.query))
    length = int(handler.headers.get("Content-Length") or 0)
    if length > MAX_UPLOAD:
        handler.send_json(413, {"ok": False, "error": "too large"})
        return
    body = handler.rfile.read(length)
    with LOCK:
        known = query.get("token") in TOKENS
        TOKENS.discard(query.get("token"))
    if not known:
        handler.send_json(403, {"ok": False, "error": "unknown token"})
        return
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + handler.headers.get("Content-Type", "").encode("latin-1") + b"\r\n\r\n" + body)
    record = {"companyId": query.get("companyId"), "staffId": query.get("staffId"), "nl": query.get("nl"),
              "fname": query.get("fname"), "parts": [], "entries": [], "valid": False}
    for part in (message.iter_parts() if message.is_multipart() else []):
        data = part.get_payload(decode=True) or b""
        record["parts"].append(part.get_param("name", header="content-disposition"))
        if part.get_param("name", header="content-disposition") == "file":
            record["archive"] = part.get_filename()
            try:
                with zipfile.ZipFile(io.BytesIO(data)) as archive:
                    record["valid"] = archive.testzip() is None
                    record["entries"] = [[i.filename, i.file_size] for i in archive.infolist()]
            except zipfile.BadZipFile:
                pass
    with LOCK:
        UPLOADS.append(record)
        del UPLOADS[:-20]
    handler.send_json(200, {"ok": True})


GET = {"/media/voice.amr": voice, "/media/video.mp4": video, "/media/picture.png": picture,
       "/media/log-request": log_request, "/media/uploads": uploads}
POST = {"/chatapi/callback/upload": receive_upload}
