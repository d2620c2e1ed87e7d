"""Test pictures, bitmap files built from known pixels, and what independent
tools (Pillow, ImageMagick) decode from a file: for the host suites' scripts,
the end-to-end cases and the fuzz seeds.

Pictures are numpy arrays, top row first: height x width x 3 (red, green,
blue) for direct colour, height x width of colour-map indices otherwise.
"""

import io
import os
import re
import struct
import subprocess
import zlib

import numpy as np
from PIL import Image

# Debian's ImageMagick (Scripts/install-deps.sh), whatever else is on PATH.
CONVERT = "/usr/bin/convert"


def _draw_column():
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "AppPkg", "Applications",
                          "Orvane", "DrawColumn.h")
    with open(header) as f:
        return int(re.search(r"^#define ORVANE_DRAW_COLUMN (\d+)$", f.read(), re.M).group(1))


# The column Orvane.efi draws a picture's left edge at, as the application's
# own header says.
DRAW_COLUMN = _draw_column()

# Filler for bytes a reader must skip (row padding, colour-map Reserved,
# the fourth byte of 32-bit pixels), so skipping them is what is tested.
JUNK = 0xA5


def colours(width, height, seed=0):
    """A picture in which neighbours, rows and channels all differ, so a
    flip, a shift or swapped channels changes some pixel."""
    y, x = np.mgrid[0:height, 0:width]
    red = (x * 37 + y * 11 + seed) & 255
    green = (x * 5 + y * 71 + 13 * seed) & 255
    blue = (x * x + 3 * y + 101 + seed) & 255
    return np.stack([red, green, blue], axis=2).astype(np.uint8)


def with_alpha(rgb):
    """rgb with a fourth channel: alpha ramping from transparent on the left
    to opaque on the right."""
    height, width = rgb.shape[:2]
    ramp = np.arange(width) * 255 // max(width - 1, 1)
    return np.dstack([rgb, np.broadcast_to(ramp, (height, width))]).astype(np.uint8)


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


def pack_row(row, depth):
    """One stored row: pixels left to right, padded to 4 bytes with JUNK."""
    data = bytearray()
    if depth == 16:
        for red, green, blue in row:  # 5 bits each, blue lowest
            data += struct.pack("<H", (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3)
    elif depth in (24, 32):
        for red, green, blue in row:
            data += bytes((blue, green, red)) + (bytes((JUNK,)) if depth == 32 else b"")
    else:
        per_byte = 8 // depth
        for start in range(0, len(row), per_byte):
            byte = 0
            for slot, index in enumerate(row[start:start + per_byte]):
                byte |= int(index) << (8 - depth * (slot + 1))
            data.append(byte)
    while len(data) % 4:
        data.append(JUNK)
    return bytes(data)


def colour_map(entries, reserved=JUNK):
    """Colour-map bytes for (red, green, blue) entries: blue first, then the
    Reserved byte."""
    return b"".join(bytes((blue, green, red, reserved)) for red, green, blue in entries)


def info_header(width, height, bit_count, compression=0, size_image=0, clr_used=0, size=40):
    """The 40 fields' bytes of an information header. size is what biSize
    says; the fields of a longer header are the caller's to append."""
    return struct.pack("<IiiHHIIiiII", size, width, height, 1, bit_count, compression, size_image,
                       2835, 2835, clr_used, 0)


def bmp_bytes(info, pixels, colour_table=b"", gap=b"", trailing=b"", file_size=None):
    """A bitmap file: file header, information header, colour map, gap and the
    pixels as stored, then trailing bytes. file_size overrides bfSize."""
    off_bits = 14 + len(info) + len(colour_table) + len(gap)
    size = off_bits + len(pixels) + len(trailing) if file_size is None else file_size
    return struct.pack("<2sIHHI", b"BM", size, 0, 0, off_bits) + info + colour_table + gap + pixels + trailing


def bmp_file(pixels, depth, entries=None, *, info_size=40, compression=0,
             top_down=False, gap=0, palette_entries=None, trailing=b"",
             file_size=None):
    """A bitmap file of pixels at depth (with the colour map entries at
    depths up to 8), bottom row stored first.

    The keyword arguments bend single fields to make refused files:
    palette_entries writes fewer colour-map entries than the depth has,
    gap puts bytes between the header (or colour map) and the pixels,
    trailing appends bytes after the pixels, file_size overrides bfSize."""
    height, width = pixels.shape[:2]
    rows = [pack_row(pixels[y], depth) for y in range(height)]
    stored = b"".join(rows if top_down else reversed(rows))
    table = b""
    if depth <= 8:
        table = colour_map(entries if palette_entries is None else entries[:palette_entries])
    info = info_header(width, -height if top_down else height, depth, compression, len(stored),
                       size=info_size)
    info += bytes(info_size - len(info))
    return bmp_bytes(info, stored, table, bytes((JUNK,)) * gap, trailing, file_size)


def png_chunk(kind, data):
    """One PNG chunk: length, type, data and its CRC."""
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pillow_bytes(picture, form, **options):
    """The file Pillow writes for a picture (an Image) in form ("PNG", "BMP", ...)."""
    out = io.BytesIO()
    picture.save(out, form, **options)
    return out.getvalue()


def pillow_bmp(rgb, mode, path):
    """rgb converted to the Pillow mode and saved as Pillow's bitmap; "RGBA"
    adds the alpha of with_alpha."""
    if mode == "RGBA":
        picture = Image.fromarray(with_alpha(rgb), "RGBA")
    else:
        picture = Image.fromarray(rgb).convert(mode)
    picture.save(path, "BMP")


def decode(tool, path, background=None):
    """The first picture in the file as Pillow ("pillow") or ImageMagick
    ("magick") decodes it, as RGB; composed over background (RRGGBB) if given,
    else with any alpha dropped as the tool drops it."""
    if tool == "pillow":
        picture = Image.open(path)
        picture.seek(0)
        if background:
            picture = Image.alpha_composite(Image.new("RGBA", picture.size, "#" + background),
                                            picture.convert("RGBA"))
        return np.asarray(picture.convert("RGB"))
    frame = path + "[0]"
    width, height = map(int, subprocess.check_output(
        [CONVERT, frame, "-format", "%w %h", "info:"]).split())
    flatten = ["-background", "#" + background, "-alpha", "remove", "-alpha", "off"] if background else []
    rgb = subprocess.check_output([CONVERT, frame, *flatten, "-depth", "8", "rgb:-"])
    return np.frombuffer(rgb, np.uint8).reshape(height, width, 3)
