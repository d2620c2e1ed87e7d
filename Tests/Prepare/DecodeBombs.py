"""Small hostile pictures (each under 100 KB, made here) that cost a decoder
gigabytes, minutes or a crash, run through the tools as a user meets them:
orvane-prepare fitting them to a screen and orvane-preview reading the
header for its advice. Each ends in one line, exit 1 (orvane-preview: its
refusal, exit 3; a drawing rendered at the fitted size may simply be drawn), within the confined decoding's default budget (peak
resident memory of 256 MiB, 10 s of processor time and two seconds' grace, as
the child's getrusage tells), no temporary file left and an existing output
untouched.

DecodeBombs.py ORVANE_PREPARE ORVANE_PREVIEW WORK_DIR CJXL
"""
import base64
import os
import re
import shutil
import struct
import subprocess
import sys

from PIL import Image

from picture_tools import bmp_bytes, info_header, pillow_bytes
from suite import check, finish

PEAK_MIB = 256
# 10 s, and what the kernel's tick and the signal take to stop every thread on a busy machine.
CPU_SECONDS = 12
SIDE = 16384
SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}">{body}</svg>'

# What a refusal within the budget says.
BUDGET = (r"(decoding needed more than \d+ MiB|decoding took (longer|more) than \d+ s.*|"
          r"the \w+ picture, \d+x\d+, is decoded at its full size, about \d+ MiB, more than the decoding's \d+ MiB "
          r"\(--memory-limit\))")
CRASH = r"the SVG renderer crashed \(SIG(SEGV|ABRT)\)"
DAMAGED = r"cannot decode it as [\w ]+ \(.*\)"
CLAIM = r"the picture claims \d+x\d+ pixels, over the limit of \d+ pixels"
# A drawing rendered at the fitted size may also simply be drawn, within the budget.
DRAWN = None
# What a drawing leaves out says so on standard error.
UNDRAWN_DATA = (r"a data: picture of \d+x\d+ is not drawn: it takes about \d+ MiB decoded, more than the "
                r"decoding's \d+ MiB \(--memory-limit\)")


def svg(body, w=1000, h=1000):
    return SVG.format(w=w, h=h, body=body).encode()


def entity():
    # One 3,900-character entity used 30,000 times in a text.
    return (b'<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "' + b"A" * 3900 + b'">]>' +
            svg("<text y=\"50\">" + "&a;" * 30000 + "</text>", 100, 100))


def filtered(primitive, shapes=1, side=1000):
    rects = "".join(f'<rect x="{i % 100}" y="{i % 77}" width="{side - 100}" height="{side - 100}" filter="url(#f)"/>'
                    for i in range(shapes))
    return svg(f'<filter id="f">{primitive}</filter>{rects}', side, side)


def patterns(depth=700):
    nested = "".join(f'<pattern id="p{i}" width="10" height="10" patternUnits="userSpaceOnUse">'
                     f'<rect width="10" height="10" fill="url(#p{i + 1})"/></pattern>' for i in range(depth))
    return svg(f"<defs>{nested}</defs><rect width=\"100\" height=\"100\" fill=\"url(#p0)\"/>", 100, 100)


def convolution(order=50):
    kernel = " ".join(["1"] * order * order)
    return filtered(f'<feConvolveMatrix order="{order}" kernelMatrix="{kernel}"/>', side=100)


def png_data_image(side=SIDE):
    # A 16384 x 16384 1-bit PNG (33 KB) drawn as an SVG's data: image.
    picture = pillow_bytes(Image.new("1", (side, side)), "PNG", optimize=True)
    href = "data:image/png;base64," + base64.b64encode(picture).decode()
    return svg(f'<image width="100" height="100" href="{href}"/>', 100, 100)


def jxl_claiming(cjxl, work):
    # An 8 x 8 grey codestream whose size header is rewritten to claim
    # 16384 x 16384: the small form (1 bit, 5 bits of height / 8 - 1, 3 bits
    # of ratio) becomes the large (1 bit, a 2-bit selector and 13 bits of
    # height - 1, the same ratio), the bits after it moved along.
    source, coded = os.path.join(work, "small.png"), os.path.join(work, "small.jxl")
    Image.new("L", (8, 8), 128).save(source)
    subprocess.run([cjxl, "-d", "0", source, coded], check=True, capture_output=True)
    data = open(coded, "rb").read()
    assert data[:2] == b"\xff\x0a"
    bits = "".join(f"{byte:08b}"[::-1] for byte in data[2:])
    assert bits[0] == "1", "an 8x8 codestream has a small size header"
    ratio, rest = bits[6:9], bits[9:]
    large = "0" + "10" + f"{SIDE - 1:013b}"[::-1] + ratio + rest
    large += "0" * (-len(large) % 8)
    return b"\xff\x0a" + bytes(int(large[at:at + 8][::-1], 2) for at in range(0, len(large), 8))


def gif():
    # A 16384 x 16384 screen and one 1 x 1 frame far inside it.
    frame = struct.pack("<BHHHHB", 0x2C, 16000, 16000, 1, 1, 0x80) + b"\0\0\0\xff\xff\xff" + b"\x02\x02\x44\x01\x00"
    return b"GIF89a" + struct.pack("<HHBBB", SIDE, SIDE, 0, 0, 0) + frame + b"\x3b"


def riff_chunk(kind, payload):
    return kind + struct.pack("<I", len(payload)) + payload + b"\0" * (len(payload) & 1)


