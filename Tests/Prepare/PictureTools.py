"""Fixtures and reference decodings for the orvane-prepare tests.

make KIND OUT          writes a picture that ImageMagick's convert does not make
decode TOOL IN OUT     decodes IN with Pillow ("pillow") or ImageMagick ("magick"),
    [--background RRGGBB] [--size WxH]
                       composes it over the background, box-scales it to the
                       size if given, and writes width, height (32-bit little-
                       endian) and the RGB bytes, top row first.
"""
import io
import os
import struct
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from picture_tools import bmp_bytes, bmp_file, colour_map, colours, decode, info_header, with_alpha  # noqa: E402


def make(kind, path):
    rgba = with_alpha(colours(37, 23))
    height, width = rgba.shape[:2]
    if kind == "tga-rle":
        out = io.BytesIO()
        Image.fromarray(rgba, "RGBA").save(out, "TGA", compression="tga_rle")
        data = out.getvalue()
    elif kind == "topdown24":
        data = bmp_file(rgba[..., :3], 24, top_down=True)
    elif kind == "v4-bitfields32":
        # 108-byte header, 32 bits stored Red, Green, Blue, Alpha: not the usual Blue first.
        masks = (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)  # red, green, blue, alpha
        info = info_header(width, height, 32, compression=3, size=108)
        info += struct.pack("<4I", *masks) + b"BGRs" + b"\0" * 48
        data = bmp_bytes(info, b"".join(rgba[y].tobytes() for y in reversed(range(height))))
    elif kind == "rle8-topdown":
        # RLE rows can only run bottom-up; this one says 2 x -2.
        info = info_header(2, -2, 8, compression=1, size_image=4, clr_used=2)
        data = bmp_bytes(info, b"\x02\x01\x00\x01", colour_map([(0, 0, 0), (255, 255, 255)]))
    elif kind == "jpeg-dht-overflow":
        # A JPEG whose first Huffman table claims 16 x 255 symbols (256 at the most).
        out = io.BytesIO()
        Image.fromarray(rgba[..., :3]).save(out, "JPEG")
        data = bytearray(out.getvalue())
        table = data.index(b"\xff\xc4") + 5
        data[table:table + 16] = b"\xff" * 16
    elif kind == "huge-gif":
        # A GIF screen of 65535 x 65535 with a 2-colour table and no image in it.
        data = b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff;"
    else:
        sys.exit("unknown kind " + kind)
    with open(path, "wb") as out:
        out.write(data)


def write_decoding(tool, path, out, background, size):
    rgb = decode(tool, path, background)
    height, width = rgb.shape[:2]
    if size:
        width, height = map(int, size.split("x"))
        rgb = Image.fromarray(rgb).resize((width, height), Image.BOX)
    with open(out, "wb") as stream:
        stream.write(struct.pack("<II", width, height) + rgb.tobytes())


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[0] == "make":
        make(args[1], args[2])
    else:
        options = dict(zip(args[4::2], args[5::2]))
        write_decoding(args[1], args[2], args[3], options.get("--background", "000000"), options.get("--size"))
