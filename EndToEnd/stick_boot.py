"""A stick made by orvane-stick, booted with no UEFI shell.

orvane-stick makes one disk image for every architecture built (a GPT disk
whose EFI system partition holds \\EFI\\BOOT\\BOOT<ARCH>.EFI and orvane.bmp)
from a PNG that Pillow writes; OVMF, AAVMF and OVMF for IA32 each boot that
same image from a fresh variable store, as a machine boots a stick from its
boot menu: the boot manager starts the removable-media loader of its own
architecture, with no options. Each boot follows no_shell.py's timeline:
"File size is [N]" with the bitmap's size, the PNG as Pillow decodes it
pixel-exact at column 320, row 0, and the boot manager going on once
Orvane's 10 s have passed.

usage: stick_boot.py --stick-tool build/orvane-stick [--work DIR] [--firmware NAME]...
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from no_shell import WAIT_ALONE, Boot, Edk2Return, check, line, seen  # noqa: E402
from run_end_to_end import firmware_for  # noqa: E402

# Fits every screen right of the draw column, so orvane-prepare keeps it as it is.
WIDTH, HEIGHT = 200, 120
PICTURE = np.random.default_rng(2025).integers(0, 256, (HEIGHT, WIDTH, 3), dtype=np.uint8)
BITMAP_SIZE = 54 + HEIGHT * ((WIDTH * 3 + 3) // 4 * 4)  # 24 bits per pixel, rows padded to 4 bytes
# The firmware that boots the stick, and the loader of its architecture there.
FIRMWARE = {"ovmf": "BOOTX64.EFI", "aavmf": "BOOTAA64.EFI", "ovmf32": "BOOTIA32.EFI"}


class StickFirmware:
    """An EDK II firmware of firmware_for booting the stick image instead of a
    disk made of files."""

    def __init__(self, firmware, stick):
        self.firmware, self.stick = firmware, stick
        firmware.disk_file = "stick.img"

    def make_disk(self, workdir, files, folders):
        shutil.copyfile(self.stick, os.path.join(workdir, "stick.img"))
        shutil.copyfile(self.firmware.vars_template, os.path.join(workdir, "vars.fd"))

    def __getattr__(self, name):
        return getattr(self.firmware, name)


STICK_BOOT = Boot("stick", {},
                  [line("size", re.escape(f"File size is [{BITMAP_SIZE}]")), seen("drawn", PICTURE),
                   line("returned", Edk2Return.success)],
                  waits=[("drawn", "returned", WAIT_ALONE)])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stick-tool", required=True)
    parser.add_argument("--work", default="out/stick")
    parser.add_argument("--firmware", action="append", choices=sorted(FIRMWARE),
                        help="boot only this firmware (default: every one whose loader the stick holds)")
    options = parser.parse_args()
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)
    Image.fromarray(PICTURE).save(os.path.join(work, "picture.png"))
    stick = os.path.join(work, "stick.img")
    if os.path.exists(stick):
        os.remove(stick)
    made = subprocess.run([os.path.abspath(options.stick_tool), "picture.png", "stick.img", "--screen", "800x600"],
                          cwd=work, capture_output=True, text=True)
    print(made.stdout.strip())
    if made.returncode != 0:
        sys.exit(f"FAIL: orvane-stick: {made.stderr.strip()}")
    names = options.firmware or [name for name, loader in FIRMWARE.items() if loader in made.stdout]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(len(names)) as pool:
        futures = {pool.submit(check, STICK_BOOT, StickFirmware(firmware_for(name), stick), os.path.join(work, name)):
                   name for name in names}
        for future in concurrent.futures.as_completed(futures):
            problems, measured = future.result()
            print(f"{'FAIL' if problems else 'ok  '} {futures[future]}: {'; '.join(measured)}")
            for problem in problems:
                print(f"       {problem}")
            failed += bool(problems)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
