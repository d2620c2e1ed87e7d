#!/usr/bin/python3
"""Independent decoders and writers for the conformance tests.

  ImageTools.py source OUT.png              the test picture both tools start from
  ImageTools.py pillow-write MODE SRC OUT   SRC converted to the Pillow MODE, saved as BMP
  ImageTools.py decode pillow|magick|recorded-pillow FILE [--full-map]
      prints "WIDTH HEIGHT\\n" and then the picture as RGB bytes, top row first.
      --full-map clears biClrUsed first, so the decoder reads the whole colour
      map the depth implies from byte 54 on. recorded-pillow is Pillow's
      decoding of a BMP Suite file kept in Tests/BmpReader/Recorded.
"""
import sys
import tempfile

from PIL import Image

from picture_tools import colours, decode, pillow_bmp
import ReferenceDecoders

WIDTH, HEIGHT = 37, 13  # odd: every depth's rows need padding


def print_decoding(tool, path, full_map):
    if full_map:
        data = bytearray(open(path, "rb").read())
        data[46:50] = bytes(4)
        with tempfile.NamedTemporaryFile(suffix=".bmp") as copy:
            copy.write(data)
            copy.flush()
            return print_decoding(tool, copy.name, False)
    if tool.startswith("recorded-"):
        rgb = ReferenceDecoders.recorded(tool[len("recorded-"):], path)[0][:, :, :3]
    else:
        try:
            rgb = decode(tool, path)
        except Exception:
            ReferenceDecoders.changed(tool)
    sys.stdout.buffer.write(b"%d %d\n" % (rgb.shape[1], rgb.shape[0]) + rgb.tobytes())


def main():
    command = sys.argv[1]
    if command == "source":
        Image.fromarray(colours(WIDTH, HEIGHT)).save(sys.argv[2])
    elif command == "pillow-write":
        mode, source, out = sys.argv[2:5]
        pillow_bmp(decode("pillow", source), mode, out)
    elif command == "decode":
        print_decoding(sys.argv[2], sys.argv[3], "--full-map" in sys.argv[4:])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
