#!/usr/bin/env python3
"""Draws the spinner frames (the application icon is make_icons.py's).

Writes, into the directory of this script (or --out DIR):

  PROGRESS1.bmp .. PROGRESS8.bmp  24 x 24 uncompressed bottom-up DIBs
      (BITMAPFILEHEADER + BITMAPINFOHEADER): odd frames at 8 bits per pixel
      with a 256-colour palette, even frames at 24 bits per pixel. Eight dots
      on a white ground; the head is dark blue and moves one dot clockwise
      per frame, the dots behind it fade to light grey.

The output depends on nothing but this file: run it again after a change and
keep the results beside it. Only the standard library is used.
"""

import argparse
import math
import os
import struct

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


if __name__ == "__main__":
    main()
