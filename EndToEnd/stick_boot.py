"""A stick made by orvane-stick, booted with no UEFI shell.

orvane-stick makes one disk image for every architecture built (a GPT disk
whose EFI system partition holds \\EFI\\BOOT\\BOOT<ARCH>.EFI and orvane.bmp)
from a PNG that Pillow writes; every EDK II firmware of PLATFORMS with a
screen (OVMF, AAVMF, OVMF for IA32, AAVMF32) boots that same image from a
fresh variable store, as a machine boots a stick from its
boot menu: the boot manager starts the removable-media loader of its own
architecture, with no options. Each boot follows no_shell.py's timeline:
"File size is [N]" with the bitmap's size, the PNG as Pillow decodes it
pixel-exact at column 320, row 0, and the picture gone once Orvane's 10 s
have passed (the boot manager goes on, and its menu draws over it).

The stick also carries Debian 13's UEFI shells (efi-shell-x64, -aa64,
-ia32, -arm, fetched as U-Boot 2025.01 is: uboot.fetch_package), given to
orvane-stick as installed (/usr/share/efi-shell-x64/shellx64.efi); a second
boot on each firmware starts the stick's \shell<ARCH>.efi from a boot entry
whose options make it run the stick's Orvane on its picture: the shell's
banner, then the picture drawn pixel-exact.

usage: stick_boot.py --stick-tool build/orvane-stick [--work DIR] [--state DIR] [--firmware NAME]...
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

import uboot
from cases import PLATFORMS
from no_shell import WAIT_ALONE, Boot, check, gone, line, seen, text
from run_end_to_end import firmware_for

# Fits every screen right of the draw column, so orvane-prepare keeps it as it is.
WIDTH, HEIGHT = 200, 120
PICTURE = np.random.default_rng(2025).integers(0, 256, (HEIGHT, WIDTH, 3), dtype=np.uint8)
BITMAP_SIZE = 54 + HEIGHT * ((WIDTH * 3 + 3) // 4 * 4)  # 24 bits per pixel, rows padded to 4 bytes
# The firmware that boots the stick: every EDK II row of PLATFORMS with a
# screen that runs on this machine's QEMU (not those needing Debian 13's,
# RISC-V's and LoongArch's), and the name of its architecture (the part of
# BOOT<ARCH>.EFI and efi-shell-<arch>).
FIRMWARE = {name: platform.architecture.lower() for name, platform in PLATFORMS.items()
            if not platform.rom and not platform.fetch and platform.screen is not None}
SHELL_BANNER = r"UEFI Interactive Shell v2\.2"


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


SIZE_LINE = re.escape(f"File size is [{BITMAP_SIZE}]")
STICK_BOOT = Boot("stick", {}, [line("size", SIZE_LINE), seen("drawn", PICTURE), gone("returned", PICTURE)],
                  waits=[("drawn", "returned", WAIT_ALONE)])


def shell_boot(arch):
    """The stick's shell from a boot entry; its command line (its own name
    first, as a boot manager passes it) runs the stick's Orvane and exits."""
    options = (f"shell{arch}.efi -delay 0 -exit fs0:\\EFI\\BOOT\\BOOT{arch.upper()}.EFI "
               "fs0:\\EFI\\BOOT\\orvane.bmp")
    return Boot("shell", {}, [line("banner", SHELL_BANNER), line("size", SIZE_LINE), seen("drawn", PICTURE)],
                entries=[("UEFI shell on the stick", f"\\shell{arch}.efi", text(options))])


def fetch_shells(state, arches):
    """Debian 13's efi-shell-ARCH packages, each unpacked under
    state/efi-shell-ARCH (uboot.fetch_package: reused once there); prints
    their versions. Returns each shell's path."""
    shells, versions = {}, []
    for arch in arches:
        package = f"efi-shell-{arch}"
        root, version = uboot.fetch_package(os.path.join(state, package), package)
        shells[arch] = os.path.join(root, "usr", "share", package, f"shell{arch}.efi")
        versions.append(f"{package} {version}")
    print("UEFI shells: Debian's " + ", ".join(versions))
    return shells


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stick-tool", required=True)
    parser.add_argument("--work", default="out/stick")
    parser.add_argument("--state", default="out/efi-shell-package", help="where the fetched shells are kept")
    parser.add_argument("--firmware", action="append", choices=sorted(FIRMWARE),
                        help="boot only this firmware (default: every one whose loader the stick holds)")
    options = parser.parse_args()
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)
    Image.fromarray(PICTURE).save(os.path.join(work, "picture.png"))
    stick = os.path.join(work, "stick.img")
    if os.path.exists(stick):
        os.remove(stick)
    tool = os.path.abspath(options.stick_tool)
    listed = subprocess.run([tool, "picture.png", "stick.img", "--dry-run"], cwd=work, capture_output=True, text=True)
    names = options.firmware or [name for name, arch in FIRMWARE.items()
                                 if f"::/EFI/BOOT/BOOT{arch.upper()}.EFI" in listed.stdout]
    try:
        shells = fetch_shells(os.path.abspath(options.state), [FIRMWARE[name] for name in names])
    except RuntimeError as failure:
        sys.exit(f"FAIL: {failure}")
    made = subprocess.run([tool, "picture.png", "stick.img", "--screen", "800x600"]
                          + [word for path in shells.values() for word in ("--shell", path)],
                          cwd=work, capture_output=True, text=True)
    print(made.stdout.strip())
    if made.returncode != 0:
        sys.exit(f"FAIL: orvane-stick: {made.stderr.strip()}")
    runs = [(f"{name} {boot.name}", boot, StickFirmware(firmware_for(name), stick),
             os.path.join(work, f"{name}-{boot.name}")) for name in names
            for boot in (STICK_BOOT, shell_boot(FIRMWARE[name]))]
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        results = list(pool.map(lambda run: check(*run[1:]), runs))
    # In the table's order, each boot's measures or its problems.
    for (label, *_), (problems, measured) in zip(runs, results):
        print(f"{'FAIL' if problems else 'ok  '} {label}: " + "; ".join(problems or measured or ["every point reached"]))
    sys.exit(1 if any(problems for problems, _ in results) else 0)

if __name__ == "__main__":
    main()
