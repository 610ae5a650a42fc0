#!/usr/bin/python3
"""Draws every image of the product's skins from code: icons, buttons,
backgrounds, loading animations, program and tray icons, the viewer's tool
bar and its cursor.

    tools/art/make_art.py           writes the images into client/skin and viewer/skin
    tools/art/make_art.py --check   fails when a committed image differs from what
                                    this script draws (run after editing it)

The images are committed; the build only packs them. Needs python3-pil and
fonts-wqy-microhei (both installed by scripts/setup). Everything is drawn
at 8x and scaled down, so edges are smooth and straight strokes stay crisp.
"""

import argparse
import io
import math
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CLIENT = os.path.join(ROOT, "client", "skin")
VIEWER = os.path.join(ROOT, "viewer", "skin")
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
SS = 8  # supersampling factor

# Palette: one brand blue, neutral greys, status colours.
BRAND = (13, 167, 219)
BRAND_LIGHT = (43, 192, 240)
BRAND_DARK = (8, 132, 182)
WHITE = (255, 255, 255)
GLYPH = (110, 110, 110)
GLYPH_HOT = (40, 40, 40)
HOVER_BG = (232, 232, 232)
CLOSE_BG = (232, 17, 35)
GREEN = (46, 190, 96)
RED = (240, 75, 75)
AMBER = (246, 178, 0)
ORANGE = (255, 125, 31)
GREY = (150, 156, 162)
VIEW_GLYPH = (85, 85, 85)
VIEW_DISABLED = (190, 190, 190)


def rgba(c, a=255):
    return (c[0], c[1], c[2], a)


class Canvas:
    """A w x h picture drawn at SS times the size, in output-pixel units."""

    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), bg)
        self.d = ImageDraw.Draw(self.img)

    @staticmethod
    def _p(v):
        return int(round(v * SS))

    def rect(self, x0, y0, x1, y1, fill):
        self.d.rectangle([self._p(x0), self._p(y0), self._p(x1) - 1, self._p(y1) - 1], fill=rgba(fill) if len(fill) == 3 else fill)

    def rrect(self, x0, y0, x1, y1, r, fill=None, outline=None, width=1.0):
        box = [self._p(x0), self._p(y0), self._p(x1) - 1, self._p(y1) - 1]
        self.d.rounded_rectangle(box, radius=self._p(r), fill=_c(fill), outline=_c(outline),
                                 width=self._p(width) if outline else 0)

    def circle(self, cx, cy, r, fill=None, outline=None, width=1.0):
        box = [self._p(cx - r), self._p(cy - r), self._p(cx + r) - 1, self._p(cy + r) - 1]
        self.d.ellipse(box, fill=_c(fill), outline=_c(outline), width=self._p(width) if outline else 0)

    def line(self, pts, width, fill, caps=True):
        fill = _c(fill)
        scaled = [(x * SS, y * SS) for x, y in pts]
        self.d.line(scaled, fill=fill, width=max(1, self._p(width)), joint="curve")
        if caps:
            r = width * SS / 2.0
            for x, y in (scaled[0], scaled[-1]):
                self.d.ellipse([x - r, y - r, x + r - 1, y + r - 1], fill=fill)

    def poly(self, pts, fill):
        self.d.polygon([(x * SS, y * SS) for x, y in pts], fill=_c(fill))

    def arc(self, cx, cy, r, start, end, width, fill):
        box = [self._p(cx - r), self._p(cy - r), self._p(cx + r) - 1, self._p(cy + r) - 1]
        self.d.arc(box, start, end, fill=_c(fill), width=self._p(width))

    def pie(self, cx, cy, r, start, end, fill):
        box = [self._p(cx - r), self._p(cy - r), self._p(cx + r) - 1, self._p(cy + r) - 1]
        self.d.pieslice(box, start, end, fill=_c(fill))

    def text(self, x, y, s, size, fill, anchor="mm"):
        font = ImageFont.truetype(FONT, self._p(size))
        self.d.text((x * SS, y * SS), s, font=font, fill=_c(fill), anchor=anchor)

    def gradient_v(self, x0, y0, x1, y1, top, bottom, mask_radius=0):
        """Vertical gradient clipped to a rounded rectangle."""
        w, h = self._p(x1) - self._p(x0), self._p(y1) - self._p(y0)
        grad = Image.new("RGBA", (w, h))
        gd = ImageDraw.Draw(grad)
        for yy in range(h):
            t = yy / max(1, h - 1)
            c = tuple(int(round(top[i] + (bottom[i] - top[i]) * t)) for i in range(3)) + (255,)
            gd.line([(0, yy), (w, yy)], fill=c)
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).rounded_rectangle([0, 0, w - 1, h - 1], radius=self._p(mask_radius), fill=255)
        self.img.paste(grad, (self._p(x0), self._p(y0)), mask)

    def paste(self, other, x, y):
        """Composites another canvas (same supersampling) at x, y."""
        self.img.alpha_composite(other.img, (self._p(x), self._p(y)))

    def result(self):
        small = self.img.convert("RGBa").resize((self.w, self.h), Image.LANCZOS)
        return small.convert("RGBA")


def _c(c):
    if c is None:
        return None
    return rgba(c) if len(c) == 3 else c


# ---------------------------------------------------------------------------
# The product logo: a blue rounded square holding a white speech bubble.

