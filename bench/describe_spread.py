#!/usr/bin/env python3
"""Tells how a spread file was written, next to the same spread written by vornel-impose:
   describe_spread.py FILE REFERENCE
PNG: colour type, chunks, the largest IDAT, the row filters used, whether the pixels equal the
reference's. JPEG: baseline or progressive, JFIF or not, chroma subsampling, other markers,
whether the quantisation tables equal the reference's, the mean pixel difference to it."""

import struct
import sys
import zlib
from collections import Counter

from PIL import Image, ImageChops, ImageStat

FILTERS = ["None", "Sub", "Up", "Average", "Paeth"]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def png_chunks(data):
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind.decode("latin-1"), data[at + 8:at + 8 + length]
        at += 12 + length


def describe_png(data):
    chunks = list(png_chunks(data))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    names = []
    for name, _ in chunks:
        if not names or names[-1][0] != name:
            names.append([name, 0])
        names[-1][1] += 1
    listing = ",".join(name if count == 1 else f"{name}x{count}" for name, count in names)
    idats = [body for name, body in chunks if name == "IDAT"]
    raw = zlib.decompress(b"".join(idats))
    row_bytes = (width * CHANNELS[colour] * depth + 7) // 8
    used = Counter(raw[y * (row_bytes + 1)] for y in range(height)) if not interlace else {}
    filters = ", ".join(f"{FILTERS[f]} {100 * n / height:.0f}%" for f, n in sorted(used.items()))
    return (f"colour type {colour} ({depth}-bit){', interlaced' if interlace else ''}; "
            f"chunks {listing}; largest IDAT {max(map(len, idats))} bytes; "
            f"row filters {filters or 'n/a (interlaced)'}")


def jpeg_segments(data):
    at = 2
    while at + 4 <= len(data):
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        yield marker, data[at + 4:at + 2 + length]
        if marker == 0xDA:  # entropy-coded data follows
            return
        at += 2 + length


def describe_jpeg(data, reference):
    segments = list(jpeg_segments(data))
    markers = [m for m, _ in segments]
    frame = next(body for m, body in segments if m in (0xC0, 0xC1, 0xC2))
    kind = {0xC0: "baseline", 0xC1: "extended", 0xC2: "progressive"}[
        next(m for m in markers if m in (0xC0, 0xC1, 0xC2))]
    components = frame[5]
    factors = [frame[6 + 3 * i + 1] for i in range(components)]
    sampling = "/".join(f"{f >> 4}x{f & 15}" for f in factors)
    jfif = any(m == 0xE0 and body.startswith(b"JFIF\0") for m, body in segments)
    extra = sorted({f"APP{m - 0xE0}" for m in markers if 0xE1 <= m <= 0xEF} |
                   {"COM" for m in markers if m == 0xFE})
    tables = [body for m, body in segments if m == 0xDB]
    ref_tables = [body for m, body in jpeg_segments(reference) if m == 0xDB]
    same = "same" if b"".join(tables) == b"".join(ref_tables) else "other"
    return (f"{kind}; {'JFIF' if jfif else 'no JFIF'}; sampling {sampling}; "
            f"other markers {','.join(extra) or 'none'}; {same} quantisation tables as vornel")


def main():
    path, reference_path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = f.read()
    with open(reference_path, "rb") as f:
        reference = f.read()
    with Image.open(path) as image, Image.open(reference_path) as ref:
        difference = ImageChops.difference(image.convert("RGB"), ref.convert("RGB"))
        mean = sum(ImageStat.Stat(difference).mean) / 3
    if data.startswith(b"\x89PNG"):
        pixels = "pixels equal vornel's" if mean == 0 else f"pixels differ (mean {mean:.3f})"
        print(f"{describe_png(data)}; {pixels}")
    else:
        print(f"{describe_jpeg(data, reference)}; mean difference to vornel's {mean:.2f}")


if __name__ == "__main__":
    main()
