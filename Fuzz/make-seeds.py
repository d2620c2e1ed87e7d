#!/usr/bin/python3
"""Writes the fuzz target's seed inputs: small hand-built bitmaps, each behind
the target's four control bytes. Usage: make-seeds.py FOLDER [BMP...], with
Tests/Support on PYTHONPATH (Scripts/fuzz.sh sets it)
(files given after the folder are added whole, e.g. a suite of real pictures)."""
import os
import sys

from picture_tools import bmp_bytes, colour_map, info_header


def bmp(width, height, bits, rows, color_map=b"", gap=b"", bi_size=40, compression=0, clr_used=0,
        trailing=b""):
    """A bitmap from its stored rows (bottom row first, each already padded)."""
    pixels = b"".join(rows)
    info = info_header(width, height, bits, compression, len(pixels), clr_used, bi_size)
    return bmp_bytes(info, pixels, color_map, gap, trailing)


def gray_map(entries):
    levels = [i * 255 // max(entries - 1, 1) for i in range(entries)]
    return colour_map([(level,) * 3 for level in levels], reserved=0x77)


SEEDS = {
    "24bit-1x1": bmp(1, 1, 24, [b"\x11\x22\x33\x00"]),
    "24bit-3x2": bmp(3, 2, 24, [bytes(range(9)) + b"\xEE" * 3, bytes(range(9, 18)) + b"\xEE" * 3]),
    "24bit-gap": bmp(2, 1, 24, [b"\x01\x02\x03\x04\x05\x06\x00\x00"], gap=b"\x99" * 10),
    "32bit-2x2": bmp(2, 2, 32, [b"\x01\x02\x03\xFF\x04\x05\x06\xFF", b"\x07\x08\x09\xFF\x0A\x0B\x0C\xFF"]),
    "1bit-9x2": bmp(9, 2, 1, [b"\xA5\x80\xFF\xFF", b"\x5A\x00\x00\x00"], color_map=gray_map(2)),
    "4bit-3x1": bmp(3, 1, 4, [b"\x12\x3F\x00\x00"], color_map=gray_map(16)),
    "8bit-5x2": bmp(5, 2, 8, [b"\x00\x01\xFE\xFF\x80\x00\x00\x00", b"\x10\x20\x30\x40\x50\x00\x00\x00"],
                    color_map=gray_map(256), clr_used=3),
    "8bit-short-map": bmp(1, 1, 8, [b"\x00\x00\x00\x00"], color_map=gray_map(16), clr_used=16),
    "16bit": bmp(2, 1, 16, [b"\x1F\x00\xE0\x7F"]),
    "0bit": bmp(3, 3, 0, []),
    "0bit-large": bmp(5000, 5000, 0, []),
    "top-down": bmp(1, -1, 24, [b"\x01\x02\x03\x00"]),
    "header-124": bmp(1, 1, 24, [b"\x01\x02\x03\x00"], bi_size=124),
    "rle8": bmp(1, 1, 8, [b"\x01\x00\x00\x01"], color_map=gray_map(256), compression=1),
    "trailing-byte": bmp(1, 1, 24, [b"\x01\x02\x03\x00"], trailing=b"\x00"),
    "wide-overflow": bmp(0x7FFFFFFF, 1, 32, []),
}

def pattern_rows(width, height, bits):
    """Stored rows of varied bytes, padded to 4, for pictures wide enough for vector loops."""
    stride = (width * bits + 31) // 32 * 4
    return [bytes((x * 37 + y * 101 + 11) % 256 for x in range(stride)) for y in range(height)]


for wide_bits, wide_width in ((1, 135), (4, 67), (8, 67), (24, 67), (32, 67)):
    SEEDS[f"{wide_bits}bit-wide"] = bmp(wide_width, 3, wide_bits, pattern_rows(wide_width, 3, wide_bits),
                                        color_map=gray_map({1: 2, 4: 16, 8: 256}.get(wide_bits, 0)))

# Control bytes: own buffer and a caller's buffer of exactly the size; one
# byte short; a size query with one null argument.
CONTROLS = [b"\x03\x00\x00\x5A", b"\x00\xFF\x00\xC3", b"\x0E\x00\x00\x00"]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        for index, control in enumerate(CONTROLS):
            with open(os.path.join(folder, f"{name}-{index}"), "wb") as out:
                out.write(control + data)
    for path in sys.argv[2:]:
        with open(os.path.join(folder, os.path.basename(path)), "wb") as out:
            out.write(CONTROLS[0] + open(path, "rb").read())


if __name__ == "__main__":
    main()
