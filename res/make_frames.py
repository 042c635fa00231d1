#!/usr/bin/env python3
"""Draws the spinner frames and the application icon.

Writes, into the directory of this script (or --out DIR):

  PROGRESS1.bmp .. PROGRESS8.bmp  24 x 24 uncompressed bottom-up DIBs
      (BITMAPFILEHEADER + BITMAPINFOHEADER): odd frames at 8 bits per pixel
      with a 256-colour palette, even frames at 24 bits per pixel. Eight dots
      on a white ground; the head is dark blue and moves one dot clockwise
      per frame, the dots behind it fade to light grey.
  spanwick.png                    32 x 32 RGBA application icon.
  spanwick.ico                    the same icon for Windows: one 32 x 32
      image at 32 bits per pixel whose alpha bytes are all zero, so that its
      transparency comes from the one-bit mask beside it. Edge pixels are
      blended with a light window background, since the mask has no shades.

The output depends on nothing but this file: run it again after a change and
keep the results beside it. Only the standard library is used.
"""

import argparse
import math
import os
import struct
import zlib

SIZE = 24
CENTRE = 12.0              # the middle of the 24 x 24 grid, in pixel edges
ORBIT = 9.0                # radius of the circle the dots sit on
DOT_RADIUS = 3.0           # dots about 6 px across
FIRST_ANGLE = 15.0         # degrees clockwise from straight up
SUBSAMPLES = 16            # per axis; coverage is counted in 1/256ths

# Core colours from the head backwards (counter-clockwise).
RAMP_24 = ["#245294", "#315B96", "#4D6D9B", "#687FA0",
           "#8491A5", "#9EA3AA", "#A9AAAC", "#ACACAC"]
# In the 8-bit frames the dot behind the head is as dark as the head.
RAMP_8 = ["#245294", "#245294", "#315B96", "#58759D",
          "#7688A3", "#9BA1A9", "#A9AAAC", "#ACACAC"]
PALETTE_LEVELS = 32        # shades from white to each core colour, 8-bit
WHITE = (255, 255, 255)


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def dot_centres():
    """Centres of the eight dots, dot k at FIRST_ANGLE + 45 k degrees."""
    centres = []
    for k in range(8):
        a = math.radians(FIRST_ANGLE + 45.0 * k)
        centres.append((CENTRE + ORBIT * math.sin(a), CENTRE - ORBIT * math.cos(a)))
    return centres


def head_index(frame):
    """Frame 1 has its head on dot 7 (330 degrees), frame 2 on dot 0 (15)."""
    return (frame + 6) % 8


def coverage():
    """For every pixel (row 0 at the top): (dot index, covered subsamples of
    256), or None where no dot reaches. Adjacent dots are 6.9 px apart, so a
    pixel never touches two of them."""
    centres = dot_centres()
    r2 = DOT_RADIUS * DOT_RADIUS
    step = 1.0 / SUBSAMPLES
    grid = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            found = None
            for k, (cx, cy) in enumerate(centres):
                n = 0
                for sy in range(SUBSAMPLES):
                    dy = y + (sy + 0.5) * step - cy
                    for sx in range(SUBSAMPLES):
                        dx = x + (sx + 0.5) * step - cx
                        if dx * dx + dy * dy <= r2:
                            n += 1
                if n:
                    found = (k, n)
                    break
            row.append(found)
        grid.append(row)
    return grid


def dot_colours(frame, ramp):
    """Core colour of each dot: ramp[j] for the dot j steps behind the head."""
    head = head_index(frame)
    return [rgb(ramp[(head - k) % 8]) for k in range(8)]


def blend(core, weight, total):
    return tuple((c * weight + 255 * (total - weight) + total // 2) // total for c in core)


def file_header(size, offset):
    return struct.pack("<2sIHHI", b"BM", size, 0, 0, offset)


def info_header(bpp, image_size, colours_used):
    # Positive height: rows are stored bottom-up. 2835 px/m is 72 dpi.
    return struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, bpp, 0, image_size,
                       2835, 2835, colours_used, 0)


def frame_24(frame, grid):
    colours = dot_colours(frame, RAMP_24)
    stride = (SIZE * 3 + 3) & ~3
    rows = []
    for y in reversed(range(SIZE)):
        row = bytearray()
        for x in range(SIZE):
            cell = grid[y][x]
            r, g, b = blend(colours[cell[0]], cell[1], 256) if cell else WHITE
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    offset = 14 + 40
    return file_header(offset + len(pixels), offset) + info_header(24, len(pixels), 0) + pixels


def palette_8():
    """Index 0 is white; then PALETTE_LEVELS shades of each distinct core of
    the 8-bit ramp, lightest first, the core itself last; black fills up."""
    cores = []
    for c in RAMP_8:
        if rgb(c) not in cores:
            cores.append(rgb(c))
    entries = [WHITE]
    for core in cores:
        entries += [blend(core, level, PALETTE_LEVELS) for level in range(1, PALETTE_LEVELS + 1)]
    assert len(entries) <= 256
    entries += [(0, 0, 0)] * (256 - len(entries))
    return cores, entries


def frame_8(frame, grid):
    cores, entries = palette_8()
    colours = dot_colours(frame, RAMP_8)
    stride = (SIZE + 3) & ~3
    rows = []
    for y in reversed(range(SIZE)):
        row = bytearray()
        for x in range(SIZE):
            cell = grid[y][x]
            index = 0
            if cell:
                level = (cell[1] * PALETTE_LEVELS + 128) // 256
                if level:
                    index = 1 + cores.index(colours[cell[0]]) * PALETTE_LEVELS + level - 1
            row.append(index)
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in entries)
    offset = 14 + 40 + len(palette)
    return (file_header(offset + len(pixels), offset) + info_header(8, len(pixels), 256)
            + palette + pixels)


