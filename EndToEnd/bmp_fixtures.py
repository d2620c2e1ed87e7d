"""Bitmap files built from known pixels, for pictures whose expected look is
the pixel array itself, not anything our translation produced.

Pictures are numpy arrays, top row first: height x width x 3 (red, green,
blue) for direct colour, height x width of colour-map indices otherwise.
"""

import struct

import numpy as np

# Filler for bytes a reader must skip (row padding, colour-map Reserved,
# the fourth byte of 32-bit pixels), so skipping them is what is tested.
JUNK = 0xA5


def pack_row(row, depth):
    """One stored row: pixels left to right, padded to 4 bytes with JUNK."""
    if depth == 16:
        data = bytearray()
        for red, green, blue in row:  # 5 bits each, blue lowest
            data += struct.pack("<H", (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3)
    elif depth in (24, 32):
        data = bytearray()
        for red, green, blue in row:
            data += bytes((blue, green, red)) + (bytes((JUNK,)) if depth == 32 else b"")
    else:
        per_byte = 8 // depth
        data = bytearray()
        for start in range(0, len(row), per_byte):
            byte = 0
            for slot, index in enumerate(row[start:start + per_byte]):
                byte |= int(index) << (8 - depth * (slot + 1))
            data.append(byte)
    while len(data) % 4:
        data.append(JUNK)
    return bytes(data)


def bmp_file(pixels, depth, palette=None, *, info_size=40, compression=0,
             top_down=False, gap=0, palette_entries=None, trailing=b"",
             file_size=None):
    """A bitmap file of pixels at depth, bottom row stored first.

    The keyword arguments bend single fields to make refused files:
    palette_entries writes fewer colour-map entries than the depth has,
    gap puts bytes between the header (or colour map) and the pixels,
    trailing appends bytes after the pixels, file_size overrides bfSize."""
    height, width = pixels.shape[:2]
    rows = [pack_row(pixels[y], depth) for y in range(height)]
    stored = b"".join(rows if top_down else reversed(rows))
    colour_map = b""
    if depth <= 8:
        entries = palette if palette_entries is None else palette[:palette_entries]
        colour_map = b"".join(bytes((b, g, r, JUNK)) for r, g, b in entries)
    off_bits = 14 + info_size + len(colour_map) + gap
    size = off_bits + len(stored) + len(trailing)
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1,
                       depth, compression, len(stored),
                       2835, 2835, 0, 0)
    info += bytes(info_size - len(info))
    header = struct.pack("<2sIHHI", b"BM", size if file_size is None else file_size, 0, 0,
                         off_bits)
    return header + info + colour_map + bytes((JUNK,)) * gap + stored + trailing


def colours(width, height, seed):
    """A picture in which neighbours, rows and channels all differ, so a
    flip, a shift or swapped channels changes some pixel."""
    y, x = np.mgrid[0:height, 0:width]
    red = (x * 37 + y * 11 + seed) & 255
    green = (x * 5 + y * 71 + 13 * seed) & 255
    blue = (x * x + 3 * y + 101 + seed) & 255
    return np.stack([red, green, blue], axis=2).astype(np.uint8)


def indices(width, height, depth, seed):
    """Colour-map indices using the whole range of the depth."""
    y, x = np.mgrid[0:height, 0:width]
    return ((x * 7 + y * 3 + seed) % (1 << depth)).astype(np.uint8)


def palette(depth, seed):
    """A colour map with entries that differ in every channel."""
    count = 1 << depth
    return [((i * 53 + seed) & 255, (i * 101 + 7 * seed + 40) & 255, (255 - i * 29) & 255)
            for i in range(count)]


def expected_from_palette(index_picture, colour_map):
    return np.array(colour_map, dtype=np.uint8)[index_picture]
