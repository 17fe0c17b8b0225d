#!/usr/bin/env python3
"""The job done with Pillow, one spread at a time in one process:
   pillow_impose.py LIST png|jpg DEST
LIST holds "name<TAB>left page<TAB>right page" per spread, as vornel-impose --list prints it.
PNG at zlib level 7 (Pillow chooses the row filters itself and writes 65536-byte IDAT chunks);
JPEG at quality 90, 4:2:0, baseline."""

import os
import sys

from PIL import Image


def load_rgb(path):
    with Image.open(path) as image:
        image.load()
        return image if image.mode == "RGB" else image.convert("RGB")


def main():
    listing, kind, destination = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(listing, encoding="utf-8") as f:
        spreads = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for name, left_path, right_path in spreads:
        left = load_rgb(left_path)
        right = load_rgb(right_path)
        spread = Image.new("RGB", (left.width + right.width, max(left.height, right.height)),
                           "white")
        spread.paste(left, (0, 0))
        spread.paste(right, (left.width, 0))
        output = os.path.join(destination, name)
        if kind == "png":
            spread.save(output, "PNG", compress_level=7)
        else:
            spread.save(output, "JPEG", quality=90, subsampling="4:2:0")


if __name__ == "__main__":
    main()
