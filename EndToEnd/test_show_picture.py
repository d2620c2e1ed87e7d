"""Scripts/show.sh run as a user runs it, from a folder of their own with a
picture path relative to it (its build folder one configured here for the
image alone): the sample picture ends up in the saved PNG at the draw
column, row 0, the rest of the screen right of it stays black, the console
left of it shows only the run's own line (not the harness's exit-status
marker), and the console lines and exit status are printed. A picture that is
not there is refused with one line.

usage: test_show_picture.py --work DIR
"""

import argparse
import os
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
SAMPLE = os.path.join(SOURCE, "Samples", "TestCard.bmp")
import uefi_shell  # noqa: E402
from picture_tools import DRAW_COLUMN  # noqa: E402


def console_problems(screen):
    """Text left of the picture other than the run's first console row and the cursor's cell."""
    left = screen[:, :DRAW_COLUMN]
    problems = []
    for row in range(1, (left.shape[0] - uefi_shell.TEXT_TOP) // uefi_shell.CELL_HEIGHT):
        top = uefi_shell.TEXT_TOP + row * uefi_shell.CELL_HEIGHT
        cells = left[top:top + uefi_shell.CELL_HEIGHT]
        # The shell's cursor waits in the first cell of a row below.
        if (cells[:, uefi_shell.CELL_WIDTH:] if row > 1 else cells).any():
            problems.append(f"console row {row} left of the picture is not empty")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    work = os.path.abspath(options.work)
    shutil.rmtree(work, ignore_errors=True)
    run_in = os.path.join(work, "user")
    os.makedirs(run_in)
    os.makedirs(os.path.join(work, "pictures"))
    shutil.copy(SAMPLE, os.path.join(work, "pictures", "card.bmp"))
    build = os.path.join(work, "build")
    configured = subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DORVANE_BUILD_TOOLS=OFF",
                                 "-DORVANE_BUILD_TESTS=OFF", "-DORVANE_BUILD_BENCHMARKS=OFF"],
                                capture_output=True, text=True)
    if configured.returncode != 0:
        print(configured.stdout, configured.stderr)
        return 1

    env = dict(os.environ, ORVANE_BUILD_DIR="../build")
    # A CI run upgraded its packages before the tests: show.sh installs what is missing, as a user's does.
    env.pop("CI", None)
    problems = []
    # picture argument, status, output lines
    rows = [("../pictures/card.bmp", 0, [f"File size is [{os.path.getsize(SAMPLE)}]",
                                         "Exit status: 0x0 (as %lasterror% shows it)",
                                         "Screen saved: out/screen.png"]),
            ("card.bmp", 2, [])]
    for picture, status, lines in rows:
        run = subprocess.run(["bash", os.path.join(SOURCE, "Scripts", "show.sh"), picture], capture_output=True,
                             text=True, timeout=300, cwd=run_in, env=env)
        print(run.stdout, run.stderr)
        if (run.returncode, run.stdout.splitlines()) != (status, lines):
            problems.append(f"show.sh {picture}: status {run.returncode}, output {run.stdout.splitlines()} "
                            f"instead of {status}, {lines}")
        elif status != 0 and run.stderr != f"show.sh: no such picture: {os.path.join(run_in, picture)}\n":
            problems.append(f"show.sh {picture}: said {run.stderr!r}")
    png = os.path.join(run_in, "out", "screen.png")
    if not problems:
        screen = np.array(Image.open(png).convert("RGB"))
        card = np.array(Image.open(SAMPLE).convert("RGB"))
        height, width = card.shape[:2]
        if not np.array_equal(screen[:height, DRAW_COLUMN:DRAW_COLUMN + width], card):
            problems.append("the saved screen does not show the sample at the draw column, row 0")
        right = screen[:, DRAW_COLUMN:].copy()
        right[:height, :width] = 0
        if right.any():
            problems.append("the screen right of the draw column is not black outside the picture")
        problems += console_problems(screen)
    for problem in problems:
        print("FAIL", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
