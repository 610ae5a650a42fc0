"""The conversation's pictures and video for the viewer (Ondrel.exe/Pictra.dll).

/viewer/photo-1.jpg … photo-3.jpg   photos (test patterns; the last one 6000x4000)
/viewer/picture?id=7                a picture whose address names no file type
/viewer/clip.mp4                    8 s of H.264/AAC made with ffmpeg, served with
                                    byte ranges as a web server does
Everything is made once with Debian's ffmpeg, on first use, into a temporary
folder; without ffmpeg these addresses answer 404.
"""
import os
import re
import shutil
import subprocess
import tempfile
import threading

_lock = threading.Lock()
_folder = None

# name: (lavfi picture source, width, height)
PHOTOS = {"photo-1.jpg": ("testsrc2", 1600, 1200), "photo-2.jpg": ("smptehdbars", 1200, 1600),
          "photo-3.jpg": ("testsrc2", 6000, 4000)}


def _folder_path():
    global _folder
    if _folder is None:
        _folder = tempfile.mkdtemp(prefix="talvo-demo-viewer-")
    return _folder


def _ffmpeg(*args):
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        return False
    subprocess.run([ffmpeg, "-hide_banner", "-loglevel", "error", "-y"] + list(args), check=False, timeout=120)
    return True


def _make_picture(path, source, width, height):
    _ffmpeg("-f", "lavfi", "-i", "%s=s=%dx%d" % (source, width, height), "-frames:v", "1",
            "-pix_fmt", "yuvj420p" if path.endswith(".jpg") else "rgb24", "-q:v", "3", path)


def _make_clip(path):
    _ffmpeg("-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=8",
            "-f", "lavfi", "-i", "sine=frequency=523:sample_rate=48000:duration=8",
            "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", path)


def _file(name):
    """The path of a made file, making it on first use; None when it cannot be made."""
    with _lock:
        path = os.path.join(_folder_path(), name)
        if os.path.exists(path):
            return path
        if name in PHOTOS:
            _make_picture(path, *PHOTOS[name])
        elif name == "picture.png":
            _make_picture(path, "smptebars", 800, 600)
        elif name == "clip.mp4":
            _make_clip(path)
        return path if os.path.exists(path) else None


def _send(handler, path, content_type):
    """The file, or the byte range the client asks for (206), as web servers do."""
    size = os.path.getsize(path)
    start, end = 0, size - 1
    status = 200
    match = re.match(r"bytes=(\d*)-(\d*)$", handler.headers.get("Range", ""))
    if match and (match.group(1) or match.group(2)):
        if match.group(1):
            start = int(match.group(1))
            end = min(int(match.group(2)), size - 1) if match.group(2) else size - 1
        else:
            start = max(0, size - int(match.group(2)))
        if start >= size or start > end:
            handler.send_body(416, "", "text/plain", [("Content-Range", "bytes */%d" % size)])
            return
        status = 206
    with open(path, "rb") as f:
        f.seek(start)
        data = f.read(end - start + 1)
    headers = [("Accept-Ranges", "bytes")]
    if status == 206:
        headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, size)))
    handler.send_body(status, data, content_type, headers)


def _route(name, content_type):
    def serve(handler, url):
        path = _file(name)
        if not path:
            handler.send_body(404, "not available on this machine", "text/plain; charset=utf-8")
            return
        _send(handler, path, content_type)
    return serve


GET = {"/viewer/" + name: _route(name, "image/jpeg") for name in PHOTOS}
GET["/viewer/picture"] = _route("picture.png", "image/png")
GET["/viewer/clip.mp4"] = _route("clip.mp4", "video/mp4")


def configure(args):
    # The clip takes a few seconds to make: start at once, in the background.
    threading.Thread(target=_file, args=("clip.mp4",), daemon=True).start()
