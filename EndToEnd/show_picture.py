"""Boots the firmware once and runs Orvane on one picture: prints the console
lines of the run and its exit status, saves the screen as a PNG.

usage: show_picture.py --efi build/Orvane.efi --picture FILE.bmp --png out/screen.png [--window]
"""

import argparse
import os
import sys

from PIL import Image

import uefi_shell
from picture_tools import DRAW_COLUMN

# The console cells left of the picture: more than the marker line's longest
# form (a 64-bit status in hex), and not one cell over the picture.
ERASED_COLUMNS = DRAW_COLUMN // uefi_shell.CELL_WIDTH - 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--efi", required=True)
    parser.add_argument("--picture", required=True)
    parser.add_argument("--png", required=True)
    parser.add_argument("--work", default="out/show")
    parser.add_argument("--window", action="store_true",
                        help="show QEMU's window and leave the shell running until it is closed")
    options = parser.parse_args()

    name = os.path.basename(options.picture)
    with open(options.efi, "rb") as f, open(options.picture, "rb") as g:
        files = {"Orvane.efi": f.read(), name: g.read()}
    path = f"fs0:\\{name}"
    if " " in path:
        path = f'"{path}"'
    # The harness reads the exit status from its marker line on the serial
    # console; a carriage return and blanks then wipe that line off the screen
    # before the capture, so the screen shows what the user's own run shows.
    wipe = " \"\r" + " " * ERASED_COLUMNS + "\r\""  # quoted: the shell keeps its blanks
    script = ["@echo -off", "fs0:", "cls", f"fs0:\\Orvane.efi {path}",
              f"echo {uefi_shell.CAPTURE} exit status %lasterror%{wipe}", "pause -q",
              f"echo {uefi_shell.DONE}"]
    if not options.window:
        script.append("reset -s")
    reported = []

    def report(marker, shot, serial):
        # The run's lines follow the script's last clear-screen sequence.
        lines = uefi_shell.console_lines(serial[serial.rfind(b"\x1b[2J"):])
        for line in lines[:lines.index(marker)]:
            print(line)
        print(f"Exit status: {marker.split(chr(13))[0].split()[-1]} (as %lasterror% shows it)")
        if shot:
            os.makedirs(os.path.dirname(os.path.abspath(options.png)), exist_ok=True)
            Image.open(shot).save(options.png)
            print(f"Screen saved: {options.png}")
        if options.window:
            print("Close QEMU's window to finish.")
        sys.stdout.flush()
        reported.append(marker)

    _, _, error = uefi_shell.boot(options.work, files, script, window=options.window,
                                  on_capture=report)
    if not reported:
        sys.exit(f"the run did not finish: {error or 'no exit status on the console'}")
    if error:
        sys.exit(error)
    return 0


if __name__ == "__main__":
    sys.exit(main())