def animated_webp():
    # A 16383 x 16383 canvas and one 1 x 1 lossless frame.
    vp8l = pillow_bytes(Image.new("RGBA", (1, 1), (1, 2, 3, 255)), "WEBP", lossless=True)[12:]
    canvas = struct.pack("<I", SIDE - 2)[:3]
    frame = b"\0" * 6 + b"\0" * 6 + struct.pack("<I", 100)[:3] + b"\0" + vp8l
    body = (riff_chunk(b"VP8X", struct.pack("<I", 0x12) + canvas + canvas) +
            riff_chunk(b"ANIM", b"\0" * 4 + b"\0\0") + riff_chunk(b"ANMF", frame))
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WEBP" + body


def rle_bitmap(bits, height=SIDE, file_header=True):
    # A 16384 x 16384 run-length encoded bitmap: its data ends the picture at once.
    colours = b"\0\0\0\0\xff\xff\xff\0"
    info = info_header(SIDE, height, bits, compression=1 if bits == 8 else 2, size_image=4, clr_used=2)
    data = b"\0\1"
    return bmp_bytes(info, data, colours) if file_header else info + colours + data


def ico():
    # An ICO whose one (256 x 256) entry is that bitmap, twice its height for the mask.
    image = rle_bitmap(8, 2 * SIDE, file_header=False)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 8, len(image), 22) + image


def cases(cjxl, work):
    return [
        ("svg-entity-text", entity(), BUDGET),
        ("svg-huge-blur", filtered('<feGaussianBlur stdDeviation="5000"/>', side=10000), DRAWN),
        ("svg-claiming-past-the-limit", filtered('<feGaussianBlur stdDeviation="5000"/>', side=20000), CLAIM),
        # Past libvips's own limit, which took it for 1x1.
        ("svg-claiming-1e9", svg('<rect width="10" height="10"/>', "1e9", "1e9"), CLAIM),
        ("svg-turbulence", filtered('<feTurbulence baseFrequency="0.01" numOctaves="100000000"/>'), BUDGET),
        ("svg-blurred-rectangles", filtered('<feGaussianBlur stdDeviation="40"/>', 1500, 4000), BUDGET),
        ("svg-nested-patterns", patterns(), CRASH),
        ("svg-convolution", convolution(), CRASH),
        ("svg-data-png", png_data_image(), DRAWN, UNDRAWN_DATA),
        ("svg-small-data-png", png_data_image(64), DRAWN),
        ("jxl-claim", jxl_claiming(cjxl, work), BUDGET + "|" + DAMAGED),
        ("gif-screen", gif(), BUDGET),
        ("webp-animated-canvas", animated_webp(), BUDGET + "|" + DAMAGED),
        # Decoded a row at a time: the fit is drawn.
        ("bmp-rle8", rle_bitmap(8), DRAWN),
        ("bmp-rle4", rle_bitmap(4), DRAWN),
        ("ico-rle8", ico(), BUDGET),
    ]


def run_measured(command, work):
    """Exit status, standard output and error, peak resident MiB and processor seconds of command,
    its children's (the confined decoding) included, as /usr/bin/time reads them: a child of
    this script would start from the script's own peak."""
    paths = [os.path.join(work, name) for name in ("run.stdout", "run.stderr", "run.usage")]
    with open(paths[0], "wb") as out, open(paths[1], "wb") as err:
        status = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", paths[2]] + command, stdout=out,
                                stderr=err).returncode
    texts = []
    for path in paths:
        texts.append(open(path, errors="replace").read())
        os.remove(path)
    peak, user, system = texts[2].split()[-3:]
    return status, texts[0], texts[1], int(peak) / 1024, float(user) + float(system)


def main():
    prepare, preview, work, cjxl = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name, data, expected, *notice in cases(cjxl, work):
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(data)
        check(len(data) < 100 * 1024, f"{name}: {len(data)} bytes, not under 100 KB")
        output = os.path.join(work, "old.bmp")
        with open(output, "wb") as out:
            out.write(b"the old output")
        prepared = (rf"{re.escape(output)}: .*\n" if expected is None else
                    rf"orvane-prepare: {re.escape(path)}: ({expected})\n")
        runs = [("orvane-prepare", [prepare, "--screen", "1920x1080", path, output], 0 if expected is None else 1,
                 prepared),
                ("orvane-preview", [preview, path], 3, r"Unsupported: .*\n")]
        for tool, command, code, line in runs:
            status, out, err, peak, cpu = run_measured(command, work)
            said = out if tool == "orvane-preview" or status == 0 else err
            print(f"{name} ({len(data)} bytes), {tool}: exit {status}, peak {peak:.0f} MiB, {cpu:.1f} s: "
                  f"{said.strip()[-100:]}")
            # A drawing drawn says on standard error what it leaves out, and only that.
            told = rf"orvane-prepare: {re.escape(path)}: {notice[0]}\n" if notice else ""
            check(status == code and re.fullmatch(line, said) and not (tool == "orvane-preview" and err != "") and
                  not (status == 0 and tool == "orvane-prepare" and not re.fullmatch(told, err)),
                  f"{name}, {tool}: exit {status}, {out!r}, {err!r}")
            check(cpu <= CPU_SECONDS, f"{name}, {tool}: {cpu:.1f} s of processor time")
            check(peak <= PEAK_MIB, f"{name}, {tool}: peaked at {peak:.0f} MiB")
        left = sorted(entry for entry in os.listdir(work) if entry.startswith("old.bmp."))
        check(not left and (expected is None or open(output, "rb").read() == b"the old output"),
              f"{name}: the old output changed or a temporary file is left: {left}")
    finish()


if __name__ == "__main__":
    main()
