#!/usr/bin/env python3
"""The icon files are one artwork at every size: check_icons.py SOURCE.

- res/make_icons.py, run again, writes exactly the files kept in res/ (an
  edit to one of them by hand, or to the script without its output, shows);
- the Windows icon holds one image at each of the sizes the PNGs come in,
  no more, and each is the PNG of its size pixel for pixel, its mask
  transparent exactly where the PNG is;
- the SVG, drawn by librsvg (rsvg-convert) at each size, is the PNG of
  that size but for the rasterisers' rounding at the edges.
Exits 77 (skipped) where rsvg-convert is missing, after the other checks.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def png_pixels(data):
    """(width, height, [(r, g, b, a)]) of an 8-bit RGBA or RGB PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise ValueError("PNG of depth %d, colour type %d, interlace %d" % (depth, colour_type, interlace))
    channels = 4 if colour_type == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    pixels = []
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            pixels.append(tuple(px) if channels == 4 else tuple(px) + (255,))
    return width, height, pixels


def ico_images(data):
    """[(width, height, pixels, mask or None)] of every image in an ICO."""
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    images = []
    for i in range(count):
        w, h, _, _, _, bpp, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        w, h = w or 256, h or 256
        image = data[offset:offset + size]
        if image[:8] == b"\x89PNG\r\n\x1a\n":
            pw, ph, pixels = png_pixels(image)
            images.append((pw, ph, pixels, None, (w, h)))
            continue
        header, dw, dh, _, dbpp = struct.unpack("<IiiHH", image[:16])
        if dbpp != 32 or dh != 2 * dw:
            raise ValueError("image %d: %d bits, %d x %d" % (i, dbpp, dw, dh))
        pixels = [None] * (dw * dw)
        pos = header
        for y in range(dw - 1, -1, -1):
            for x in range(dw):
                b, g, r, a = image[pos:pos + 4]
                pixels[y * dw + x] = (r, g, b, a)
                pos += 4
        row_bytes = ((dw + 31) // 32) * 4
        mask = [None] * (dw * dw)
        for y in range(dw - 1, -1, -1):
            for x in range(dw):
                mask[y * dw + x] = bool(image[pos + x // 8] & (0x80 >> (x % 8)))
            pos += row_bytes
        images.append((dw, dw, pixels, mask, (w, h)))
    return images


def main():
    source = sys.argv[1]
    res = os.path.join(source, "res")
    pngs = {}
    for size in SIZES:
        with open(os.path.join(res, "icons", "spanwick-%d.png" % size), "rb") as f:
            w, h, pixels = png_pixels(f.read())
        if (w, h) != (size, size):
            fail("spanwick-%d.png is %d x %d" % (size, w, h))
        pngs[size] = pixels

    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(res, "make_icons.py"), "--out", out], check=True)
        kept = ["spanwick.ico", "icons/spanwick.svg"] + ["icons/spanwick-%d.png" % s for s in SIZES]
        for name in kept:
            with open(os.path.join(out, name), "rb") as drawn, open(os.path.join(res, name), "rb") as held:
                if drawn.read() != held.read():
                    fail("res/%s is not what res/make_icons.py draws: run it again" % name)
        made = sorted(os.path.relpath(os.path.join(d, f), out) for d, _, fs in os.walk(out) for f in fs)
        if made != sorted(kept):
            fail("res/make_icons.py writes %s, the check knows %s" % (made, sorted(kept)))

    with open(os.path.join(res, "spanwick.ico"), "rb") as f:
        images = ico_images(f.read())
    sizes = sorted(w for w, _, _, _, _ in images)
    if sizes != list(SIZES):
        fail("spanwick.ico holds the sizes %s, not %s" % (sizes, list(SIZES)))
    for w, h, pixels, mask, listed in images:
        if listed != (w, h):
            fail("spanwick.ico: an image of %d x %d is listed as %d x %d" % (w, h, listed[0], listed[1]))
        if w not in pngs:
            continue
        if pixels != pngs[w]:
            differing = sum(1 for a, b in zip(pixels, pngs[w]) if a != b)
            fail("spanwick.ico's %d x %d image differs from spanwick-%d.png in %d pixels" % (w, w, w, differing))
        if mask is not None:
            wrong = sum(1 for m, p in zip(mask, pngs[w]) if m != (p[3] == 0))
            if wrong:
                fail("spanwick.ico's %d x %d mask disagrees with its alpha in %d pixels" % (w, w, wrong))

    renderer = shutil.which("rsvg-convert")
    if renderer is None:
        print("rsvg-convert is missing (librsvg2-bin): the SVG is not compared", file=sys.stderr)
        return 1 if failures else 77
    svg = os.path.join(res, "icons", "spanwick.svg")
    for size in SIZES:
        drawn = subprocess.run([renderer, "-w", str(size), "-h", str(size), "-f", "png", svg],
                               check=True, stdout=subprocess.PIPE).stdout
        w, h, pixels = png_pixels(drawn)
        if (w, h) != (size, size):
            fail("the SVG drawn at %d comes out %d x %d" % (size, w, h))
            continue
        # Premultiplied, so that a transparent pixel's colour does not count;
        # the mean over the image and the worst pixel, in levels of 255.
        def premultiplied(p):
            return [c * p[3] // 255 for c in p[:3]] + [p[3]]
        diffs = [max(abs(a - b) for a, b in zip(premultiplied(p), premultiplied(q)))
                 for p, q in zip(pixels, pngs[size])]
        mean = sum(diffs) / len(diffs)
        if mean > 3 or max(diffs) > 96:
            fail("the SVG drawn at %d differs from spanwick-%d.png: mean %.2f, worst %d levels"
                 % (size, size, mean, max(diffs)))
        else:
            print("SVG at %d: mean difference %.2f, worst %d levels" % (size, mean, max(diffs)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