def logo(size, top=BRAND_LIGHT, bottom=BRAND_DARK, dots=True):
    c = Canvas(size, size)
    k = size / 16.0
    radius = 3.6 * k if size > 16 else 3.2
    c.gradient_v(0, 0, size, size, top, bottom, mask_radius=radius)
    # Bubble: a rounded rectangle with a tail at the lower left.
    bx0, by0, bx1, by1 = 3.0 * k, 3.4 * k, 13.0 * k, 10.8 * k
    c.rrect(bx0, by0, bx1, by1, 3.2 * k, fill=WHITE)
    c.poly([(4.6 * k, 9.6 * k), (4.3 * k, 13.2 * k), (7.6 * k, 10.4 * k)], fill=WHITE)
    if dots and size >= 20:
        for i in range(3):
            c.circle((5.6 + 2.4 * i) * k, 7.1 * k, 0.85 * k, fill=bottom)
    elif dots:
        for i in range(3):
            c.rect(5 + 2 * i, 6.6, 6 + 2 * i, 7.8, rgba(bottom))
    return c


def badge(c, size, kind):
    """Status badge in the lower right corner of a tray picture."""
    k = size / 16.0
    cx, cy, r = 12.0 * k, 12.0 * k, 4.0 * k
    c.circle(cx, cy, r + 0.9 * k, fill=WHITE)
    if kind == "bar":
        c.circle(cx, cy, r, fill=RED)
        c.rect(cx - 2.4 * k, cy - 0.7 * k, cx + 2.4 * k, cy + 0.7 * k, WHITE)
    elif kind == "clock":
        c.circle(cx, cy, r, fill=AMBER)
        c.line([(cx, cy - 2.3 * k), (cx, cy), (cx + 1.8 * k, cy + 1.0 * k)], 0.9 * k, WHITE)
    elif kind == "lines":
        c.circle(cx, cy, r, fill=ORANGE)
        for dy in (-1.6, 0, 1.6):
            c.rect(cx - 2.2 * k, cy + (dy - 0.45) * k, cx + 2.2 * k, cy + (dy + 0.45) * k, WHITE)
    elif kind == "cross":
        c.circle(cx, cy, r, fill=GREY)
        d = 1.7 * k
        c.line([(cx - d, cy - d), (cx + d, cy + d)], 0.95 * k, WHITE)
        c.line([(cx - d, cy + d), (cx + d, cy - d)], 0.95 * k, WHITE)


def tray_picture(size, kind):
    c = logo(size)
    if kind:
        badge(c, size, kind)
    return c.result()


def service_picture(size):
    # The service chat: the same mark in green, with a question in the bubble.
    c = Canvas(size, size)
    k = size / 16.0
    c.gradient_v(0, 0, size, size, (52, 204, 140), (20, 160, 104), mask_radius=3.6 * k if size > 16 else 3.2)
    c.rrect(3.0 * k, 3.4 * k, 13.0 * k, 10.8 * k, 3.2 * k, fill=WHITE)
    c.poly([(4.6 * k, 9.6 * k), (4.3 * k, 13.2 * k), (7.6 * k, 10.4 * k)], fill=WHITE)
    c.text(8.0 * k, 7.0 * k, "?", 7.4 * k, (20, 160, 104))
    return c.result()


def viewer_picture(size):
    c = Canvas(size, size)
    k = size / 16.0
    c.gradient_v(0, 0, size, size, BRAND_LIGHT, BRAND_DARK, mask_radius=3.6 * k if size > 16 else 3.2)
    c.rrect(2.6 * k, 3.6 * k, 13.4 * k, 12.4 * k, 1.6 * k, fill=WHITE)
    c.poly([(3.8 * k, 11.2 * k), (7.0 * k, 7.2 * k), (9.2 * k, 9.8 * k), (10.6 * k, 8.4 * k), (12.2 * k, 11.2 * k)], fill=BRAND)
    c.circle(10.4 * k, 6.0 * k, 1.1 * k, fill=AMBER)
    return c.result()


# ---------------------------------------------------------------------------
# Caption buttons (40 x 24, and 50 x 30 for 125 %).

def caption_button(kind, hot, k=1.0):
    w, h = int(round(40 * k)), int(round(24 * k))
    c = Canvas(w, h)
    if hot:
        c.rect(0, 0, w, h, CLOSE_BG if kind == "close" else HOVER_BG)
    g = WHITE if (hot and kind == "close") else (GLYPH_HOT if hot else GLYPH)
    cx, cy = w / 2.0, h / 2.0
    s = 5.0 * k  # half the glyph size
    t = 1.0  # stroke: one whole pixel stays crisp at every scale
    if kind == "min":
        c.rect(round(cx - s), round(cy), round(cx + s), round(cy) + t, g)
    elif kind == "max":
        x0, y0 = round(cx - s), round(cy - s)
        x1, y1 = x0 + round(2 * s), y0 + round(2 * s)
        c.rect(x0, y0, x1, y0 + t, g)
        c.rect(x0, y1 - t, x1, y1, g)
        c.rect(x0, y0, x0 + t, y1, g)
        c.rect(x1 - t, y0, x1, y1, g)
    elif kind == "restore":
        o = round(2 * k)
        x0, y0 = round(cx - s), round(cy - s) + o
        x1, y1 = x0 + round(2 * s) - o, y0 + round(2 * s) - o
        c.rect(x0, y0, x1, y0 + t, g)
        c.rect(x0, y1 - t, x1, y1, g)
        c.rect(x0, y0, x0 + t, y1, g)
        c.rect(x1 - t, y0, x1, y1, g)
        # the window behind
        c.rect(x0 + o, y0 - o, x1 + o, y0 - o + t, g)
        c.rect(x1 + o - t, y0 - o, x1 + o, y1 - o, g)
        c.rect(x0 + o, y0 - o, x0 + o + t, y0, g)
        c.rect(x1, y1 - o - t, x1 + o, y1 - o, g)
    elif kind == "close":
        d = s - 0.2 * k
        c.line([(cx - d, cy - d), (cx + d, cy + d)], 1.15 * k, g, caps=False)
        c.line([(cx - d, cy + d), (cx + d, cy - d)], 1.15 * k, g, caps=False)
    elif kind in ("top", "untop"):
        pin(c, cx, cy, k, BRAND if kind == "top" else g, filled=(kind == "top"))
    return c.result()


