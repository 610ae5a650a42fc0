"""Screenshots of an X display as plain pixel arrays, for the smoke guest.

The guest has python3 but no imaging library: xwd writes the screen, this
module reads the dump (TrueColor ZPixmap, as Xvfb at depth 24 gives) and
answers the few questions the smoke asks of a window's pixels.
"""
import struct
import subprocess


class Shot:
    """One screen dump: width, height and a pixel reader."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order,
         _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask,
         blue_mask, _bits_per_rgb, _map_entries, ncolors) = fields[:20]
        if pixmap_format != 2 or bits_per_pixel not in (24, 32):
            raise ValueError("unexpected screen dump (format %d, %d bits a pixel)" % (pixmap_format, bits_per_pixel))
        self.width, self.height = width, height
        self._stride = bytes_per_line
        self._bpp = bits_per_pixel // 8
        self._little = byte_order == 0
        self._masks = [(m, (m & -m).bit_length() - 1) for m in (red_mask, green_mask, blue_mask)]
        offset = header_size + ncolors * 12
        self._pixels = data[offset:offset + bytes_per_line * height]
        if len(self._pixels) < bytes_per_line * height:
            raise ValueError("screen dump is cut short")

    def pixel(self, x, y):
        at = y * self._stride + x * self._bpp
        raw = self._pixels[at:at + self._bpp]
        value = int.from_bytes(raw, "little" if self._little else "big")
        return tuple((value & m) >> s for m, s in self._masks)

    def sample(self, box, step=4):
        """Pixels of box (left, top, right, bottom) on a grid, clipped to the screen."""
        left, top = max(0, box[0]), max(0, box[1])
        right, bottom = min(self.width, box[2]), min(self.height, box[3])
        return [self.pixel(x, y) for y in range(top, bottom, step) for x in range(left, right, step)]


def take(display, path):
    """Dumps the whole screen into path and returns it read back."""
    subprocess.run(["xwd", "-root", "-silent", "-display", display, "-out", path], check=True, timeout=60)
    with open(path, "rb") as f:
        return Shot(f.read())


def near(pixel, colour, tolerance=48):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def share_of(pixels, colour, tolerance=48):
    """Fraction of pixels within tolerance of colour on every channel."""
    if not pixels:
        return 0.0
    return sum(1 for p in pixels if near(p, colour, tolerance)) / len(pixels)


def difference(a, b):
    """Fraction of positions where two equally long samples differ clearly."""
    if not a or len(a) != len(b):
        return 1.0
    return sum(1 for p, q in zip(a, b) if not near(p, q, 24)) / len(a)
