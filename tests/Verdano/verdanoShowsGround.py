#!/usr/bin/env python3
"""Says whether a shot of the window game shows the map's ground under the
HUD: exit 0 when it does, 1 when it does not (the reason on stderr).

The band between the HUD bar at the top and the lower quarter is judged:
at least 40 % of it must be grass-green and at least a fifth of it one
colour (in steps of 32 per channel). A frame covered by a test card of
colour gradients has neither.
Usage: verdanoShowsGround.py <shot.png>
"""
import itertools
import operator
import struct
import sys
import zlib

# The low byte of a sum: filtered bytes add modulo 256.
BYTE = (255).__and__


def read_png(path, rows_of=None):
    """The rows of the picture; with rows_of, only the first rows_of(height)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("only 8-bit RGB or RGBA without interlacing")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytes(stride)
    for y in range(height if rows_of is None else min(rows_of(height), height)):
        start = y * (stride + 1) + 1
        line = unfilter(raw[start - 1], raw[start:start + stride], prev, bpp)
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def unfilter(kind, line, prev, bpp):
    """One row without its filter. None, Sub and Up run as whole-row
    operations; Average and Paeth depend on the byte just made, so they go
    byte by byte."""
    if kind == 0:
        return bytes(line)
    if kind == 1:
        out = bytearray(line)
        for c in range(bpp):
            out[c::bpp] = bytes(map(BYTE, itertools.accumulate(line[c::bpp])))
        return bytes(out)
    if kind == 2:
        return bytes(map(BYTE, map(operator.add, line, prev)))
    out = bytearray(line)
    if kind == 3:
        for i in range(len(out)):
            out[i] = (out[i] + ((out[i - bpp] if i >= bpp else 0) + prev[i]) // 2) & 255
        return bytes(out)
    if kind != 4:
        raise ValueError("unknown filter %d" % kind)
    for i in range(bpp):
        out[i] = (out[i] + prev[i]) & 255
    for i, x, b, c in zip(range(bpp, len(out)), line[bpp:], prev[bpp:], prev):
        a = out[i - bpp]
        pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - c - c)
        out[i] = (x + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    return bytes(out)


def grass(r, g, b):
    return g > r + 10 and g > b + 30


def main():
    width, height, bpp, rows = read_png(sys.argv[1], lambda height: height * 3 // 4)
    bins, total, green = {}, 0, 0
    for y in range(40, height * 3 // 4, 4):
        line = rows[y]
        for x in range(0, width, 4):
            r, g, b = line[x * bpp], line[x * bpp + 1], line[x * bpp + 2]
            key = (r // 32, g // 32, b // 32)
            bins[key] = bins.get(key, 0) + 1
            total += 1
            green += grass(r, g, b)
    green_share = green / total if total else 0.0
    top_share = max(bins.values()) / total if total else 0.0
    text = "%s: %.0f%% grass, %.0f%% in one colour" % (sys.argv[1], 100 * green_share, 100 * top_share)
    if green_share < 0.4 or top_share < 0.2:
        print(text + ": no ground", file=sys.stderr)
        return 1
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