# --- the application icon -------------------------------------------------
#
# A folder with a double-headed arrow below it that spans the whole width:
# a path measured end to end.

ICON = 32
ICON_SUBSAMPLES = 8


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def icon_rgba():
    folder_edge = union(rounded_rect(2.0, 4.0, 14.0, 11.0, 2.0),
                        rounded_rect(2.0, 7.0, 30.0, 23.0, 2.0))
    folder_fill = union(rounded_rect(3.0, 5.0, 13.0, 10.0, 1.2),
                        rounded_rect(3.0, 8.0, 29.0, 22.0, 1.2))
    folder_front = rounded_rect(3.0, 11.0, 29.0, 22.0, 1.2)
    arrow = union(rounded_rect(6.0, 26.5, 26.0, 28.5, 0.0),
                  triangle((1.0, 27.5), (8.0, 23.5), (8.0, 31.5)),
                  triangle((31.0, 27.5), (24.0, 23.5), (24.0, 31.5)))
    layers = [(folder_edge, (0x9A, 0x6A, 0x12)),
              (folder_fill, (0xE3, 0xA5, 0x33)),
              (folder_front, (0xF4, 0xC4, 0x5A)),
              (arrow, (0x24, 0x52, 0x94))]
    n = ICON_SUBSAMPLES
    out = []
    for y in range(ICON):
        for x in range(ICON):
            # Each subsample takes the colour of the topmost layer over it;
            # the pixel is their average, with alpha the covered share.
            acc = [0, 0, 0]
            covered = 0
            for sy in range(n):
                py = y + (sy + 0.5) / n
                for sx in range(n):
                    px = x + (sx + 0.5) / n
                    colour = None
                    for shape, c in layers:
                        if shape(px, py):
                            colour = c
                    if colour:
                        covered += 1
                        for i in range(3):
                            acc[i] += colour[i]
            if covered:
                pixel = tuple((acc[i] + covered // 2) // covered for i in range(3))
                alpha = (covered * 255 + (n * n) // 2) // (n * n)
            else:
                pixel, alpha = (0, 0, 0), 0
            out.append(pixel + (alpha,))
    return out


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


ICO_BACKGROUND = (0xF0, 0xF0, 0xF0)   # what a half-covered edge is blended with
ICO_MASK_LEVEL = 96                   # alpha below this: transparent


def ico(width, height, pixels):
    """ICONDIR + one ICONDIRENTRY + a BITMAPINFOHEADER image: bottom-up BGRA
    with zero alpha (the XOR bitmap), then the AND mask, 1 bit per pixel,
    rows padded to 32 bits, a set bit meaning transparent."""
    colour = bytearray()
    mask = bytearray()
    row_bytes = ((width + 31) // 32) * 4
    for y in range(height - 1, -1, -1):
        bits = bytearray(row_bytes)
        for x in range(width):
            r, g, b, a = pixels[y * width + x]
            if a < ICO_MASK_LEVEL:
                colour += bytes((0, 0, 0, 0))
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                mix = [(c * a + bg * (255 - a) + 127) // 255
                       for c, bg in zip((r, g, b), ICO_BACKGROUND)]
                colour += bytes((mix[2], mix[1], mix[0], 0))
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    image = header + bytes(colour) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32,
                        len(image), 6 + 16)
    return directory + entry + image


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    out = parser.parse_args().out
    os.makedirs(out, exist_ok=True)
    grid = coverage()
    for frame in range(1, 9):
        data = frame_8(frame, grid) if frame % 2 else frame_24(frame, grid)
        with open(os.path.join(out, "PROGRESS%d.bmp" % frame), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "spanwick.png"), "wb") as f:
        f.write(png(ICON, ICON, icon_rgba()))
    with open(os.path.join(out, "spanwick.ico"), "wb") as f:
        f.write(ico(ICON, ICON, icon_rgba()))


if __name__ == "__main__":
    main()