def pin(c, cx, cy, k, color, filled):
    """A push pin leaning right; filled when pinned."""
    ang = math.radians(45)

    def rot(x, y):
        return (cx + x * math.cos(ang) - y * math.sin(ang), cy + x * math.sin(ang) + y * math.cos(ang))

    head = [rot(-3.0 * k, -5.6 * k), rot(3.0 * k, -5.6 * k), rot(2.2 * k, -4.6 * k), rot(2.2 * k, -1.2 * k),
            rot(3.6 * k, 0.6 * k), rot(-3.6 * k, 0.6 * k), rot(-2.2 * k, -1.2 * k), rot(-2.2 * k, -4.6 * k)]
    if filled:
        c.poly(head, color)
    else:
        c.line(head + [head[0]], 1.0 * k, color, caps=False)
    c.line([rot(0, 0.6 * k), rot(0, 5.4 * k)], 1.1 * k, color)


# ---------------------------------------------------------------------------
# Small icons (16 x 16) for menus and the about window.

def menu_icon(kind):
    c = Canvas(16, 16)
    if kind == "online":
        c.circle(8, 8, 6, fill=GREEN)
        c.line([(5.2, 8.2), (7.2, 10.2), (10.9, 6.2)], 1.4, WHITE)
    elif kind == "busy":
        c.circle(8, 8, 6, fill=RED)
        c.rect(4.6, 7.2, 11.4, 8.8, WHITE)
    elif kind == "offline":
        c.circle(8, 8, 6, fill=AMBER)
        c.line([(8, 4.8), (8, 8.2), (10.4, 9.6)], 1.3, WHITE)
    elif kind == "hide":
        c.circle(8, 8, 6, fill=ORANGE)
        for dy in (-2.2, 0, 2.2):
            c.rect(5.0, 8 + dy - 0.6, 11.0, 8 + dy + 0.6, WHITE)
    elif kind == "option":
        gear(c, 8, 8, 6.2, GLYPH)
    elif kind == "lock":
        pin(c, 8, 8.4, 1.0, GLYPH, filled=False)
    elif kind == "about":
        c.circle(8, 8, 6.3, outline=GLYPH, width=1.2)
        c.circle(8, 5.2, 0.9, fill=GLYPH)
        c.rect(7.35, 7.0, 8.65, 11.4, GLYPH)
    elif kind == "exit":
        c.arc(8, 8.6, 5.4, -50, 230, 1.3, GLYPH)
        c.line([(8, 2.4), (8, 8)], 1.3, GLYPH)
    return c.result()


def gear(c, cx, cy, r, color, teeth=8):
    pts = []
    for i in range(teeth * 4):
        a = math.pi * 2 * i / (teeth * 4)
        rr = r if (i % 4) in (0, 1) else r * 0.74
        pts.append((cx + rr * math.cos(a + math.pi / (teeth * 4)), cy + rr * math.sin(a + math.pi / (teeth * 4))))
    c.poly(pts, color)
    c.circle(cx, cy, r * 0.36, fill=(255, 255, 255, 255))


def close_circle(hot=False):
    c = Canvas(16, 16)
    c.circle(8, 8, 7.5, fill=(232, 72, 72) if hot else (196, 196, 196))
    c.line([(5.4, 5.4), (10.6, 10.6)], 1.4, WHITE, caps=False)
    c.line([(5.4, 10.6), (10.6, 5.4)], 1.4, WHITE, caps=False)
    return c.result()


# ---------------------------------------------------------------------------
# Shadows: a soft fall-off around a window (nine-grid, hollow middle).

def shadow(size, corner, darkness, radius):
    n = corner * 2 + 4
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    px = img.load()
    inner0, inner1 = size, n - 1 - size
    for y in range(n):
        for x in range(n):
            dx = max(inner0 - x, x - inner1, 0)
            dy = max(inner0 - y, y - inner1, 0)
            # rounded inner corner
            if dx > 0 and dy > 0:
                d = math.hypot(dx, dy)
            else:
                d = max(dx, dy)
            d += radius * 0.0
            if d <= 0:
                continue
            t = max(0.0, 1.0 - d / (size + 0.5))
            a = int(round(darkness * t * t))
            px[x, y] = (0, 0, 0, a)
    return img


# ---------------------------------------------------------------------------
# Buttons with text drawn by the kit: backgrounds only.

def pill(w, h, fill, border=None, radius=None):
    c = Canvas(w, h)
    r = radius if radius is not None else h / 2.0
    c.rrect(0, 0, w, h, r, fill=fill, outline=border, width=1.0)
    return c.result()


def circle_badge():
    c = Canvas(20, 20)
    c.circle(10, 10, 9.5, fill=(245, 74, 69))
    return c.result()


def bar(w, h, color):
    img = Image.new("RGBA", (w, h), rgba(color))
    return img


# ---------------------------------------------------------------------------
# Page-window tool bar (57 x 40).

