#!/usr/bin/env python3
"""Draws the application icon at every size the desktops ask for.

A folder with a double-headed arrow below it that spans the whole width: a
path measured end to end. The artwork is one set of shapes on a 32 x 32
grid; every file below is drawn from it, so that all sizes show the same
picture. Writes, into the directory of this script (or --out DIR):

  icons/spanwick.svg          the shapes as SVG (hicolor's scalable size)
  icons/spanwick-N.png        N x N RGBA, for N in SIZES (hicolor's sizes;
                              the 32 one is also the Qt window's icon)
  spanwick.ico                the Windows icon, one image at every size in
                              SIZES: 32-bit BGRA with its alpha and a
                              one-bit mask below 256, the 256 one as PNG,
                              as Windows keeps them

Each pixel's colour is that of the topmost shape over each of its
subsamples, averaged; its alpha is the share of subsamples covered.

The output depends on nothing but this file: run it again after a change and
keep the results beside it (tests/res/check_icons.py checks that they are
what it draws). Only the standard library is used.
"""

import argparse
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
GRID = 32.0

# The shapes, in the grid's units, and the layers they make, lowest first.
# ("rect", x0, y0, x1, y1, corner radius) and ("triangle", (x, y) * 3).
FOLDER_EDGE = [("rect", 2.0, 4.0, 14.0, 11.0, 2.0), ("rect", 2.0, 7.0, 30.0, 23.0, 2.0)]
FOLDER_FILL = [("rect", 3.0, 5.0, 13.0, 10.0, 1.2), ("rect", 3.0, 8.0, 29.0, 22.0, 1.2)]
FOLDER_FRONT = [("rect", 3.0, 11.0, 29.0, 22.0, 1.2)]
ARROW = [("rect", 6.0, 26.5, 26.0, 28.5, 0.0),
         ("triangle", (1.0, 27.5), (8.0, 23.5), (8.0, 31.5)),
         ("triangle", (31.0, 27.5), (24.0, 23.5), (24.0, 31.5))]
LAYERS = [(FOLDER_EDGE, "#9A6A12"), (FOLDER_FILL, "#E3A533"), (FOLDER_FRONT, "#F4C45A"),
          (ARROW, "#245294")]


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


# --- the shapes as tests of a point ---------------------------------------

def rect_test(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside, (x0, y0, x1, y1)


def triangle_test(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    xs, ys = (a[0], b[0], c[0]), (a[1], b[1], c[1])
    return inside, (min(xs), min(ys), max(xs), max(ys))


def shape_test(shape):
    if shape[0] == "rect":
        return rect_test(*shape[1:])
    return triangle_test(*shape[1:])


def subsamples(size):
    """Per axis: fine at the small sizes, where every subsample shows."""
    return max(4, 256 // size)


def draw(size):
    """The icon at size x size: a list of (r, g, b, a), row by row."""
    scale = size / GRID
    n = subsamples(size)
    layers = [([shape_test(s) for s in shapes], rgb(colour)) for shapes, colour in LAYERS]
    out = []
    for y in range(size):
        for x in range(size):
            # The pixel in grid units; only the shapes whose box meets it
            # are asked about its subsamples.
            gx0, gy0, gx1, gy1 = x / scale, y / scale, (x + 1) / scale, (y + 1) / scale
            near = []
            for tests, colour in layers:
                hits = [t for t, (bx0, by0, bx1, by1) in tests
                        if bx0 <= gx1 and bx1 >= gx0 and by0 <= gy1 and by1 >= gy0]
                if hits:
                    near.append((hits, colour))
            if not near:
                out.append((0, 0, 0, 0))
                continue
            acc = [0, 0, 0]
            covered = 0
            for sy in range(n):
                py = (y + (sy + 0.5) / n) / scale
                for sx in range(n):
                    px = (x + (sx + 0.5) / n) / scale
                    colour = None
                    for hits, c in near:
                        if any(t(px, py) for t in hits):
                            colour = c
                    if colour:
                        covered += 1
                        for i in range(3):
                            acc[i] += colour[i]
            if covered:
                pixel = tuple((acc[i] + covered // 2) // covered for i in range(3))
                out.append(pixel + ((covered * 255 + (n * n) // 2) // (n * n),))
            else:
                out.append((0, 0, 0, 0))
    return out


# --- the files ------------------------------------------------------------

def number(value):
    return ("%.3f" % value).rstrip("0").rstrip(".")


def svg():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">',
             '  <title>Spanwick</title>']
    for shapes, colour in LAYERS:
        lines.append('  <g fill="%s">' % colour)
        for s in shapes:
            if s[0] == "rect":
                x0, y0, x1, y1, r = s[1:]
                corner = ' rx="%s"' % number(r) if r else ""
                lines.append('    <rect x="%s" y="%s" width="%s" height="%s"%s/>'
                             % (number(x0), number(y0), number(x1 - x0), number(y1 - y0), corner))
            else:
                points = " ".join("%s,%s" % (number(px), number(py)) for px, py in s[1:])
                lines.append('    <polygon points="%s"/>' % points)
        lines.append('  </g>')
    lines.append('</svg>')
    return "\n".join(lines) + "\n"


def png(width, height, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        for r, g, b, a in pixels[y * width:(y + 1) * width]:
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


MASK_LEVEL = 1   # alpha below this: transparent in the one-bit mask


def dib(size, pixels):
    """A BITMAPINFOHEADER image: bottom-up BGRA with its alpha (the XOR
    bitmap), then the AND mask, 1 bit per pixel, rows padded to 32 bits, a
    set bit meaning transparent, for whatever draws icons without alpha."""
    colour = bytearray()
    mask = bytearray()
    row_bytes = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        bits = bytearray(row_bytes)
        for x in range(size):
            r, g, b, a = pixels[y * size + x]
            colour += bytes((b, g, r, a))
            if a < MASK_LEVEL:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def ico(images):
    """ICONDIR, one ICONDIRENTRY a size, then the images in that order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    out = parser.parse_args().out
    os.makedirs(os.path.join(out, "icons"), exist_ok=True)
    with open(os.path.join(out, "icons", "spanwick.svg"), "w", encoding="utf-8", newline="\n") as f:
        f.write(svg())
    images = []
    for size in SIZES:
        pixels = draw(size)
        encoded = png(size, size, pixels)
        with open(os.path.join(out, "icons", "spanwick-%d.png" % size), "wb") as f:
            f.write(encoded)
        images.append((size, encoded if size >= 256 else dib(size, pixels)))
    with open(os.path.join(out, "spanwick.ico"), "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
