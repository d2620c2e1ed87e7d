"""The main-job command's boot (show_picture.py): the sample picture ends up
in the saved PNG at column 320, row 0, the rest of the screen right of
column 320 stays black, and the console lines and exit status are printed.

usage: test_show_picture.py --efi build/Orvane.efi --work DIR
"""

import argparse
import os
import subprocess
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(os.path.dirname(HERE), "Samples", "TestCard.bmp")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--efi", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    png = os.path.join(options.work, "screen.png")
    run = subprocess.run([sys.executable, os.path.join(HERE, "show_picture.py"), "--efi",
                          options.efi, "--picture", SAMPLE, "--png", png, "--work",
                          options.work], capture_output=True, text=True, timeout=300)
    print(run.stdout, run.stderr)
    expected_output = [f"File size is [{os.path.getsize(SAMPLE)}]",
                       "Exit status: 0x0 (as %lasterror% shows it)", f"Screen saved: {png}"]
    problems = []
    if run.returncode != 0 or run.stdout.splitlines() != expected_output:
        problems.append(f"output {run.stdout.splitlines()} instead of {expected_output}")
    else:
        screen = np.array(Image.open(png).convert("RGB"))
        card = np.array(Image.open(SAMPLE).convert("RGB"))
        height, width = card.shape[:2]
        if not np.array_equal(screen[:height, 320:320 + width], card):
            problems.append("the saved screen does not show the sample at 320,0")
        right = screen[:, 320:].copy()
        right[:height, :width] = 0
        if right.any():
            problems.append("the screen right of column 320 is not black outside the picture")
    for problem in problems:
        print("FAIL", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