def toolbar_button(kind, state):
    c = Canvas(57, 40)
    if state == "hover":
        c.rrect(8.5, 4, 48.5, 36, 4, fill=(236, 236, 236))
    color = {"normal": GLYPH, "hover": BRAND, "disable": (200, 200, 200)}[state]
    cx, cy = 28.5, 20
    if kind == "back":
        c.line([(cx + 2.5, cy - 6), (cx - 3.5, cy), (cx + 2.5, cy + 6)], 1.6, color)
    elif kind == "browseropen":
        c.circle(cx, cy, 7.2, outline=color, width=1.4)
        c.arc(cx, cy, 3.4, 0, 360, 1.2, color) if False else None
        c.line([(cx - 7, cy), (cx + 7, cy)], 1.2, color, caps=False)
        c.d.ellipse([Canvas._p(cx - 3.4), Canvas._p(cy - 7.2), Canvas._p(cx + 3.4), Canvas._p(cy + 7.2)],
                    outline=_c(color), width=Canvas._p(1.2))
    elif kind == "refresh":
        # A circular arrow: an open ring with its head at the top right.
        c.arc(cx, cy, 6.4, -40, 250, 1.6, color)
        a = math.radians(-40)
        hx, hy = cx + 6.4 * math.cos(a), cy + 6.4 * math.sin(a)
        c.poly([(hx + 2.6, hy - 3.6), (hx + 2.9, hy + 2.0), (hx - 2.6, hy + 0.3)], color)
    elif kind == "copy":
        # Two chain links: the page's address.
        for sx in (-1, 1):
            ox, oy = cx + sx * 3.0, cy - sx * 3.0
            pts = []
            for i in range(0, 361, 10):
                t = math.radians(i)
                x, y = 5.6 * math.cos(t), 2.8 * math.sin(t)
                pts.append((ox + (x + y) * 0.7071, oy + (y - x) * 0.7071))
            c.line(pts, 1.5, color, caps=False)
    return c.result()


# ---------------------------------------------------------------------------
# Loading animations (80 x 469, white, for the main window's first page).

def loading_frames(kind, n):
    frames = []
    w, h = 80, 469
    for i in range(n):
        c = Canvas(w, h, bg=(255, 255, 255, 255))
        cy = h / 2.0 - 28
        if kind == "first":
            mark = logo(48)
            c.paste(mark, (w - 48) / 2.0, cy - 36)
            c.text(w / 2.0, cy + 26, "Talvo", 15, (60, 72, 84))
            for j in range(3):
                phase = (i - j * 2) % n
                t = 0.5 + 0.5 * math.cos(2 * math.pi * phase / n)
                col = tuple(int(round(210 + (BRAND[q] - 210) * t)) for q in range(3))
                c.circle(w / 2.0 - 12 + 12 * j, cy + 52, 2.6 + 0.7 * t, fill=col)
        else:
            c.circle(w / 2.0, cy, 16, outline=(230, 236, 240), width=3.4)
            start = 360.0 * i / n
            c.arc(w / 2.0, cy, 16, start - 90, start + 20, 3.4, BRAND)
        frames.append(c.result().convert("RGB"))
    return frames


def save_gif(path, frames, delay_ms):
    # One palette for all frames, from a strip of them all; the background
    # colour (top-left pixel) is kept exact so the animation blends in.
    strip = Image.new("RGB", (frames[0].width, frames[0].height * len(frames)))
    for i, f in enumerate(frames):
        strip.paste(f, (0, i * f.height))
    pal = strip.quantize(colors=64, method=Image.MEDIANCUT)
    bg = frames[0].getpixel((0, 0))
    out = [f.quantize(palette=pal, dither=Image.Dither.NONE) for f in frames]
    index = out[0].getpixel((0, 0))
    palette = pal.getpalette()
    palette[index * 3:index * 3 + 3] = list(bg)
    for o in out:
        o.putpalette(palette)
    buf = io.BytesIO()
    out[0].save(buf, format="GIF", save_all=True, append_images=out[1:], duration=delay_ms, loop=0,
                disposal=1, optimize=False)
    return buf.getvalue()


# ---------------------------------------------------------------------------
# Balloon avatars (40 x 40) that ship beside the program ("images\\").

def avatar(kind):
    c = Canvas(40, 40)
    bg = {"pc": BRAND, "wechat": (7, 193, 96), "system": (98, 112, 255), "warning": (255, 152, 0),
          "mobile": (0, 184, 169)}[kind]
    c.circle(20, 20, 20, fill=bg)
    if kind == "pc":
        c.rrect(10, 11, 30, 25, 2, fill=WHITE)
        c.rect(12, 13, 28, 23, rgba(bg))
        c.rect(18, 25, 22, 28, WHITE)
        c.rrect(14, 28, 26, 30, 1, fill=WHITE)
    elif kind == "wechat":
        # A messaging app's visitor: one bubble with three dots.
        c.rrect(9, 10.5, 31, 26.5, 8, fill=WHITE)
        c.poly([(13, 24), (11.5, 30.5), (19, 26)], WHITE)
        for i in range(3):
            c.circle(14.5 + 5.5 * i, 18.5, 1.6, fill=bg)
    elif kind == "system":
        c.arc(20, 19, 7.5, 180, 360, 2.2, WHITE)
        c.poly([(12.5, 19), (27.5, 19), (29.5, 26), (10.5, 26)], WHITE)
        c.rect(12.5, 18.5, 27.5, 22, WHITE)
        c.circle(20, 28.5, 2.2, fill=WHITE)
        c.circle(20, 11.3, 1.4, fill=WHITE)
    elif kind == "warning":
        c.poly([(20, 9.5), (31.5, 29.5), (8.5, 29.5)], WHITE)
        c.rect(18.8, 15.5, 21.2, 24, rgba(bg))
        c.circle(20, 26.6, 1.4, fill=bg)
    elif kind == "mobile":
        c.rrect(14, 9, 26, 31, 2.5, fill=WHITE)
        c.rect(15.6, 12, 24.4, 26.5, rgba(bg))
        c.circle(20, 28.8, 1.1, fill=bg)
    return c.result()


