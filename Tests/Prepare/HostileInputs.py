"""Tiny damaged files whose headers claim a large picture (or, one, a large
chunk), run through the
installed way a user meets them: orvane-prepare refuses each in one line and
leaves no output, orvane-preview's advice reads the header alone, and neither
peaks past 64 MiB of resident memory (the child's getrusage), whatever the
header claims.

HostileInputs.py ORVANE_PREPARE ORVANE_PREVIEW WORK_DIR [--no-memory-bound]
(the sanitizer build passes --no-memory-bound: its shadow memory alone is
past the bound; the refusals are checked all the same).
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

from PIL import Image

from picture_tools import pillow_bytes, png_chunk
from suite import check, finish

PEAK_MIB = 64
SIDE = 16384  # 16384 x 16384: at the pixel limit, so the header is let through


def png(interlace):
    # IHDR, then half an IDAT of the first rows: no IEND.
    rows = zlib.compressobj()
    data = rows.compress(b"\0" + b"\x80" * (SIDE * 3)) + rows.flush(zlib.Z_SYNC_FLUSH)
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, interlace))
    return b"\x89PNG\r\n\x1a\n" + ihdr + png_chunk(b"IDAT", data)[:len(data) // 2 + 8]


def png_chunk_claim():
    # Found by fuzzing: a small whole PNG but for one ancillary chunk whose
    # length claims 1.4 GB, which libpng took room for before it found the end.
    data = bytes(small("PNG"))
    ihdr_end = 8 + 8 + 13 + 4
    return data[:ihdr_end] + struct.pack(">I", 0x5650384C) + b"tEXtdate:" + data[ihdr_end:ihdr_end + 20]


def small(form, **options):
    return bytearray(pillow_bytes(Image.new("RGB", (64, 64), (200, 100, 50)), form, **options))


def jpeg(progressive):
    # A 64 x 64 file whose frame header claims the large size, cut 40 bytes into its first scan.
    data = small("JPEG", progressive=progressive)
    frame = data.index(b"\xff\xc2" if progressive else b"\xff\xc0") + 5
    data[frame:frame + 4] = struct.pack(">HH", SIDE, SIDE)
    return bytes(data[:data.index(b"\xff\xda") + 40])


def gif():
    screen = b"GIF89a" + struct.pack("<HHBBB", SIDE, SIDE, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    return screen + b"," + struct.pack("<HHHHB", 0, 0, SIDE, SIDE, 0) + b"\x02\x05\x84\x8f\xa9\xcb\xed"


def webp_lossless():
    data = small("WEBP", lossless=True)
    at = data.index(b"VP8L") + 9  # after the signature byte: 14 bits of width - 1, 14 of height - 1
    bits = struct.unpack("<I", bytes(data[at:at + 4]))[0] & ~((1 << 28) - 1)
    data[at:at + 4] = struct.pack("<I", bits | (SIDE - 1) | ((SIDE - 1) << 14))
    return bytes(data[:60])


def webp_lossy():
    data = small("WEBP", quality=50)
    at = data.index(b"\x9d\x01\x2a") + 3
    data[at:at + 4] = struct.pack("<HH", 16383, 16383)
    return bytes(data[:80])


def webp_chunks(data):
    """A WebP file's chunks, [type, payload] each, after the 12-byte RIFF header."""
    chunks, at = [], 12
    while at + 8 <= len(data):
        length = struct.unpack("<I", data[at + 4:at + 8])[0]
        chunks.append([data[at:at + 4], bytearray(data[at + 8:at + 8 + length])])
        at += 8 + length + (length & 1)
    return chunks


