#!/usr/bin/python3
"""Independent decoders and writers for the conformance tests.

  ImageTools.py source OUT.png              the test picture both tools start from
  ImageTools.py pillow-write MODE SRC OUT   SRC converted to the Pillow MODE, saved as BMP
  ImageTools.py decode pillow|magick FILE [--full-map]
      prints "WIDTH HEIGHT\\n" and then the picture as RGB bytes, top row first.
      --full-map clears biClrUsed first, so the decoder reads the whole colour
      map the depth implies from byte 54 on.
"""
import io
import subprocess
import sys

from PIL import Image

WIDTH, HEIGHT = 37, 13  # odd: every depth's rows need padding


def source(out):
    picture = Image.new("RGB", (WIDTH, HEIGHT))
    picture.putdata([((x * 7 + y * 3) % 256, (x * y * 5) % 256, (255 - x * 6) % 256)
                     for y in range(HEIGHT) for x in range(WIDTH)])
    picture.save(out)


def pillow_write(mode, src, out):
    picture = Image.open(src)
    if mode == "RGBA":
        picture = picture.convert("RGBA")
        picture.putalpha(Image.linear_gradient("L").resize(picture.size))
    else:
        picture = picture.convert(mode)
    picture.save(out, "BMP")


def decode(tool, path, full_map):
    data = bytearray(open(path, "rb").read())
    if full_map:
        data[46:50] = bytes(4)
    if tool == "pillow":
        picture = Image.open(io.BytesIO(bytes(data))).convert("RGB")
        width, height, rgb = picture.width, picture.height, picture.tobytes()
    else:
        run = lambda *args: subprocess.run(["convert", "bmp:-", *args], input=bytes(data),
                                           capture_output=True, check=True).stdout
        width, height = map(int, run("-format", "%w %h", "info:").split())
        rgb = run("-depth", "8", "rgb:-")
    sys.stdout.buffer.write(b"%d %d\n" % (width, height) + rgb)


def main():
    command = sys.argv[1]
    if command == "source":
        source(sys.argv[2])
    elif command == "pillow-write":
        pillow_write(*sys.argv[2:5])
    elif command == "decode":
        decode(sys.argv[2], sys.argv[3], "--full-map" in sys.argv[4:])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
