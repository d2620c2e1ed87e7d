"""Fixtures and reference decodings for the orvane-prepare tests.

make KIND OUT          writes a picture that ImageMagick's convert does not make
decode TOOL IN OUT     decodes IN with Pillow ("pillow") or ImageMagick ("magick",
                       or "magick-upright": turned by its Exif orientation first),
    [--background RRGGBB] [--size WxH]
                       composes it over the background, box-scales it to the
                       size if given, and writes width, height (32-bit little-
                       endian) and the RGB bytes, top row first.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from picture_tools import CONVERT, bmp_bytes, bmp_file, colours, decode, info_header, with_alpha  # noqa: E402


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pillow_file(picture, form, **options):
    out = io.BytesIO()
    picture.save(out, form, **options)
    return out.getvalue()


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
    elif kind == "jpeg-dht-overflow":
        # A JPEG whose first Huffman table claims 16 x 255 symbols (256 at the most).
        out = io.BytesIO()
        Image.fromarray(rgba[..., :3]).save(out, "JPEG")
        data = bytearray(out.getvalue())
        table = data.index(b"\xff\xc4") + 5
        data[table:table + 16] = b"\xff" * 16
    elif kind.startswith("exif-jpeg-"):
        # A JPEG whose Exif block gives orientation 1 to 8.
        exif = Image.Exif()
        exif[0x0112] = int(kind[len("exif-jpeg-"):])
        data = pillow_file(Image.fromarray(rgba[..., :3]), "JPEG", quality=90, exif=exif)
    elif kind == "webp-lossy":
        data = pillow_file(Image.fromarray(rgba, "RGBA"), "WEBP", quality=80)
    elif kind == "webp-lossless":
        data = pillow_file(Image.fromarray(rgba, "RGBA"), "WEBP", lossless=True)
    elif kind == "webp-animated":
        frames = [Image.fromarray(rgba, "RGBA"), Image.fromarray(255 - rgba, "RGBA")]
        data = pillow_file(frames[0], "WEBP", save_all=True, append_images=frames[1:], lossless=True, duration=100)
    elif kind == "png-100000":
        # A header claiming 100000 x 100000 RGBA pixels (40 GB), and no pixels.
        data = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)) +
                png_chunk(b"IDAT", zlib.compress(b"\0" * 100)) + png_chunk(b"IEND", b""))
    elif kind == "webp-100000":
        # An extended WebP whose canvas is 100000 x 100000, then a small picture.
        small = pillow_file(Image.fromarray(rgba[..., :3]), "WEBP", lossless=True)[12:]
        vp8x = b"VP8X" + struct.pack("<I", 10) + b"\0" * 4 + struct.pack("<I", 99999)[:3] * 2
        body = b"WEBP" + vp8x + small
        data = b"RIFF" + struct.pack("<I", len(body)) + body
    elif kind == "jpeg-65500":
        # A JPEG whose frame header claims 65500 x 65500 pixels.
        data = bytearray(pillow_file(Image.fromarray(rgba[..., :3]), "JPEG"))
        frame = data.index(b"\xff\xc0") + 5
        data[frame:frame + 4] = struct.pack(">HH", 65500, 65500)
    elif kind == "huge-gif":
        # A GIF screen of 65535 x 65535 with a 2-colour table and no image in it.
        data = b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff;"
    else:
        sys.exit("unknown kind " + kind)
    with open(path, "wb") as out:
        out.write(data)


def write_decoding(tool, path, out, background, size):
    if tool == "magick-upright":
        with tempfile.TemporaryDirectory() as folder:
            upright = os.path.join(folder, "upright.png")
            subprocess.check_call([CONVERT, path, "-auto-orient", upright])
            rgb = decode("magick", upright, background)
    else:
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
