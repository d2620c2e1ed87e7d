#!/usr/bin/python3
"""What independent decoders read from a bitmap, for the BMP reader's tests.

  ReferenceDecoders.py decode TOOL FILE [TRANSFORM] [--over RRGGBB]
      prints "WIDTH HEIGHT DEPTH\\n" and then the picture as Red, Green, Blue,
      Alpha samples, top row first: 8 bits each (DEPTH 8), or 16 bits
      little-endian (DEPTH 16) for TOOL magick16. --over composes the picture
      over that colour first (Pillow's alpha_composite), as orvane-prepare does.
      TOOL: pillow, magick or magick16 (ImageMagick's 16-bit samples, whose
      top bits are the stored field of a bit-field pixel however ImageMagick
      widens it), read live; rle, the model of RleModel.py; or recorded-pillow,
      recorded-magick, recorded-magick16: that tool's decoding of the file
      kept in Recorded/ (Recorded/README.md). A live tool refusing the file
      ends with one line saying the tool changed and which version is here.
  ReferenceDecoders.py record TOOL FILE
      keeps the live TOOL's decoding of FILE (below bmpsuite/) in Recorded/.
      TRANSFORM makes a file the decoder reads from one it does not:
        4-bit     a 2-bit bitmap with every index moved into a 4-bit nibble
        map-256   biClrUsed set to 256: the entries an 8-bit index reaches
        payload   the JPEG or PNG file inside a bitmap of biCompression 4 or 5
                  (biSizeImage bytes from bfOffBits)
"""
import gzip
import io
import pathlib
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

import RleModel

CONVERT = "/usr/bin/convert"  # Debian's ImageMagick, whatever else is on PATH
HERE = pathlib.Path(__file__).resolve().parent
SUITE = HERE.parent / "Data" / "bmpsuite"
RECORDED = HERE / "Recorded"
PACKAGES = {"pillow": "python3-pil", "magick": "imagemagick-6.q16", "magick16": "imagemagick-6.q16"}


def as_4_bit(data):
    """The 2-bit bitmap data as a 4-bit one: same header and colour map."""
    off_bits, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    rows = abs(height)
    stride2 = (width * 2 + 31) // 32 * 4
    stride4 = (width * 4 + 31) // 32 * 4
    pixels = bytearray()
    for row in range(rows):
        stored = data[off_bits + row * stride2:off_bits + (row + 1) * stride2]
        indices = [(stored[x // 4] >> (6 - 2 * (x % 4))) & 3 for x in range(width)]
        out = bytearray(stride4)
        for x, index in enumerate(indices):
            out[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += out
    header = bytearray(data[:off_bits])
    struct.pack_into("<H", header, 28, 4)
    struct.pack_into("<I", header, 34, len(pixels))
    struct.pack_into("<I", header, 2, len(header) + len(pixels))
    return bytes(header) + bytes(pixels)


def map_256(data):
    out = bytearray(data)
    struct.pack_into("<I", out, 46, 256)
    return bytes(out)


def payload(data):
    off_bits, = struct.unpack_from("<I", data, 10)
    size_image, = struct.unpack_from("<I", data, 34)
    return data[off_bits:off_bits + size_image]


TRANSFORMS = {"4-bit": as_4_bit, "map-256": map_256, "payload": payload}


def installed(tool):
    """The Debian package and version of a live tool, for the line saying it changed."""
    version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", PACKAGES[tool]],
                             capture_output=True, text=True).stdout
    return "%s %s" % (PACKAGES[tool], version or "(not installed as a package)")


def changed(tool):
    sys.exit("the reference tool changed: %s does not decode the file, which it read when the table "
             "was written; installed: %s" % ("Pillow" if tool == "pillow" else "ImageMagick", installed(tool)))


def pillow(data):
    try:
        picture = Image.open(io.BytesIO(data))
        return np.asarray(picture.convert("RGBA")), 8
    except Exception:
        changed("pillow")


def magick(data, depth):
    # The file goes through standard input; the data decides its format.
    size = subprocess.run([CONVERT, "-[0]", "-format", "%w %h", "info:"], input=data,
                          capture_output=True).stdout.split()
    if len(size) != 2:
        changed("magick16" if depth == 16 else "magick")
    width, height = map(int, size)
    samples = subprocess.run([CONVERT, "-[0]", "-depth", str(depth), "-endian", "LSB", "rgba:-"],
                             input=data, capture_output=True).stdout
    kind = np.uint8 if depth == 8 else np.dtype("<u2")
    if len(samples) != width * height * 4 * (depth // 8):
        sys.exit("ImageMagick gives no whole picture")
    return np.frombuffer(samples, kind).reshape(height, width, 4), depth


def encoded(picture, depth):
    height, width = picture.shape[:2]
    return b"%d %d %d\n" % (width, height, depth) + picture.tobytes()


def recorded_path(tool, path):
    name = pathlib.Path(path).resolve().relative_to(SUITE)
    return RECORDED / tool / name.with_suffix(".rgba.gz")


def recorded(tool, path):
    kept = recorded_path(tool, path)
    if not kept.exists():
        sys.exit("nothing recorded for the file: %s" % kept)
    header, samples = gzip.decompress(kept.read_bytes()).split(b"\n", 1)
    width, height, depth = map(int, header.split())
    kind = np.uint8 if depth == 8 else np.dtype("<u2")
    return np.frombuffer(samples, kind).reshape(height, width, 4), depth


def live(tool, data):
    if tool == "pillow":
        return pillow(data)
    return magick(data, 16 if tool == "magick16" else 8)


def decode(tool, path, transform, over):
    data = open(path, "rb").read()
    if transform:
        data = TRANSFORMS[transform](data)
    if tool == "rle":
        picture, depth = RleModel.decode(data), 8
    elif tool.startswith("recorded-"):
        picture, depth = recorded(tool[len("recorded-"):], path)
    else:
        picture, depth = live(tool, data)
    if over:
        background = Image.new("RGBA", (picture.shape[1], picture.shape[0]), "#" + over)
        picture = np.asarray(Image.alpha_composite(background, Image.fromarray(picture, "RGBA")))
    sys.stdout.buffer.write(encoded(picture, depth))


def record(tool, path):
    picture, depth = live(tool, open(path, "rb").read())
    kept = recorded_path(tool, path)
    kept.parent.mkdir(parents=True, exist_ok=True)
    # mtime 0: the same decoding gives the same bytes.
    kept.write_bytes(gzip.compress(encoded(picture, depth), 9, mtime=0))


def main():
    arguments = sys.argv[1:]
    over = None
    if "--over" in arguments:
        at = arguments.index("--over")
        over = arguments[at + 1]
        del arguments[at:at + 2]
    if arguments[0] == "decode":
        decode(arguments[1], arguments[2], arguments[3] if len(arguments) > 3 else None, over)
    elif arguments[0] == "record":
        record(arguments[1], arguments[2])
    else:
        sys.exit("unknown command " + arguments[0])


if __name__ == "__main__":
    main()
