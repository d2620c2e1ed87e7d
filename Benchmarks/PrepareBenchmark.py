"""orvane-prepare beside vipsthumbnail and ImageMagick's convert, in one run.

PrepareBenchmark.py ORVANE_PREPARE WORK_DIR [RUNS]

Makes an 8000x6000 JPEG, a 6000x4000 PNG and 6000x4000 WebP files, lossy and
lossless (8-bit RGB, ImageMagick's plasma fractal: detail everywhere, so none
compresses to nothing), and a 6000x4000 uncompressed 24-bit BMP of the same
kind, in WORK_DIR once,
then fits each to 1920x1080 with each tool, every tool writing its output
file: orvane-prepare a 24-bit bitmap, vipsthumbnail and convert an
uncompressed PPM (the nearest to a bitmap each writes without another
library). The runs are interleaved, RUNS of each (default 7); the table gives
the median wall time and the median peak resident memory (getrusage of the
child), and orvane-prepare's ratio to each peer: the target is at most 1.1x
vipsthumbnail's time and memory.
"""
import os
import statistics
import subprocess
import sys
import time

PICTURES = [
    ("jpeg", "big.jpg", ["-size", "8000x6000", "plasma:fractal", "-quality", "90"]),
    ("png", "big.png", ["-size", "6000x4000", "plasma:fractal", "-depth", "8"]),
    ("webp-lossy", "big.webp", ["-size", "6000x4000", "plasma:fractal", "-quality", "90"]),
    ("webp-lossless", "big-lossless.webp", ["-size", "6000x4000", "plasma:fractal", "-define", "webp:lossless=true"]),
    # Our own reader's rows, streamed from the file (the peers read it through ImageMagick).
    ("bmp", "big.bmp", ["-size", "6000x4000", "plasma:fractal", "-depth", "8", "-compress", "none"]),
]


def run(command):
    """Wall time (s) and peak RSS (MiB) of one run of command."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.monotonic() - start
    error = child.stderr.read().decode()
    child.stderr.close()
    if status != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + error)
    return elapsed, usage.ru_maxrss / 1024


def main():
    # vipsthumbnail takes a relative -o as relative to its input's folder.
    prepare, work = sys.argv[1], os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    os.makedirs(work, exist_ok=True)
    print("| picture | tool | time s | peak MiB | prepare / tool time | prepare / tool memory |")
    print("|---|---|---|---|---|---|")
    for kind, name, make in PICTURES:
        source = os.path.join(work, name)
        if not os.path.exists(source):
            subprocess.check_call(["convert"] + make + [source])
        tools = {
            "orvane-prepare": [prepare, source, os.path.join(work, "out.bmp"), "--fit", "1920x1080"],
            "vipsthumbnail": ["vipsthumbnail", source, "--size", "1920x1080", "-o", os.path.join(work, "vips.ppm")],
            "convert": ["convert", source, "-resize", "1920x1080", os.path.join(work, "magick.ppm")],
        }
        results = {tool: [] for tool in tools}
        for _ in range(runs):
            for tool, command in tools.items():
                results[tool].append(run(command))
        medians = {tool: (statistics.median(t for t, _ in r), statistics.median(m for _, m in r))
                   for tool, r in results.items()}
        ours = medians["orvane-prepare"]
        for tool, (seconds, mib) in medians.items():
            print(f"| {kind} | {tool} | {seconds:.3f} | {mib:.0f} | {ours[0] / seconds:.2f} | {ours[1] / mib:.2f} |")


if __name__ == "__main__":
    main()