# ---------------------------------------------------------------------------
# Main-window caption tag ("re1" / "re2"): the brand name on a blue tab.

def title_tag():
    c = Canvas(60, 24)
    c.rect(0, 0, 60, 24, BRAND)
    mark = Canvas(14, 14)
    mark.rrect(0.5, 1.6, 13.5, 10.8, 3.2, fill=WHITE)
    mark.poly([(2.4, 9.6), (2.0, 13.4), (6.0, 10.4)], WHITE)
    for i in range(3):
        mark.circle(4.2 + 2.8 * i, 6.2, 0.95, fill=BRAND)
    c.paste(mark, 5, 5)
    c.text(22, 11.8, "Talvo", 12.5, WHITE, anchor="lm")
    return c.result()


def title_tag_end():
    c = Canvas(10, 24)
    c.poly([(0, 0), (10, 0), (0, 24)], BRAND)
    return c.result()


# ---------------------------------------------------------------------------
# Update wizard background (500 x 300) and buttons.

def update_background():
    w, h = 500, 300
    img = Image.new("RGBA", (w, h))
    d = ImageDraw.Draw(img)
    top, bottom = (31, 150, 214), (10, 104, 170)
    for y in range(h):
        t = y / (h - 1)
        d.line([(0, y), (w, y)], fill=tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,))
    # soft decorative circles
    deco = Canvas(w, h)
    deco.circle(455, 40, 120, fill=(255, 255, 255, 18))
    deco.circle(410, 250, 70, fill=(255, 255, 255, 12))
    deco.circle(40, 300, 90, fill=(255, 255, 255, 10))
    img.alpha_composite(deco.result())
    return img


# ---------------------------------------------------------------------------
# Viewer tool bar and title buttons.

def vglyph(c, kind, color, k=1.0):
    cx, cy = c.w / 2.0, c.h / 2.0
    if kind == "fullScreen":
        for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
            x, y = cx + sx * 8, cy + sy * 7
            c.line([(x, y - sy * 4), (x, y), (x - sx * 4, y)], 1.6, color)
    elif kind == "restore":
        for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
            x, y = cx + sx * 3, cy + sy * 3
            c.line([(x, y + sy * 4), (x, y), (x + sx * 4, y)], 1.6, color)
    elif kind == "narrow":
        c.circle(cx - 1.5, cy - 1.5, 6.5, outline=color, width=1.6)
        c.line([(cx + 3.3, cy + 3.3), (cx + 7.5, cy + 7.5)], 1.8, color)
        c.line([(cx - 4.8, cy - 1.5), (cx + 1.8, cy - 1.5)], 1.6, color)
    elif kind == "amplification":
        c.circle(cx - 1.5, cy - 1.5, 6.5, outline=color, width=1.6)
        c.line([(cx + 3.3, cy + 3.3), (cx + 7.5, cy + 7.5)], 1.8, color)
        c.line([(cx - 4.8, cy - 1.5), (cx + 1.8, cy - 1.5)], 1.6, color)
        c.line([(cx - 1.5, cy - 4.8), (cx - 1.5, cy + 1.8)], 1.6, color)
    elif kind == "fullSize":
        c.rrect(cx - 9, cy - 7, cx + 9, cy + 7, 2, outline=color, width=1.5)
        c.text(cx, cy + 0.3, "1:1", 9.5, color)
    elif kind == "rotate":
        c.arc(cx, cy + 1, 7, 200, 470, 1.6, color)
        a = math.radians(110)
        tipx, tipy = cx + 7 * math.cos(a), cy + 1 + 7 * math.sin(a)
        c.poly([(cx - 4.0, cy - 9.6), (cx + 1.6, cy - 6.0), (cx - 4.2, cy - 3.2)], color)
        _ = (tipx, tipy)
    elif kind == "download":
        c.line([(cx, cy - 8), (cx, cy + 3)], 1.6, color)
        c.line([(cx - 5, cy - 2), (cx, cy + 3), (cx + 5, cy - 2)], 1.6, color)
        c.line([(cx - 8, cy + 4), (cx - 8, cy + 8), (cx + 8, cy + 8), (cx + 8, cy + 4)], 1.6, color)
    elif kind == "mute":  # speaker with waves: sound on, click to mute
        speaker(c, cx - 3, cy, color)
        c.arc(cx - 1, cy, 5, -50, 50, 1.5, color)
        c.arc(cx - 1, cy, 9, -50, 50, 1.5, color)
    elif kind == "unmute":  # speaker with a cross: muted, click to unmute
        speaker(c, cx - 3, cy, color)
        c.line([(cx + 3, cy - 3.5), (cx + 9, cy + 3.5)], 1.5, color)
        c.line([(cx + 3, cy + 3.5), (cx + 9, cy - 3.5)], 1.5, color)
    elif kind == "play":
        c.poly([(cx - 4.5, cy - 8), (cx + 8, cy), (cx - 4.5, cy + 8)], color)
    elif kind == "stop":  # pause bars
        c.rrect(cx - 6, cy - 8, cx - 1.8, cy + 8, 1, fill=color)
        c.rrect(cx + 1.8, cy - 8, cx + 6, cy + 8, 1, fill=color)
    elif kind == "logo":
        mark = logo(22)
        c.paste(mark, cx - 11, cy - 11)


