"""orvane-prepare, and orvane-preview, reading standard input from a writer
that never stops: a picture, then endless zero bytes. The tool reads only as far as the picture's
header says (its length computed here from the format, not by the tool),
converts it without waiting for an end, and refuses at once a header that
claims more than it reads, or no signature at all. The pipe holds 4096
bytes, so what the writer got in is what the tool read, give or take that.

StreamInputs.py ORVANE_PREPARE ORVANE_PREVIEW WORK_DIR
"""
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import threading

from PIL import Image

from picture_tools import bmp_bytes, colours, info_header, pillow_bytes, png_chunk
from suite import check_row, finish

PIPE_BYTES = 4096
F_SETPIPE_SZ = 1031
FIRST_READ = 512  # the tool's first read of a stream, which a smaller picture's end may lie inside
WAIT_SECONDS = 60


def noise(width, height):
    return Image.fromarray(colours(width, height), "RGB")


def ico_claiming(offset, length):
    # One 16x16 entry whose data the directory places past the maximum.
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, length, offset)


def bmp_claiming(width, height):
    return bmp_bytes(info_header(width, height, 24), b"")


def png_chunk_claiming(length):
    # A valid IHDR, then a chunk whose length puts its end past the maximum.
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0))
    return b"\x89PNG\r\n\x1a\n" + ihdr + struct.pack(">I", length) + b"tEXt"


def feed(command, data, output):
    """Runs command (reading "-") on data followed by endless zero bytes; its exit
    status (None: still running after WAIT_SECONDS), standard error and the bytes
    written."""
    reading, writing = os.pipe()
    fcntl.fcntl(writing, F_SETPIPE_SZ, PIPE_BYTES)
    with open(output + ".stderr", "w+b") as error:
        tool = subprocess.Popen(command, stdin=reading, stdout=subprocess.DEVNULL, stderr=error)
        os.close(reading)
        written = [0]

        def writer():
            stream, junk = memoryview(data), bytes(PIPE_BYTES)
            try:
                while True:
                    sent = os.write(writing, stream[:PIPE_BYTES] if len(stream) else junk)
                    written[0] += sent
                    stream = stream[sent:]
            except OSError:  # EPIPE once the tool has gone
                pass

        thread = threading.Thread(target=writer, daemon=True)
        thread.start()
        try:
            code = tool.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            tool.kill()
            code = None
            tool.wait()
        thread.join()
        os.close(writing)
        error.seek(0)
        return code, error.read().decode(errors="replace"), written[0]


def within_bound(bound, written):
    """The tool read at most the bound (or its first read); the pipe and the
    writer's last chunk hold the rest."""
    most = max(bound, FIRST_READ) + 2 * PIPE_BYTES
    return [f"{written} bytes went in, more than the {most} the bound {bound} allows"] if written > most else []


def main():
    prepare, preview, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    wide = noise(600, 400)
    tga = pillow_bytes(wide, "TGA", compression=None)
    ppm = pillow_bytes(wide, "PPM")
    # (name, bytes, the bound the format's header gives, the picture's size or
    # None for a refusal, a part of the refusal's line)
    cases = [
        # 54 + 1800 x 400 bytes, the rows' end.
        ("bmp", pillow_bytes(wide, "BMP"), 54 + 1800 * 400, (600, 400), None),
        # Pillow's IDAT chunks of 64 KiB: the walk reads on a header at a time to IEND's CRC.
        ("png", pillow_bytes(wide, "PNG"), None, (600, 400), None),
        ("png-small", pillow_bytes(noise(8, 8), "PNG"), None, (8, 8), None),
        # The 18-byte header and the rows: not the footer after them.
        ("tga", tga, 18 + 600 * 400 * 3, (600, 400), None),
        ("ppm", ppm, len(ppm), (600, 400), None),
        ("ico", pillow_bytes(noise(48, 48), "ICO", sizes=[(48, 48)]), None, (48, 48), None),
        ("webp", pillow_bytes(wide, "WEBP", lossless=True), None, (600, 400), None),
        # Claims refused before anything more is read.
        ("ico-claim", ico_claiming(0xFFFFFF00, 0xFFFF), 0, None, "claims 4295032575 bytes"),
        ("png-chunk-claim", png_chunk_claiming(0xFFFFFFF0), 0, None, "claims"),
        ("bmp-pixel-claim", bmp_claiming(100000, 100000), 0, None, "over the limit of"),
        # No signature (/dev/zero): refused after the first 64 KiB.
        ("zeros", b"", 65536, None, "not a picture this tool reads"),
    ]
    for name, data, bound, size, line in cases:
        if bound is None:
            bound = len(data)  # PNG (to IEND), ICO, WebP (RIFF's size): the file as written
        output = os.path.join(work, name + ".bmp")
        code, error, written = feed([prepare, "-", output], data, output)
        problems = []
        if code is None:
            problems.append(f"still running after {WAIT_SECONDS} s: it waits for the stream's end")
        elif size is not None:
            if code != 0:
                problems.append(f"exit {code}: {error.strip()}")
            elif Image.open(output).size != size:
                problems.append(f"wrote {Image.open(output).size}, not {size}")
        else:
            if code != 1 or line not in error or error.count("\n") != 1:
                problems.append(f"exit {code}, {error!r}: not one line with {line!r}")
            if os.path.exists(output):
                problems.append("an output was written")
        check_row(name, problems + within_bound(bound, written))
    # orvane-preview reads its bitmap the same way: the firmware's answer, 0
    # for a drawn picture and 3 (Unsupported) for no bitmap.
    for name, data, bound, status in [("preview-bmp", pillow_bytes(wide, "BMP"), 54 + 1800 * 400, 0),
                                      ("preview-zeros", b"", 65536, 3)]:
        code, error, written = feed([preview, "-"], data, os.path.join(work, name))
        problems = [] if code == status else [f"exit {code}, not {status}: {error.strip()}"]
        check_row(name, problems + within_bound(bound, written))
    finish()


if __name__ == "__main__":
    main()
