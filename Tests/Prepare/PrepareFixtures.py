"""Fixtures and reference decodings for the orvane-prepare tests.

make KIND OUT          writes a picture that ImageMagick's convert does not make
decode TOOL IN OUT     decodes IN with Pillow ("pillow") or ImageMagick ("magick",
                       or "magick-upright": turned by its Exif orientation first;
                       "magick-srgb": converted to sRGB by its ICC profile with
                       ImageMagick's -profile and lcms2; "linear": Pillow's
                       values taken as linear light and encoded as sRGB;
                       "gif-frame": a GIF's first frame by Pillow, the screen
                       outside it transparent, as browsers show it),
    [--background RRGGBB] [--size WxH]
                       composes it over the background, scales it to the size
                       if given (Pillow's Lanczos), and writes width, height
                       (32-bit little-endian) and the RGB bytes, top row first.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image

from picture_tools import (CONVERT, bmp_bytes, bmp_file, colours, decode, info_header, pillow_bytes, png_chunk,
                           with_alpha)


def make(kind, path):
    rgba = with_alpha(colours(37, 23))
    height, width = rgba.shape[:2]
    if kind == "tga-rle":
        data = pillow_bytes(Image.fromarray(rgba, "RGBA"), "TGA", compression="tga_rle")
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
        data = bytearray(pillow_bytes(Image.fromarray(rgba[..., :3]), "JPEG"))
        table = data.index(b"\xff\xc4") + 5
        data[table:table + 16] = b"\xff" * 16
    elif kind.startswith("exif-jpeg-"):
        # A JPEG whose Exif block gives orientation 1 to 8.
        exif = Image.Exif()
        exif[0x0112] = int(kind[len("exif-jpeg-"):])
        data = pillow_bytes(Image.fromarray(rgba[..., :3]), "JPEG", quality=90, exif=exif)
    elif kind == "webp-lossy":
        data = pillow_bytes(Image.fromarray(rgba, "RGBA"), "WEBP", quality=80)
    elif kind == "webp-lossless":
        data = pillow_bytes(Image.fromarray(rgba, "RGBA"), "WEBP", lossless=True)
    elif kind == "webp-animated":
        frames = [Image.fromarray(rgba, "RGBA"), Image.fromarray(255 - rgba, "RGBA")]
        data = pillow_bytes(frames[0], "WEBP", save_all=True, append_images=frames[1:], lossless=True, duration=100)
    elif kind == "png-100000":
        # A header claiming 100000 x 100000 RGBA pixels (40 GB), and no pixels.
        data = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)) +
                png_chunk(b"IDAT", zlib.compress(b"\0" * 100)) + png_chunk(b"IEND", b""))
    elif kind == "webp-100000":
        # An extended WebP whose canvas is 100000 x 100000, then a small picture.
        small = pillow_bytes(Image.fromarray(rgba[..., :3]), "WEBP", lossless=True)[12:]
        vp8x = b"VP8X" + struct.pack("<I", 10) + b"\0" * 4 + struct.pack("<I", 99999)[:3] * 2
        body = b"WEBP" + vp8x + small
        data = b"RIFF" + struct.pack("<I", len(body)) + body
    elif kind == "jpeg-65500":
        # A JPEG whose frame header claims 65500 x 65500 pixels.
        data = bytearray(pillow_bytes(Image.fromarray(rgba[..., :3]), "JPEG"))
        frame = data.index(b"\xff\xc0") + 5
        data[frame:frame + 4] = struct.pack(">HH", 65500, 65500)
    elif kind == "huge-gif":
        # A GIF screen of 65535 x 65535 with a 2-colour table and a frame as large.
        data = (b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff" +
                b"," + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0) + b"\x02\x02\x44\x01\0;")
    elif kind == "svg":
        # A 200 x 150 drawing: a gradient, a circle, a diagonal line, text-free.
        data = (b'<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150">'
                b'<defs><linearGradient id="g"><stop offset="0" stop-color="#204080"/>'
                b'<stop offset="1" stop-color="#f0c020"/></linearGradient></defs>'
                b'<rect width="200" height="150" fill="url(#g)"/><circle cx="70" cy="75" r="50" fill="#c03030"/>'
                b'<path d="M0 150 L200 0" stroke="#ffffff" stroke-width="6"/></svg>')
    elif kind == "svg-external":
        # A blue 20 x 20 drawing with a red picture of the same folder over it,
        # named by its absolute path (librsvg draws it: red.png is what it shows).
        folder = os.path.dirname(os.path.abspath(path))
        Image.new("RGB", (20, 20), (255, 0, 0)).save(os.path.join(folder, "red.png"))
        data = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" '
                'height="20"><rect width="20" height="20" fill="#0000ff"/><image width="20" height="20" '
                'xlink:href="file://%s/red.png"/></svg>' % folder).encode()
    elif kind == "heic-other-thumbnail":
        # A 240 x 160 HEIC whose embedded thumbnail, 120 x 80, is another
        # picture (main.png and thumb.png beside it): heif-enc writes both as
        # pictures of one file, and an iref box then makes the second the
        # first's thumbnail, as heif-enc --thumb would.
        folder = os.path.dirname(os.path.abspath(path))
        y, x = np.mgrid[0:160, 0:240]
        main = Image.fromarray(np.stack([x, y * 3 // 2, 255 - x], axis=2).astype(np.uint8))  # smooth, lopsided
        main.save(os.path.join(folder, "main.png"))
        main.resize((120, 80), Image.LANCZOS).transpose(Image.FLIP_LEFT_RIGHT).save(os.path.join(folder, "thumb.png"))
        subprocess.check_call(["heif-enc", "-q", "90", "-o", path, os.path.join(folder, "main.png"),
                               os.path.join(folder, "thumb.png")], stdout=subprocess.DEVNULL)
        data = heif_with_thumbnail(open(path, "rb").read())
    elif kind == "png-gamma-1":
        # A PNG whose gAMA says its values are linear light (gamma 1.0), no cHRM, no profile.
        plain = pillow_bytes(Image.fromarray(rgba[..., :3]), "PNG")
        end_of_ihdr = 8 + 8 + 13 + 4
        data = plain[:end_of_ihdr] + png_chunk(b"gAMA", struct.pack(">I", 100000)) + plain[end_of_ihdr:]
    else:
        sys.exit("unknown kind " + kind)
    with open(path, "wb") as out:
        out.write(data)


def heif_with_thumbnail(data):
    """A HEIF file of two pictures (items 1 and 2, in a meta box before mdat)
    with an iref box making item 2 the thumbnail of item 1; the extents of
    iloc, absolute offsets in the file, moved past the box."""
    def box(at):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        return size, kind
    at = 0
    while box(at)[1] != b"meta":
        at += box(at)[0]
    meta, (meta_size, _) = at, box(at)
    iref = b"thmb" + struct.pack(">HHH", 2, 1, 1)
    iref = struct.pack(">I", 12 + 8 + len(iref) - 4) + b"iref" + b"\0" * 4 + struct.pack(">I", 8 + len(iref) - 4) + iref
    out = bytearray(data[:meta + meta_size] + iref + data[meta + meta_size:])
    out[meta:meta + 4] = struct.pack(">I", meta_size + len(iref))
    at = meta + 12
    while box(at)[1] != b"iloc":
        at += box(at)[0]
    version, sizes, base_and_index = data[at + 8], data[at + 12], data[at + 13]
    offset_size, length_size, base_size = sizes >> 4, sizes & 15, base_and_index >> 4
    if version != 0 or offset_size not in (0, 4) or base_size not in (0, 4):
        sys.exit("heif-enc wrote an iloc box this fixture does not know")

    def move(at):
        out[at:at + 4] = struct.pack(">I", struct.unpack(">I", data[at:at + 4])[0] + len(iref))
    count, at = struct.unpack(">H", data[at + 14:at + 16])[0], at + 16
    for _ in range(count):
        if base_size:
            move(at + 4)  # the item's base offset, which its extents' offsets add to
        extents, at = struct.unpack(">H", data[at + 4 + base_size:at + 6 + base_size])[0], at + 6 + base_size
        for _ in range(extents):
            if offset_size and not base_size:
                move(at)
            at += offset_size + length_size
    return bytes(out)


SRGB_PROFILE = "/usr/share/color/icc/sRGB.icc"  # icc-profiles-free


def srgb_from_linear(values):
    linear = values / 255.0
    encoded = np.where(linear <= 0.0031308, linear * 12.92, 1.055 * np.power(linear, 1 / 2.4) - 0.055)
    return np.round(encoded * 255).astype(np.uint8)


def gif_frame(path, background):
    # Pillow fills the screen outside the first frame with the GIF's
    # background colour; libvips leaves it transparent when the GIF has a
    # transparent colour, and black when it has none.
    picture = Image.open(path)
    left, top, right, bottom = picture.tile[0][1]
    transparent = "transparency" in picture.info
    rgba = np.array(picture.convert("RGBA"))
    outside = np.ones(rgba.shape[:2], bool)
    outside[top:bottom, left:right] = False
    rgba[outside] = (0, 0, 0, 0 if transparent else 255)
    over = np.array(Image.new("RGBA", picture.size, "#" + background))
    return np.asarray(Image.alpha_composite(Image.fromarray(over), Image.fromarray(rgba)).convert("RGB"))


def write_decoding(tool, path, out, background, size):
    with tempfile.TemporaryDirectory() as folder:
        converted = os.path.join(folder, "converted.png")
        if tool == "magick-upright":
            subprocess.check_call([CONVERT, path, "-auto-orient", converted])
            rgb = decode("magick", converted, background)
        elif tool == "magick-srgb":
            subprocess.check_call([CONVERT, path, "-profile", SRGB_PROFILE, "-depth", "8", converted])
            rgb = decode("pillow", converted, background)
        elif tool == "linear":
            rgb = srgb_from_linear(decode("pillow", path, background).astype(np.float64))
        elif tool == "gif-frame":
            rgb = gif_frame(path, background)
        else:
            rgb = decode(tool, path, background)
    height, width = rgb.shape[:2]
    if size:
        width, height = map(int, size.split("x"))
        rgb = Image.fromarray(rgb).resize((width, height), Image.LANCZOS)
    with open(out, "wb") as stream:
        stream.write(struct.pack("<II", width, height) + rgb.tobytes())


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[0] == "make":
        make(args[1], args[2])
    else:
        options = dict(zip(args[4::2], args[5::2]))
        write_decoding(args[1], args[2], args[3], options.get("--background", "000000"), options.get("--size"))