def speaker(c, x, y, color):
    c.poly([(x - 6, y - 3.5), (x - 2.5, y - 3.5), (x + 2.5, y - 8), (x + 2.5, y + 8), (x - 2.5, y + 3.5),
            (x - 6, y + 3.5)], color)


def vtool(kind, state, size=40):
    c = Canvas(size, size)
    if state == "hover":
        c.rrect(2, 2, size - 2, size - 2, 5, fill=(220, 220, 220))
    color = {"normal": VIEW_GLYPH, "hover": BRAND_DARK, "disable": VIEW_DISABLED}[state]
    vglyph(c, kind, color)
    if kind == "logo" and state == "hover":
        pass
    return c.result()


def vtitle(kind, state):
    c = Canvas(30, 30)
    if state in ("hover", "pushed"):
        c.rect(0, 0, 30, 30, CLOSE_BG if kind == "close" else (214, 214, 214))
    color = WHITE if (kind == "close" and state in ("hover", "pushed")) else (GLYPH_HOT if state != "normal" else VIEW_GLYPH)
    cx, cy = 15, 15
    if kind == "close":
        c.line([(cx - 5, cy - 5), (cx + 5, cy + 5)], 1.3, color, caps=False)
        c.line([(cx - 5, cy + 5), (cx + 5, cy - 5)], 1.3, color, caps=False)
    elif kind == "min":
        c.rect(cx - 5, cy, cx + 5, cy + 1, color)
    elif kind == "max":
        c.rect(10, 10, 20, 11, color)
        c.rect(10, 19, 20, 20, color)
        c.rect(10, 10, 11, 20, color)
        c.rect(19, 10, 20, 20, color)
    elif kind == "restore":
        c.rect(10, 12, 18, 13, color)
        c.rect(10, 19, 18, 20, color)
        c.rect(10, 12, 11, 20, color)
        c.rect(17, 12, 18, 20, color)
        c.rect(12, 10, 20, 11, color)
        c.rect(19, 10, 20, 18, color)
        c.rect(12, 10, 13, 12, color)
        c.rect(18, 17, 20, 18, color)
    elif kind == "top":
        pin(c, cx, cy, 1.0, BRAND if state == "pushed" else color, filled=(state == "pushed"))
    return c.result()


def arrow_button(direction, hot):
    c = Canvas(56, 56)
    c.circle(28, 28, 26, fill=(0, 0, 0, 120 if hot else 70))
    sx = -1 if direction == "left" else 1
    c.line([(28 - sx * 3.5, 18), (28 + sx * 6.5, 28), (28 - sx * 3.5, 38)], 2.6, WHITE)
    return c.result()


def context_menu_bg():
    # A white panel with a 1-pixel edge and a 2-pixel soft fall-off, all
    # inside the 5-pixel corners the layout keeps unstretched.
    w, h = 20, 20
    c = Canvas(w, h)
    c.rrect(0, 0.5, w, h, 4.5, fill=(0, 0, 0, 14))
    c.rrect(1, 1.3, w - 1, h - 0.5, 3.8, fill=(0, 0, 0, 26))
    c.rrect(2, 2, w - 2, h - 2, 3, fill=(218, 218, 218))
    c.rrect(3, 3, w - 3, h - 3, 2, fill=WHITE)
    return c.result()


def number_bg():
    c = Canvas(80, 36)
    c.rrect(0, 0, 80, 36, 18, fill=(0, 0, 0, 150))
    return c.result()


def slider_thumb(hot):
    c = Canvas(16, 16)
    c.circle(8, 8, 7, fill=WHITE, outline=BRAND_DARK if hot else BRAND, width=2.0)
    if hot:
        c.circle(8, 8, 2.5, fill=BRAND_DARK)
    return c.result()


def slider_track(color):
    c = Canvas(16, 16)
    c.rrect(0, 6, 16, 10, 2, fill=color)
    return c.result()


def viewer_logo(hot):
    c = Canvas(40, 40)
    if hot:
        c.rrect(2, 2, 38, 38, 5, fill=(220, 220, 220))
    c.paste(logo(24), 8, 8)
    return c.result()


def failed_picture():
    c = Canvas(200, 150, bg=(248, 248, 248, 255))
    c.rrect(70, 30, 130, 80, 5, outline=(190, 190, 190), width=2.4)
    c.poly([(76, 74), (92, 54), (104, 66), (112, 58), (124, 74)], (205, 205, 205))
    c.circle(116, 42, 4, fill=(205, 205, 205))
    c.line([(64, 88), (136, 24)], 2.4, (225, 90, 90))
    c.text(100, 112, "图片加载失败", 12, (140, 140, 140))
    return c.result()


def downloading_frames(n=12):
    frames = []
    for i in range(n):
        c = Canvas(120, 120, bg=(248, 248, 248, 255))
        c.circle(60, 52, 20, outline=(225, 225, 225), width=4)
        start = 360.0 * i / n
        c.arc(60, 52, 20, start - 90, start + 30, 4, BRAND)
        c.text(60, 98, "正在加载", 12, (140, 140, 140))
        frames.append(c.result().convert("RGB"))
    return frames


