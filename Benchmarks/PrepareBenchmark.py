"""orvane-prepare beside vipsthumbnail and ImageMagick's convert, in one run.

PrepareBenchmark.py ORVANE_PREPARE WORK_DIR [RUNS]

Makes one 8000x4500 picture (ImageMagick's plasma fractal, 8-bit RGB: detail
everywhere, so none compresses to nothing) and, from it, a file of every
format orvane-prepare reads, each written by the format's own encoder, in
WORK_DIR once; the SVG row is desktop-base's artwork. Then fits each to
1920x1080 with each tool, every tool writing its output file: orvane-prepare
a 24-bit bitmap, vipsthumbnail and convert an uncompressed PPM (the nearest
to a bitmap each writes without another library). The runs are interleaved,
RUNS of each (default 7); the table gives the median wall time and the median
peak resident memory (getrusage of the child), and orvane-prepare's ratio to
each peer: the target is at most 1.0x vipsthumbnail's time and memory.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

SIZE = "8000x4500"
# Debian 12's own theme, 1600x1200, drawn at the fit's size by every tool.
SVG_ARTWORK = "/usr/share/desktop-base/emerald-theme/wallpaper/contents/images/1600x1200.svg"

# The GIF, HEIC and AVIF rows are decoded whole at 8000x4500, past the
# confined decoding's default budget: it is raised for every row (the
# decoding's cost, its child's, is in the peak all the same).
DECODING_BUDGET = ["--memory-limit", "1024"]

# Each row: its name, its file, and the commands that make it from
# master.png (and master.ppm, master.tif) in the work folder.
PICTURES = [
    ("jpeg", "photo.jpg", [["cjpeg", "-quality", "90", "-outfile", "photo.jpg", "master.ppm"]]),
    ("png", "photo.png", [["cp", "master.png", "photo.png"]]),
    ("webp-lossy", "photo.webp", [["cwebp", "-quiet", "-q", "90", "master.png", "-o", "photo.webp"]]),
    ("webp-lossless", "photo-lossless.webp",
     [["cwebp", "-quiet", "-lossless", "-z", "1", "master.png", "-o", "photo-lossless.webp"]]),
    ("gif", "photo.gif", [["convert", "master.png", "photo.gif"]]),
    ("tiff-lzw", "photo.tif", [["tiffcp", "-c", "lzw", "master.tif", "photo.tif"]]),
    ("heic", "photo.heic", [["heif-enc", "-q", "90", "master.png", "-o", "photo.heic"]]),
    ("avif", "photo.avif", [["avifenc", "-s", "8", "-j", "all", "master.png", "photo.avif"]]),
    ("jpeg-xl", "photo.jxl", [["cjxl", "--quiet", "master.png", "photo.jxl", "-q", "90"]]),
    ("svg", "artwork.svg", [["cp", SVG_ARTWORK, "artwork.svg"]]),
    # Our own reader's rows, streamed from the file (the peers read it through ImageMagick).
    ("bmp", "photo.bmp", [["convert", "master.png", "-compress", "none", "BMP3:photo.bmp"]]),
]


def run(command):
    """Wall time (s) and peak RSS (MiB) of one run of command, or None when it fails."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.monotonic() - start
    error = child.stderr.read().decode()
    child.stderr.close()
    if status != 0:
        print("failed: " + " ".join(command) + "\n" + error, file=sys.stderr)
        return None
    return elapsed, usage.ru_maxrss / 1024


def make_pictures(work):
    """The master picture and every row's file, each made once."""
    steps = [("master.png", ["convert", "-size", SIZE, "plasma:fractal", "-depth", "8", "master.png"]),
             ("master.ppm", ["convert", "master.png", "master.ppm"]),
             ("master.tif", ["convert", "master.png", "-compress", "none", "master.tif"])]
    for name, command in steps:
        if not os.path.exists(os.path.join(work, name)):
            subprocess.check_call(command, cwd=work)
    made = []
    for kind, name, commands in PICTURES:
        if kind == "svg" and not os.path.exists(SVG_ARTWORK):
            print(f"skipped: {kind} ({SVG_ARTWORK} not installed)", file=sys.stderr)
            continue
        if not os.path.exists(os.path.join(work, name)):
            for command in commands:
                if shutil.which(command[0]) is None:
                    sys.exit(f"{command[0]} is not installed (Scripts/bench-prepare.sh installs it)")
                subprocess.check_call(command, cwd=work, stdout=subprocess.DEVNULL)
        made.append((kind, os.path.join(work, name)))
    return made


def main():
    # vipsthumbnail takes a relative -o as relative to its input's folder.
    prepare, work = sys.argv[1], os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    os.makedirs(work, exist_ok=True)
    pictures = make_pictures(work)
    print("| picture | tool | time s | peak MiB | prepare / tool time | prepare / tool memory |")
    print("|---|---|---|---|---|---|")
    for kind, source in pictures:
        tools = {
            "orvane-prepare": [prepare, source, os.path.join(work, "out.bmp"), "--fit", "1920x1080"] + DECODING_BUDGET,
            "vipsthumbnail": ["vipsthumbnail", source, "--size", "1920x1080", "--export-profile", "srgb",
                              "-o", os.path.join(work, "vips.ppm")],
            "convert": ["convert", source, "-resize", "1920x1080", os.path.join(work, "magick.ppm")],
        }
        results = {tool: [] for tool in tools}
        for _ in range(runs):
            # A peer that cannot read the format (ImageMagick 6 and JPEG XL) is left out of the row.
            for tool, command in [(tool, command) for tool, command in tools.items() if None not in results[tool]]:
                results[tool].append(run(command))
        if None in results["orvane-prepare"]:
            sys.exit(f"orvane-prepare failed on {source}")
        ours = None
        for tool, timings in results.items():
            if None in timings:
                print(f"| {kind} | {tool} | does not read it | | | |", flush=True)
                continue
            seconds, mib = statistics.median(t for t, _ in timings), statistics.median(m for _, m in timings)
            ours = ours or (seconds, mib)
            print(f"| {kind} | {tool} | {seconds:.3f} | {mib:.0f} | {ours[0] / seconds:.2f} | {ours[1] / mib:.2f} |",
                  flush=True)


if __name__ == "__main__":
    main()
