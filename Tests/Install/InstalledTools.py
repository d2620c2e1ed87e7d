"""cmake --install into a temporary prefix, then the installed tools run as a
user runs them, from outside the build tree, on the installed sample picture.

usage: InstalledTools.py BUILD_DIR SOURCE_DIR
"""
import gzip
import os
import sys
import tempfile

import numpy as np
from PIL import Image

from installed import IMAGES, install, run as run_in
from suite import check, finish

BUILD, SOURCE = sys.argv[1:3]


def same_bytes(a, b):
    with open(a, "rb") as first, open(b, "rb") as second:
        return first.read() == second.read()


with tempfile.TemporaryDirectory(prefix="orvane-install-") as work:
    prefix = install(BUILD, work)

    preview = os.path.join(prefix, "bin", "orvane-preview")
    prepare = os.path.join(prefix, "bin", "orvane-prepare")
    stick = os.path.join(prefix, "bin", "orvane-stick")
    sample = os.path.join(prefix, "share", "orvane", "TestCard.bmp")
    for tool in (preview, prepare, stick):
        check(os.access(tool, os.X_OK), f"{tool} is not an installed program")
    for name in IMAGES:
        check(same_bytes(os.path.join(prefix, "lib", "orvane", name), os.path.join(BUILD, name)),
              f"the installed {name} is not build/{name}")
    check(same_bytes(sample, os.path.join(SOURCE, "Samples", "TestCard.bmp")), "the installed sample differs")
    check(same_bytes(os.path.join(prefix, "lib", "orvane", "sign-image.sh"),
                     os.path.join(SOURCE, "Platform", "Firmware", "sign-image.sh"))
          and os.access(os.path.join(prefix, "lib", "orvane", "sign-image.sh"), os.X_OK),
          "the installed sign-image.sh is not Platform/Firmware's, or not a program")
    for name in ("orvane-preview", "orvane-prepare", "orvane-stick"):
        with gzip.open(os.path.join(prefix, "share", "man", "man1", name + ".1.gz"), "rt") as page:
            check(page.readline().startswith(f".TH {name.upper()} 1 "), f"{name}.1.gz is not its manual page")

    def run(*arguments):
        return run_in(arguments, work)

    for tool in (preview, prepare, stick):
        helped = run(tool, "--help")
        name = os.path.basename(tool)
        check(helped.returncode == 0 and helped.stdout.startswith(f"usage: {name} ") and not helped.stderr,
              f"{name} --help: status {helped.returncode}, stdout {helped.stdout!r}, stderr {helped.stderr!r}")

    width, height = Image.open(sample).size
    shown = run(preview, sample)
    check(shown.returncode == 0 and shown.stdout == f"Success {width}x{height}\n",
          f"orvane-preview on the sample: status {shown.returncode}, {shown.stdout!r} {shown.stderr!r}")

    # A PNG of the sample (Pillow), through the installed orvane-prepare and back.
    png = os.path.join(work, "card.png")
    Image.open(sample).convert("RGB").save(png)
    prepared = os.path.join(work, "card.bmp")
    made = run(prepare, png, prepared)
    check(made.returncode == 0, f"orvane-prepare: status {made.returncode}, {made.stdout!r} {made.stderr!r}")
    if made.returncode == 0:
        again = run(preview, prepared)
        check(again.returncode == 0 and again.stdout == f"Success {width}x{height}\n",
              f"orvane-preview on the prepared picture: {again.returncode}, {again.stdout!r} {again.stderr!r}")
        check(np.array_equal(np.asarray(Image.open(prepared).convert("RGB")), np.asarray(Image.open(png))),
              "the prepared bitmap's pixels (Pillow) differ from the PNG's")

finish()
