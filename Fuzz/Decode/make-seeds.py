#!/usr/bin/python3
"""Writes the decoders' fuzz seeds: small pictures of every format and kind
that orvane-prepare's suite makes, by Pillow and ImageMagick, plus the
decompression bombs. Usage: make-seeds.py FOLDER [FILE...] (files after the
folder, e.g. the BMP Suite's, are copied in as they are)."""
import io
import os
import shutil
import subprocess
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "Tests", "Support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "Tests", "Prepare"))
from picture_tools import CONVERT, colours, with_alpha  # noqa: E402
from PictureTools import make  # noqa: E402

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
}


def pillow(form, picture, **options):
    out = io.BytesIO()
    picture.save(out, form, **options)
    return out.getvalue()


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, options in MAGICK.items():
        *flags, form = options
        subprocess.check_call([CONVERT, "rose:", "-crop", "13x7+20+20", "+repage", *flags,
                               form + os.path.join(folder, name)])
    rgba = Image.fromarray(RGBA, "RGBA")
    seeds = {
        "rgba.png": pillow("PNG", rgba),
        "grey-alpha.png": pillow("PNG", rgba.convert("LA")),
        "baseline.jpg": pillow("JPEG", rgba.convert("RGB"), quality=70),
        "animated.gif": pillow("GIF", rgba.convert("P"), save_all=True, append_images=[rgba.rotate(180).convert("P")],
                               transparency=0),
        "lossy.webp": pillow("WEBP", rgba, quality=50),
        "lossless.webp": pillow("WEBP", rgba, lossless=True),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    # The suite's own kinds: Exif orientations, an animated WebP, the bombs.
    for kind in ["exif-jpeg-6", "exif-jpeg-8", "webp-animated", "png-100000", "webp-100000", "jpeg-65500",
                 "huge-gif", "jpeg-dht-overflow"]:
        make(kind, os.path.join(folder, kind))
    for path in sys.argv[2:]:
        shutil.copy(path, os.path.join(folder, os.path.basename(path)))


if __name__ == "__main__":
    main()
