"""A stick made by orvane-stick, booted with no UEFI shell.

orvane-stick makes one disk image for every architecture built (a GPT disk
whose EFI system partition holds \\EFI\\BOOT\\BOOT<ARCH>.EFI and orvane.bmp)
from a PNG that Pillow writes; each firmware boots it from a fresh variable
store, as a machine boots a stick from its boot menu: its boot manager
starts the removable-media loader of its own architecture, with no load
options. Each boot checks:

- the console line "File size is [N]" with the bitmap's size, then the screen
  at column 320, row 0 equal to the PNG as Pillow decodes it, pixel for pixel;
- that the picture stays: still on the screen a few seconds later, and the
  firmware's boot manager not yet on to its next entry ("BdsDxe: loading");
- that it ends as documented: on its own after the default 10 seconds
  (OVMF), or at once when a key is pressed (AAVMF, OVMF for IA32).

The boots run side by side. usage: stick_boot.py --stick-tool build/orvane-stick
                                              [--work DIR] [--firmware NAME]...
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uefi_shell  # noqa: E402
from run_end_to_end import firmware_for  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "Tests", "Support"))
from picture_tools import DRAW_COLUMN  # noqa: E402

# Fits every firmware's screen right of the draw column, so orvane-prepare
# keeps it as it is.
WIDTH, HEIGHT = 200, 120
PICTURE = np.random.default_rng(2025).integers(0, 256, (HEIGHT, WIDTH, 3), dtype=np.uint8)
BITMAP_SIZE = 54 + HEIGHT * ((WIDTH * 3 + 3) // 4 * 4)  # 24 bits per pixel, rows padded to 4 bytes
DEFAULT_WAIT = 10          # the seconds Orvane keeps the picture up alone, with no options
STILL_UP_AFTER = 4         # the picture must still be there this long after it was first seen
BOOT_SECONDS = 120
RESUMED = "BdsDxe: loading"  # EDK II's boot manager going on to its next entry

# firmware: (architecture, how the wait ends: "timeout" or "key")
BOOTS = {"ovmf": ("X64", "timeout"), "aavmf": ("AA64", "key"), "ovmf32": ("IA32", "key")}


def screen_shows_picture(shot):
    screen = np.asarray(Image.open(shot).convert("RGB"))
    return np.array_equal(screen[:HEIGHT, DRAW_COLUMN:DRAW_COLUMN + WIDTH], PICTURE)


def boot_stick(name, stick, workdir):
    """Boots the stick on one firmware. Returns (problems, seconds Orvane waited or None)."""
    ending = BOOTS[name][1]
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    firmware = firmware_for(name)
    firmware.disk_file = "stick.img"
    shutil.copyfile(stick, os.path.join(workdir, "stick.img"))
    shutil.copyfile(firmware.vars_template, os.path.join(workdir, "vars.fd"))
    serial_path = os.path.join(workdir, "serial.log")
    open(serial_path, "wb").close()
    qemu = uefi_shell.start_qemu(workdir, firmware.qemu_command(workdir, True, False, ""))
    deadline = time.monotonic() + BOOT_SECONDS
    qmp = None
    drawn = still = resumed = None
    problems = []

    def console():
        with open(serial_path, "rb") as f:
            lines = uefi_shell.console_lines(f.read())
        at = next((index for index, line in enumerate(lines) if line.startswith("File size is [")), None)
        return lines, at

    try:
        qmp = uefi_shell.connect_qmp(workdir, qemu, deadline, BOOT_SECONDS)
        shot = os.path.join(workdir, "screen.ppm")
        while qemu.poll() is None and time.monotonic() < deadline and resumed is None:
            lines, at = console()
            fault = next((line for line in lines if line.startswith(firmware.exception)), None)
            if fault is not None:
                problems.append(f"the firmware reported {fault.strip('! ')}")
                break
            if at is not None and any(line.startswith(RESUMED) for line in lines[at + 1:]):
                resumed = time.monotonic()
                break
            if at is not None and still is None:
                qmp.call("screendump", filename=shot)
                now = time.monotonic()
                if screen_shows_picture(shot):
                    drawn = drawn or now
                    if now - drawn >= STILL_UP_AFTER:
                        still = now
                        if ending == "key":
                            qmp.press_key()
            time.sleep(0.25)
        lines, at = console()
    except (OSError, RuntimeError, ValueError) as failure:
        problems.append(f"QMP failed: {failure}")
        lines, at = [], None
    finally:
        uefi_shell.stop_qemu(qemu, qmp)
    if problems:
        return problems, None
    if at is None:
        return [f"no \"File size is\" line on the console: {' / '.join(lines[-4:])}"], None
    if lines[at] != f"File size is [{BITMAP_SIZE}]":
        problems.append(f"{lines[at]!r}, expected \"File size is [{BITMAP_SIZE}]\"")
    if drawn is None:
        problems.append("the picture never appeared at column 320, row 0 as Pillow decodes the PNG")
    elif still is None:
        problems.append(f"the picture was gone before {STILL_UP_AFTER} s had passed")
    if resumed is None:
        problems.append(f"the firmware's boot manager did not go on within {BOOT_SECONDS} s")
    if problems:
        return problems, None
    waited = resumed - drawn
    if ending == "key" and resumed - still > 5:
        problems.append(f"a key pressed {STILL_UP_AFTER} s after the picture showed ended the wait only "
                        f"{resumed - still:.1f} s later")
    if ending == "timeout" and not DEFAULT_WAIT - 3 <= waited <= DEFAULT_WAIT + 20:
        problems.append(f"the picture stayed {waited:.1f} s, not about {DEFAULT_WAIT}")
    return problems, waited


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stick-tool", required=True)
    parser.add_argument("--work", default="out/stick")
    parser.add_argument("--firmware", action="append", choices=sorted(BOOTS),
                        help="boot only this firmware (default: every one whose image the stick holds)")
    options = parser.parse_args()
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)
    Image.fromarray(PICTURE).save(os.path.join(work, "picture.png"))
    stick = os.path.join(work, "stick.img")
    if os.path.exists(stick):
        os.remove(stick)
    made = subprocess.run([os.path.abspath(options.stick_tool), "picture.png", "stick.img", "--screen", "800x600"], cwd=work,
                          capture_output=True, text=True)
    print(made.stdout.strip())
    if made.returncode != 0:
        sys.exit(f"FAIL: orvane-stick: {made.stderr.strip()}")
    held = made.stdout
    names = options.firmware or [name for name, (arch, _) in BOOTS.items() if f"BOOT{arch}.EFI" in held]
    failures = []
    with concurrent.futures.ThreadPoolExecutor(len(names)) as pool:
        futures = {pool.submit(boot_stick, name, stick, os.path.join(work, name)): name for name in names}
        for future in concurrent.futures.as_completed(futures):
            name = futures[future]
            problems, waited = future.result()
            if waited is not None:
                print(f"{name}: the picture drawn pixel-exact at column {DRAW_COLUMN}, row 0; it stayed "
                      f"{waited:.1f} s ({BOOTS[name][1]})")
            failures += [f"{name}: {problem}" for problem in problems]
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
