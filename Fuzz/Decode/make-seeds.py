#!/usr/bin/python3
"""Writes the decoders' fuzz seeds: small pictures of every format and kind
that orvane-prepare's suite makes, by Pillow, ImageMagick and each format's
own encoder (heif-enc, avifenc, cjxl), plus the decompression bombs. Usage: make-seeds.py FOLDER [FILE...] (files after the
folder, e.g. the BMP Suite's, are copied in as they are), with Tests/Support and Tests/Prepare on
PYTHONPATH (Scripts/fuzz.sh sets them)."""
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

from picture_tools import CONVERT, bmp_bytes, colour_map, colours, info_header, pillow_bytes, with_alpha
from PrepareFixtures import make

# Pictures of a few pixels keep inputs short; odd sides reach the edge cases.
RGBA = with_alpha(colours(13, 7))

# ImageMagick writes these from a 13 x 7 crop of its rose: picture.
MAGICK = {
    "png16.png": ["-depth", "16", "PNG64:"],
    "grey2.png": ["-colorspace", "gray", "-depth", "2", "PNG:"],
    "palette-trns.png": ["-colors", "8", "-fuzz", "10%", "-transparent", "white", "PNG8:"],
    "adam7.png": ["-interlace", "PNG", "PNG24:"],
    "progressive.jpg": ["-interlace", "JPEG", "JPEG:"],
    "cmyk.jpg": ["-colorspace", "CMYK", "JPEG:"],
    "grey.jpg": ["-colorspace", "gray", "JPEG:"],
    "interlaced.gif": ["-interlace", "GIF", "GIF:"],
    "rle.tga": ["-compress", "RLE", "TGA:"],
    "rose.ppm": ["PPM:"],
    "rose.pgm": ["PGM:"],
    "lzw.tif": ["-compress", "LZW", "TIFF:"],
    "deflate16.tif": ["-depth", "16", "-compress", "Zip", "TIFF:"],
    "jpeg.tif": ["-compress", "JPEG", "TIFF:"],
    "adobe.jpg": ["-profile", "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", "JPEG:"],
    "icon.ico": ["-resize", "16x16!", "ICO:"],
}

# Formats only their own encoders write, from a small PNG.
ENCODERS = {
    "small.heic": lambda png, out: ["heif-enc", "-q", "30", "-o", out, png],
    "small.avif": lambda png, out: ["avifenc", png, out],
    "small.jxl": lambda png, out: ["cjxl", "-d", "1", png, out],
    "lossless.jxl": lambda png, out: ["cjxl", "-d", "0", png, out],
}