def webp_riff(chunks):
    body = b"WEBP" + b"".join(kind + struct.pack("<I", len(payload)) + payload + b"\0" * (len(payload) & 1)
                              for kind, payload in chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def webp_claiming(mode, **options):
    # A 64 x 64 lossy WebP (RGBA: VP8X, ALPH, VP8) whose VP8X canvas and VP8
    # frame headers claim 16383 x 16383, the largest VP8 holds; its bitstream
    # is still the small one's.
    picture = Image.new(mode, (64, 64), (200, 100, 50, 128)[:len(mode)])
    chunks = webp_chunks(pillow_bytes(picture, "WEBP", **options))
    for kind, payload in chunks:
        if kind == b"VP8X":
            payload[4:10] = struct.pack("<I", SIDE - 2)[:3] * 2
        elif kind == b"VP8 ":
            at = payload.index(b"\x9d\x01\x2a") + 3
            payload[at:at + 4] = struct.pack("<HH", SIDE - 1, SIDE - 1)
    return webp_riff(chunks)


def webp_cut(data, kind, keep):
    # data cut keep bytes into its first chunk of kind.
    return data[:data.index(kind) + 8 + keep]


def tiff(compression):
    # One strip of the whole picture, its offset inside the file, its bytes not there.
    entries = [(256, 4, SIDE), (257, 4, SIDE), (258, 3, 8), (259, 3, compression), (262, 3, 1), (273, 4, 200),
               (277, 3, 1), (278, 4, SIDE), (279, 4, SIDE * SIDE)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        ifd += struct.pack("<HHII", tag, kind, 1, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, 1, value, 0)
    data = b"II*\0" + struct.pack("<I", 8) + ifd + b"\0\0\0\0"
    body = b"\x80" * 100 if compression == 1 else zlib.compress(b"\x80" * 100000)[:50]
    return data + b"\0" * (200 - len(data)) + body


def heif(work, encoder, name):
    # A real 64 x 64 file from the format's own encoder, its image extent
    # (ispe) claiming the large size, cut inside its media data.
    source = os.path.join(work, "small.png")
    Image.new("RGB", (64, 64), (10, 20, 30)).save(source)
    encoded = os.path.join(work, name)
    subprocess.check_call(encoder + [source, encoded] if encoder[0] == "avifenc" else encoder + [encoded, source],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    data = bytearray(open(encoded, "rb").read())
    at = data.index(b"ispe") + 8
    data[at:at + 8] = struct.pack(">II", SIDE, SIDE)
    return bytes(data[:data.index(b"mdat") + 20])


def run_measured(command):
    """Exit status, standard output and error, peak resident MiB of command."""
    out_path, err_path = command[-1] + ".stdout", command[-1] + ".stderr"
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        child = subprocess.Popen(command[:-1], stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    texts = [open(path).read() for path in (out_path, err_path)]
    os.remove(out_path)
    os.remove(err_path)
    return code, texts[0], texts[1], usage.ru_maxrss / 1024


def main():
    prepare, preview, work = sys.argv[1:4]
    bound = "--no-memory-bound" not in sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cases = [
        ("png", "PNG", png(0)),
        ("png-interlaced", "PNG", png(1)),
        ("png-chunk-claim", "PNG", png_chunk_claim()),
        ("jpeg", "JPEG", jpeg(False)),
        ("jpeg-progressive", "JPEG", jpeg(True)),
        ("gif", "GIF", gif()),
        ("webp-lossless", "WebP", webp_lossless()),
        ("webp-lossy", "WebP", webp_lossy()),
        # Cut inside the frame; and whole files around the small bitstream,
        # which ends long before the picture claimed (found when decoding).
        ("webp-alpha", "WebP", webp_cut(webp_claiming("RGBA", quality=80), b"VP8 ", 20)),
        ("webp-animated", "WebP", webp_cut(webp_claiming("RGBA", quality=80, save_all=True, append_images=[
            Image.new("RGBA", (64, 64))], duration=100), b"ANMF", 40)),
        # Decoded whole (libwebp's demuxer needs every chunk): past the decoding's memory budget
        # (which the sanitizer build leaves off: there the bitstream's early end is found).
        ("webp-lossy-whole", None if bound else "WebP", webp_claiming("RGB", quality=50)),
        ("webp-alpha-whole", None if bound else "WebP", webp_claiming("RGBA", quality=80)),
        ("tiff", "TIFF", tiff(1)),
        ("tiff-deflate", "TIFF", tiff(8)),
        ("heic", "HEIF", heif(work, ["heif-enc", "-o"], "small.heic")),
        ("avif", "HEIF", heif(work, ["avifenc"], "small.avif")),
    ]
    for name, form, data in cases:
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(data)
        for options in ([], ["--fit", "100x100"]):
            output = os.path.join(work, "out.bmp")
            code, out, err, peak = run_measured([prepare, path, output] + options + [path])
            what = f"{name} ({len(data)} bytes) {' '.join(options)}"
            expected = f"orvane-prepare: {path}: " + (
                f"cannot decode it as {form} (" if form else "decoding needed more than ")
            check(code == 1 and err.startswith(expected) and err.count("\n") == 1 and out == "",
                  f"{what}: exit {code}, {err!r}, {out!r}; expected a line starting {expected!r}")
            left = [entry for entry in os.listdir(work) if entry.startswith("out.bmp")]
            check(not left, f"{what}: left {left}")
            if bound:
                check(peak <= PEAK_MIB, f"{what}: orvane-prepare peaked at {peak:.0f} MiB")
            print(f"{what}: orvane-prepare peak {peak:.0f} MiB: {err.strip()}")
        code, out, err, peak = run_measured([preview, path, path])
        check(code == 3 and err == "" and "orvane-prepare" in out, f"{name}: orvane-preview exit {code}, {out!r}, {err!r}")
        if bound:
            check(peak <= PEAK_MIB, f"{name}: orvane-preview peaked at {peak:.0f} MiB")
        print(f"{name}: orvane-preview peak {peak:.0f} MiB")
    finish()


if __name__ == "__main__":
    main()
