"""Fixtures and reference decodings for the orvane-prepare tests.

make KIND OUT          writes a picture that ImageMagick's convert does not make
decode TOOL IN OUT     decodes IN with Pillow ("pil") or ImageMagick ("magick"),
    [--background RRGGBB] [--size WxH]
                       composes it over the background, box-scales it to the
                       size if given, and writes width, height (32-bit little-
                       endian) and the RGB bytes, top row first.
"""
import io
import struct
import subprocess
import sys

import numpy
from PIL import Image


def pattern(width, height):
    """RGBA with many colours and an alpha ramp from left to right."""
    y, x = numpy.mgrid[0:height, 0:width]
    rgba = numpy.stack([(x * 7 + y) % 256, (y * 11) % 256, (x * y) % 256, x * 255 // (width - 1)], axis=-1)
    return rgba.astype(numpy.uint8)


def bmp(path, info, pixel_rows):
    """A BMP file with the given information header (its size first) and rows as stored."""
    data = b"".join(pixel_rows)
    offset = 14 + len(info)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    with open(path, "wb") as out:
        out.write(header + info + data)


def padded(row):
    return row + b"\0" * (-len(row) % 4)


def make(kind, path):
    rgba = pattern(37, 23)
    height, width = rgba.shape[:2]
    if kind == "tga-rle":
        Image.fromarray(rgba, "RGBA").save(path, "TGA", compression="tga_rle")
    elif kind == "topdown24":
        rows = [padded(rgba[y, :, 2::-1].tobytes()) for y in range(height)]
        info = struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 24, 0, 0, 2835, 2835, 0, 0)
        bmp(path, info, rows)
    elif kind == "v4-bitfields32":
        # 108-byte header, 32 bits stored Red, Green, Blue, Alpha: not the usual Blue first.
        masks = (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)  # red, green, blue, alpha
        rows = [rgba[y].tobytes() for y in reversed(range(height))]
        info = struct.pack("<IiiHHIIiiII", 108, width, height, 1, 32, 3, 0, 2835, 2835, 0, 0)
        info += struct.pack("<4I", *masks) + b"BGRs" + b"\0" * 48
        bmp(path, info, rows)
    elif kind == "rle8-topdown":
        # RLE rows can only run bottom-up; this one says 2 x -2.
        info = struct.pack("<IiiHHIIiiII", 40, 2, -2, 1, 8, 1, 4, 2835, 2835, 2, 0) + b"\0\0\0\0\xff\xff\xff\0"
        bmp(path, info, [b"\x02\x01\x00\x01"])
    elif kind == "jpeg-dht-overflow":
        # A JPEG whose first Huffman table claims 16 x 255 symbols (256 at the most).
        out = io.BytesIO()
        Image.fromarray(rgba[..., :3]).save(out, "JPEG")
        data = bytearray(out.getvalue())
        table = data.index(b"\xff\xc4") + 5
        data[table:table + 16] = b"\xff" * 16
        with open(path, "wb") as stream:
            stream.write(data)
    elif kind == "huge-gif":
        # A GIF screen of 65535 x 65535 with a 2-colour table and no image in it.
        with open(path, "wb") as out:
            out.write(b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff;")
    else:
        sys.exit("unknown kind " + kind)


def decode(tool, path, out, background, size):
    if tool == "pil":
        image = Image.open(path)
        image.seek(0)
        image = Image.alpha_composite(Image.new("RGBA", image.size, "#" + background), image.convert("RGBA"))
        image = image.convert("RGB")
        width, height = image.size
        rgb = image.tobytes()
    else:
        convert = "/usr/bin/convert"
        frame = path + "[0]"
        width, height = map(int, subprocess.check_output(
            [convert, frame, "-format", "%w %h", "info:"]).split())
        rgb = subprocess.check_output([convert, frame, "-background", "#" + background, "-alpha", "remove",
                                       "-alpha", "off", "-depth", "8", "rgb:-"])
        image = Image.frombytes("RGB", (width, height), rgb)
    if size:
        width, height = map(int, size.split("x"))
        rgb = image.resize((width, height), Image.BOX).tobytes()
    with open(out, "wb") as stream:
        stream.write(struct.pack("<II", width, height) + rgb)


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[0] == "make":
        make(args[1], args[2])
    else:
        options = dict(zip(args[4::2], args[5::2]))
        decode(args[1], args[2], args[3], options.get("--background", "000000"), options.get("--size"))