def grab_cursor():
    """32 x 32 open hand, hot spot in the middle."""
    c = Canvas(32, 32)
    outline, fill = (20, 20, 20), (255, 255, 255)
    palm = [(10, 15), (10, 9.5), (12.5, 9.5), (12.5, 14), (12.5, 7), (15, 7), (15, 13.5), (15, 6.5), (17.5, 6.5),
            (17.5, 13.5), (17.5, 8), (20, 8), (20, 16), (20, 12), (22.5, 12), (22.5, 19), (20.5, 25), (12.5, 25),
            (8, 19), (7, 15.5), (9, 14.5)]
    c.poly(palm, outline)
    inner = [(x + (16 - x) * 0.09, y + (16.5 - y) * 0.09) for x, y in palm]
    c.poly(inner, fill)
    return c.result()


# ---------------------------------------------------------------------------
# Icon and cursor files (32-bit images with an AND mask).

def icon_file(images, cursor_hotspot=None):
    entries, blobs = [], []
    for img in images:
        w, h = img.size
        if w >= 256:
            buf = io.BytesIO()
            img.save(buf, format="PNG")
            data = buf.getvalue()
        else:
            header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
            rows = []
            px = img.load()
            for y in range(h - 1, -1, -1):
                row = bytearray()
                for x in range(w):
                    r, g, b, a = px[x, y]
                    row += bytes((b, g, r, a))
                rows.append(bytes(row))
            mask_stride = ((w + 31) // 32) * 4
            mask = bytearray()
            for y in range(h - 1, -1, -1):
                bits = bytearray(mask_stride)
                for x in range(w):
                    if px[x, y][3] == 0:
                        bits[x // 8] |= 0x80 >> (x % 8)
                mask += bits
            data = header + b"".join(rows) + bytes(mask)
        if cursor_hotspot:
            planes, bpp = cursor_hotspot
        else:
            planes, bpp = 1, 32
        entries.append((w if w < 256 else 0, h if h < 256 else 0, planes, bpp, len(data)))
        blobs.append(data)
    kind = 2 if cursor_hotspot else 1
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for (w, h, planes, bpp, size) in entries:
        out += struct.pack("<BBBBHHII", w, h, 0, 0, planes, bpp, size, offset)
        offset += size
    return out + b"".join(blobs)


def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, format="PNG", optimize=True)
    return buf.getvalue()


# ---------------------------------------------------------------------------

def build():
    """Returns {path relative to the repository: bytes}."""
    out = {}

    def put(folder, name, data):
        out[os.path.relpath(os.path.join(folder, name), ROOT)] = data if isinstance(data, bytes) else png_bytes(data)

    # Client skin: caption buttons at 100 % and 125 %.
    for kind in ("min", "max", "restore", "close", "top", "untop"):
        put(CLIENT, f"{kind}.png", caption_button(kind, False))
        put(CLIENT, f"{kind}_hover.png", caption_button(kind, True))
        put(CLIENT, f"{kind}@125.png", caption_button(kind, False, 1.25))
        put(CLIENT, f"{kind}_hover@125.png", caption_button(kind, True, 1.25))
    put(CLIENT, "re1.png", title_tag())
    put(CLIENT, "re2.png", title_tag_end())
    put(CLIENT, "shadow.png", shadow(7, 8, 70, 0))
    put(CLIENT, "first_loading.gif", save_gif(None, loading_frames("first", 12), 90))
    put(CLIENT, "second_loading.gif", save_gif(None, loading_frames("second", 18), 50))
    # Balloons
    put(CLIENT, "circle.png", circle_badge())
    put(CLIENT, "accept.png", pill(60, 26, BRAND, radius=4))
    put(CLIENT, "accept_hover.png", pill(60, 26, BRAND_DARK, radius=4))
    put(CLIENT, "refuse.png", pill(60, 26, (250, 100, 90), radius=4))
    put(CLIENT, "refuse_hover.png", pill(60, 26, (226, 72, 62), radius=4))
    # Menus
    for kind in ("online", "busy", "offline", "hide", "option", "lock", "about", "exit"):
        put(CLIENT, f"{kind}.png", menu_icon(kind))
    # Page windows
    for kind in ("back", "browseropen", "refresh", "copy"):
        put(CLIENT, f"{kind}.png", toolbar_button(kind, "normal"))
        put(CLIENT, f"{kind}hover.png", toolbar_button(kind, "hover"))
    put(CLIENT, "backdisable.png", toolbar_button("back", "disable"))
    put(CLIENT, "pro1.png", bar(8, 3, (232, 236, 240)))
    put(CLIENT, "pro2.png", bar(8, 3, BRAND))
    # About
    put(CLIENT, "close-circle.png", close_circle())
    put(CLIENT, "close-circle_hover.png", close_circle(True))
    put(CLIENT, "logo.png", logo(91).result())
    # Update wizard
    put(CLIENT, "bg.png", update_background())
    put(CLIENT, "update.png", pill(120, 34, WHITE, radius=17))
    put(CLIENT, "update_hover.png", pill(120, 34, (232, 246, 253), radius=17))
    put(CLIENT, "next.png", pill(120, 34, (255, 255, 255, 0), border=(255, 255, 255, 200), radius=17))
    put(CLIENT, "next_hover.png", pill(120, 34, (255, 255, 255, 40), border=WHITE, radius=17))
    put(CLIENT, "cancel.png", pill(120, 34, (255, 255, 255, 0), border=(255, 255, 255, 200), radius=17))
    put(CLIENT, "cancel_hover.png", pill(120, 34, (255, 255, 255, 40), border=WHITE, radius=17))
    # Files that ship beside talvo.exe (balloon avatars).
    for kind in ("pc", "wechat", "system", "warning", "mobile"):
        put(os.path.join(CLIENT, "files", "images"), f"{kind}.png", avatar(kind))
    # Program and tray icons.
    icons = os.path.join(CLIENT, "icons")
    put(icons, "talvo.ico", icon_file([logo(s).result() for s in (16, 20, 24, 32, 40, 48, 64, 256)]))
    for name, kind in (("tray_online.ico", None), ("tray_busy.ico", "bar"), ("tray_away.ico", "clock"),
                       ("tray_hide.ico", "lines"), ("tray_offline.ico", "cross")):
        put(icons, name, icon_file([tray_picture(s, kind) for s in (16, 20, 24, 32)]))
    put(icons, "tray_service.ico", icon_file([service_picture(s) for s in (16, 20, 24, 32)]))

    # Viewer skin ("res" folder of its archive).
    res = os.path.join(VIEWER, "res")
    put(res, "bg_num.png", number_bg())
    put(res, "content_RightClick_bg.png", context_menu_bg())
    put(res, "content_left_normal.png", arrow_button("left", False))
    put(res, "content_left_hover.png", arrow_button("left", True))
    put(res, "content_right_normal.png", arrow_button("right", False))
    put(res, "content_right_hover.png", arrow_button("right", True))
    for kind in ("close", "max", "min", "restore"):
        put(res, f"titleBar_{kind}_normal.png", vtitle(kind, "normal"))
        put(res, f"titleBar_{kind}_hover.png", vtitle(kind, "hover"))
    put(res, "titleBar_top_normal.png", vtitle("top", "normal"))
    put(res, "titleBar_top_hover.png", vtitle("top", "hover"))
    put(res, "titleBar_top_pushed.png", vtitle("top", "pushed"))
    put(res, "toolBar_amplification_normal.png", vtool("amplification", "normal"))
    put(res, "toolBar_amplification_hoverl.png", vtool("amplification", "hover"))
    put(res, "toolBar_narrow.png", vtool("narrow", "normal"))
    put(res, "toolBar_narrow_hover.png", vtool("narrow", "hover"))
    put(res, "toolBar_bg_normal.png", bar(8, 60, (234, 234, 234)))
    put(res, "toolBar_download_normal.png", vtool("download", "normal"))
    put(res, "toolBar_download_hover.png", vtool("download", "hover"))
    put(res, "toolBar_talvoLogo_normal.png", vtool("logo", "normal"))
    put(res, "toolBar_talvoLogo_hover.png", vtool("logo", "hover"))
    put(res, "toolBar_fullScreen.png", vtool("fullScreen", "normal"))
    put(res, "toolBar_fullScreen_hover.png", vtool("fullScreen", "hover"))
    put(res, "toolBar_fullSize_normal.png", vtool("fullSize", "normal"))
    put(res, "toolBar_fullSize_hover.png", vtool("fullSize", "hover"))
    put(res, "toolbar_fullSize_disable.png", vtool("fullSize", "disable"))
    put(res, "toolBar_line_normal.png", slider_track((205, 205, 205)))
    put(res, "toolBar_line_pushed.png", slider_track(BRAND))
    put(res, "toolBar_mute_normal.png", vtool("mute", "normal"))
    put(res, "toolBar_mute_hover.png", vtool("mute", "hover"))
    put(res, "toolBar_unmute_normal.png", vtool("unmute", "normal"))
    put(res, "toolBar_unmute_hover.png", vtool("unmute", "hover"))
    put(res, "toolBar_play_normal.png", vtool("play", "normal"))
    put(res, "toolBar_play_hover.png", vtool("play", "hover"))
    put(res, "toolBar_stop_normal.png", vtool("stop", "normal"))
    put(res, "toolBar_stop_normal_1.png", vtool("stop", "hover"))
    put(res, "toolBar_progressBarBtn_normal.png", slider_thumb(False))
    put(res, "toolBar_progressBarBtn_hover.png", slider_thumb(True))
    put(res, "toolBar_restore_normal.png", vtool("restore", "normal"))
    put(res, "toolBar_restore_hover.png", vtool("restore", "hover"))
    put(res, "toolBar_rotate_normal.png", vtool("rotate", "normal"))
    put(res, "toolBar_rotate_hover.png", vtool("rotate", "hover"))
    put(res, "toolbar_rotate_disable.png", vtool("rotate", "disable"))
    put(VIEWER, "shadow_frame.png", shadow(10, 10, 60, 0))
    # Files that ship beside Pictra.dll.
    files = os.path.join(VIEWER, "files")
    put(files, "failed.png", failed_picture())
    put(files, "downloading.gif", save_gif(None, downloading_frames(), 70))
    put(files, "viewerlogo.png", viewer_logo(False))
    put(files, "viewerlogo_hover.png", viewer_logo(True))
    put(files, "viewericon.ico", icon_file([viewer_picture(s) for s in (16, 24, 32, 48, 256)]))
    vicons = os.path.join(VIEWER, "icons")
    put(vicons, "viewer.ico", icon_file([viewer_picture(s) for s in (16, 24, 32, 48, 256)]))
    put(vicons, "grab.cur", icon_file([grab_cursor()], cursor_hotspot=(16, 16)))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="compare with the committed files instead of writing")
    args = ap.parse_args()
    images = build()
    stale = []
    for rel, data in sorted(images.items()):
        path = os.path.join(ROOT, rel)
        old = open(path, "rb").read() if os.path.exists(path) else None
        if old == data:
            continue
        if args.check:
            stale.append(rel)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print("wrote", rel)
    if stale:
        print("images differ from tools/art/make_art.py:", *stale, sep="\n  ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
