"""orvane-preview on pictures written by ImageMagick and Pillow: each must be
accepted, and the PNG and PPM it writes must hold the pixels that Pillow
decodes from the same bitmap.

usage: RealTools.py ORVANE_PREVIEW SCRATCH_FOLDER
"""
import os
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image

from picture_tools import CONVERT, colours, decode, pillow_bmp, with_alpha
from suite import check, finish

PREVIEW, FOLDER = sys.argv[1], sys.argv[2]
HEIGHT, WIDTH = 23, 37  # odd sizes: every depth has row padding

shutil.rmtree(FOLDER, ignore_errors=True)
os.makedirs(FOLDER)
os.chdir(FOLDER)

RGB = colours(WIDTH, HEIGHT)
Image.fromarray(RGB, "RGB").save("rgb.png")
Image.fromarray(with_alpha(RGB), "RGBA").save("rgba.png")

# name -> how it is written
WRITERS = {
    "magick-24": [CONVERT, "rgb.png", "-compress", "none", "BMP3:magick-24.bmp"],
    "magick-alpha": [CONVERT, "rgba.png", "-compress", "none", "BMP3:magick-alpha.bmp"],
    "magick-8": [CONVERT, "rgb.png", "-colors", "200", "-type", "palette", "-compress", "none", "BMP3:magick-8.bmp"],
    "magick-4": [CONVERT, "rgb.png", "-colors", "16", "-type", "palette", "-compress", "none", "BMP3:magick-4.bmp"],
    "magick-1": [CONVERT, "rgb.png", "-monochrome", "-compress", "none", "BMP3:magick-1.bmp"],
}
for mode in ["1", "L", "P", "RGB", "RGBA"]:
    WRITERS["pillow-" + mode] = mode

for name, writer in WRITERS.items():
    bmp = name + ".bmp"
    if isinstance(writer, list):
        subprocess.run(writer, check=True)
    else:
        pillow_bmp(RGB, writer, bmp)
    expected = decode("pillow", bmp)
    for extension in ["png", "ppm"]:
        out = "%s.%s" % (name, extension)
        run = subprocess.run([PREVIEW, bmp, out], capture_output=True, text=True)
        line = run.stdout.split("\n")[0]
        if not check(run.returncode == 0 and line == "Success %dx%d" % (WIDTH, HEIGHT),
                     "%s: exit %d, %r %s" % (out, run.returncode, line, run.stderr.strip())):
            continue
        got = decode("pillow", out)
        check(got.shape == expected.shape and np.array_equal(got, expected),
              "%s: pixels differ from Pillow's decoding of %s" % (out, bmp))

finish()