def bitmaps():
    """Small bitmaps of the layouts the BMP Suite has only in files longer
    than the fuzzer's inputs, or not at all: each header kind, 2 and 64 bits,
    masks with alpha, RLE4 and RLE24 escapes, a JPEG and a PNG inside."""
    entries = colour_map([(10 * i, 255 - 20 * i, 7 * i) for i in range(4)])
    core = struct.pack("<IHHHH", 12, 4, 3, 1, 8)
    os2_16 = struct.pack("<IiiHH", 16, 4, 3, 1, 4)
    masks_v3 = struct.pack("<4I", 0xF00, 0xF0, 0xF, 0xF000)
    rle4 = bytes([4, 0x12, 0, 0, 0, 3, 0x12, 0x30, 0, 2, 1, 1, 2, 0x33, 0, 1])
    rle24 = bytes([2, 1, 2, 3, 0, 0, 0, 3]) + bytes(range(9)) + bytes([0, 0, 2, 1, 0, 0, 1])
    jpeg = pillow_bytes(Image.fromarray(RGBA[..., :3]), "JPEG", quality=50)
    png = pillow_bytes(Image.fromarray(RGBA, "RGBA"), "PNG")
    return {
        "os2-core.bmp": bmp_bytes(core, bytes(range(12)), bytes([3, 2, 1, 6, 5, 4])),  # 3-byte entries
        "os2-16.bmp": bmp_bytes(os2_16, bytes(12), entries),
        "os2-rle24.bmp": bmp_bytes(info_header(4, 3, 24, 4, size=64) + bytes(24), rle24),
        "2-bit.bmp": bmp_bytes(info_header(5, 3, 2, clr_used=4), bytes([0x1B, 0x80, 0, 0] * 3), entries),
        "64-bit.bmp": bmp_bytes(info_header(2, 2, 64), struct.pack("<16H", *range(0, 16 * 600, 600))),
        "v3-alpha-16.bmp": bmp_bytes(info_header(3, 2, 16, 3, size=56) + masks_v3, bytes(16)),
        "alphabitfields.bmp": bmp_bytes(info_header(2, 2, 32, 6), bytes(range(16)),
                                        struct.pack("<4I", 0xFF000000, 0xFF0000, 0xFF00, 0xFF)),
        "rle4-delta.bmp": bmp_bytes(info_header(5, 3, 4, 2, clr_used=4), rle4, entries),
        "rle8-topdown.bmp": bmp_bytes(info_header(3, -2, 8, 1, clr_used=4), bytes([3, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1]),
                                      entries),
        "jpeg-inside.bmp": bmp_bytes(info_header(13, 7, 0, 4, size_image=len(jpeg)), jpeg),
        "png-inside.bmp": bmp_bytes(info_header(13, 7, 0, 5, size_image=len(png)), png),
    }


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, options in MAGICK.items():
        *flags, form = options
        subprocess.check_call([CONVERT, "rose:", "-crop", "13x7+20+20", "+repage", *flags,
                               form + os.path.join(folder, name)])
    rgba = Image.fromarray(RGBA, "RGBA")
    seeds = {
        "rgba.png": pillow_bytes(rgba, "PNG"),
        "grey-alpha.png": pillow_bytes(rgba.convert("LA"), "PNG"),
        "baseline.jpg": pillow_bytes(rgba.convert("RGB"), "JPEG", quality=70),
        "animated.gif": pillow_bytes(rgba.convert("P"), "GIF", save_all=True,
                                     append_images=[rgba.rotate(180).convert("P")], transparency=0),
        "lossy.webp": pillow_bytes(rgba, "WEBP", quality=50),
        "lossless.webp": pillow_bytes(rgba, "WEBP", lossless=True),
    }
    # Larger than the fit the fuzzer asks of an input of odd length (64 x 48),
    # so that WebP is shrunk on load; a byte past the RIFF chunk makes the
    # length odd.
    fitted = rgba.resize((130, 70), Image.NEAREST)
    for name, data in {"webp-shrunk-lossy": pillow_bytes(fitted, "WEBP", quality=50),
                       "webp-shrunk-lossless": pillow_bytes(fitted, "WEBP", lossless=True),
                       "webp-shrunk-thin": pillow_bytes(Image.new("RGB", (2, 300), (192, 128, 64)), "WEBP",
                                                        lossless=True)}.items():
        seeds[name] = data + b"\0" * (1 - len(data) % 2)
    seeds["drawing.svg"] = (b'<svg xmlns="http://www.w3.org/2000/svg" width="13" height="7">'
                            b'<rect width="13" height="7" fill="#336699"/><circle cx="4" cy="3" r="3"/></svg>')
    seeds["png-icon.ico"] = (struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 13, 7, 0, 0, 1, 32,
                                                                         len(seeds["rgba.png"]), 22) +
                             seeds["rgba.png"])
    seeds.update(bitmaps())
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    # The suite's own kinds: Exif orientations, an animated WebP, the bombs.
    for kind in ["exif-jpeg-6", "exif-jpeg-8", "webp-animated", "png-100000", "webp-100000", "jpeg-65500",
                 "huge-gif", "jpeg-dht-overflow"]:
        make(kind, os.path.join(folder, kind))
    png = os.path.join(folder, "rgba.png")
    for name, command in ENCODERS.items():
        subprocess.check_call(command(png, os.path.join(folder, name)), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for kind in ["png-gamma-1", "svg"]:
        make(kind, os.path.join(folder, kind))
    for path in sys.argv[2:]:
        shutil.copy(path, os.path.join(folder, os.path.basename(path)))


if __name__ == "__main__":
    main()
