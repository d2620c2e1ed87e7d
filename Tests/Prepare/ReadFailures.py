"""A read error in the middle of a file fails the run: orvane-prepare, with
a shim preloaded that fails with EIO every pread reaching one byte
(FailingPread.cpp), ends with one line naming the error, exit 1, the old
output untouched and no temporary file left. The bytes fail past the first
64 KiB, which are read before the format is known: in the PNG chunk walk
and in the rows of a bitmap read from the file.

ReadFailures.py ORVANE_PREPARE FAILING_PREAD_LIBRARY WORK_DIR
"""
import os
import shutil
import subprocess
import sys

from PIL import Image, PngImagePlugin

from picture_tools import pillow_bytes
from suite import check_row, finish

HEAD = 65536


def png():
    # A text chunk of 70,000 bytes first, so that IDAT's header lies past the first 64 KiB.
    text = PngImagePlugin.PngInfo()
    text.add_text("Comment", "x" * 70000)
    data = pillow_bytes(Image.new("RGB", (64, 64), (200, 100, 50)), "PNG", pnginfo=text)
    idat = data.index(b"IDAT") - 4
    assert idat > HEAD
    return data, idat


def bmp():
    # 200 x 200 at 24 bits: 120,000 bytes of rows, read from the file as they are needed.
    return pillow_bytes(Image.new("RGB", (200, 200), (10, 20, 30)), "BMP"), HEAD + 1000


def main():
    prepare, library, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name, (data, failing) in {"png-chunk-walk": png(), "bmp-rows": bmp()}.items():
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(data)
        output = os.path.join(work, "old.bmp")
        with open(output, "wb") as out:
            out.write(b"the old output")
        # A sanitizer's runtime wants to come first; the shim needs nothing of it.
        environment = dict(os.environ, LD_PRELOAD=library, ORVANE_FAIL_PREAD_AT=str(failing),
                           ASAN_OPTIONS="verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", ""))
        run = subprocess.run([prepare, path, output], env=environment, capture_output=True, text=True)
        problems = []
        if run.returncode != 1:
            problems.append(f"exit {run.returncode}")
        lines = run.stderr.splitlines()
        if len(lines) != 1 or not lines[0].startswith(f"orvane-prepare: {path}: ") or \
                "Input/output error" not in lines[0]:
            problems.append(f"standard error {run.stderr!r}")
        left = [entry for entry in os.listdir(work) if entry.startswith("old.bmp.")]
        if left or open(output, "rb").read() != b"the old output":
            problems.append(f"the old output changed or a temporary file is left: {left}")
        print(f"{name}: exit {run.returncode}: {run.stderr.strip()}")
        check_row(name, problems)
    finish()


if __name__ == "__main__":
    main()
