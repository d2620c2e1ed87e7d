"""The installed tools' command lines, as a user meets them: the habits of the
usual Unix tools (-, --, --opt=value, option prefixes, --help, --version,
unknown options, usage errors' own status), the lines for files refused, the
screen (--screen, --screen-image, this-machine on fake sysfs trees, the
smallest screen orvane-prepare names), how outputs are written (the input
itself refused, names of other formats refused, write-protected files and
sticky folders, mode and owner kept, hard links, symbolic links, full disks
and devices, signals) and several inputs into one folder. One table; each row
runs a tool in a fresh folder with its real exit status.

usage: CommandLine.py BUILD_DIR SOURCE_DIR
"""
import base64
import contextlib
import gzip
import io
import os
import pty
import re
import signal
import stat
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

import numpy as np
from PIL import Image

from installed import all_of, bare_environment, install, matches, only_files
from other_user import OTHER_USER, ROOT, as_user

from picture_tools import DRAW_COLUMN, pillow_bytes
from suite import check_row, finish

BUILD, SOURCE = sys.argv[1:3]

# The screen sizes in the rows below are worked out by hand for this column.
assert DRAW_COLUMN == 320, f"the rows expect the draw column 320, not {DRAW_COLUMN}"
# The version is the project's, as the top CMakeLists.txt declares it.
VERSION = re.search(r"project\(Orvane VERSION ([0-9.]+)", open(os.path.join(SOURCE, "CMakeLists.txt")).read())[1]
USAGE = 64  # a usage error's status (sysexits' EX_USAGE), which no refusal of a file uses
# The manual pages' date is the release's, the newest entry of the changelog.
RELEASED = time.strftime("%Y-%m-%d", time.strptime(re.search(
    r"^ -- .*>  \w+, (\d+ \w+ \d+)", open(os.path.join(SOURCE, "debian", "changelog")).read(), re.M)[1],
    "%d %b %Y"))

rng = np.random.default_rng(18)
CARD = rng.integers(0, 256, (800, 1200, 3), dtype=np.uint8)  # 1200x800: needs a 1520x800 screen
SMALL = rng.integers(0, 256, (40, 60, 3), dtype=np.uint8)


def pillow_bmp_bytes(pixels):
    """A 24-bit bitmap with a 40-byte header, as Pillow writes it."""
    return pillow_bytes(Image.fromarray(pixels), "BMP")


def png_bytes(image):
    return pillow_bytes(image, "PNG")


def pixels_of(data):
    return np.asarray(Image.open(io.BytesIO(data)).convert("RGB"))


def write(folder, name, data, mode=None):
    path = os.path.join(folder, name)
    with open(path, "wb") as out:
        out.write(data)
    if mode is not None:
        os.chmod(path, mode)
    return path


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as data:
        return data.read()


def option_names(page):
    """The options a manual page lists under OPTIONS: the independent list --help must cover."""
    text = open(os.path.join(SOURCE, "Tools", page)).read()
    options = text.split(".SH OPTIONS", 1)[1].split("\n.SH ", 1)[0]
    tags = re.findall(r"^\.TP\n\.B[IR]? \\-\\-([a-z\\-]+)", options, re.M)
    return {tag.replace("\\-", "-") for tag in tags}


def fake_sysfs(folder, framebuffers):
    """A sysfs tree with class/graphics/fbN/{name,modes,virtual_size} per entry."""
    root = os.path.join(folder, "sys")
    os.makedirs(os.path.join(root, "class", "graphics"))
    for index, files in enumerate(framebuffers):
        fb = os.path.join(root, "class", "graphics", f"fb{index}")
        os.makedirs(fb)
        for name, text in files.items():
            write(fb, name, text.encode())
    return root


@dataclass
class Case:
    name: str
    command: list                      # "prepare"/"preview"/"stick" first; names are relative to the folder
    exit: int
    setup: Callable = lambda folder: None
    stdin: Optional[str] = None        # a file of the folder given as standard input
    stdout_file: Optional[str] = None  # standard output goes to this path (absolute, or in the folder)
    env: dict = field(default_factory=dict)  # {folder} filled in
    out: Optional[str] = None          # standard output: exactly, or a regular expression with re: first
    err: Optional[str] = None          # standard error: a part of its one line ({folder} filled in); "" for nothing
    check: Callable = lambda folder, result: None  # returns what is wrong, or None
    root_only: bool = False            # needs root to set the scene up; skipped otherwise
    terminal: bool = False             # standard error is a terminal (a pseudo-terminal), checked by check alone


# Fixtures laid into a row's folder.
def card_bmp(folder):
    write(folder, "card.bmp", pillow_bmp_bytes(CARD))


def card_png(folder):
    write(folder, "card.png", png_bytes(Image.fromarray(CARD)))


def small_png(folder):
    write(folder, "small.png", png_bytes(Image.fromarray(SMALL)))


def transparent_png(folder):
    write(folder, "clear.png", png_bytes(Image.new("RGBA", (4, 3), (10, 20, 30, 0))))


def both(*steps):
    def setup(folder):
        for step in steps:
            step(folder)
    return setup


def bitmap_is(name, pixels):
    def check(folder, result):
        got = pixels_of(read(folder, name))
        if got.shape != pixels.shape or not np.array_equal(got, pixels):
            return f"{name} holds a {got.shape[1]}x{got.shape[0]} picture other than expected"
    return check


def stdout_bitmap_is(pixels):
    def check(folder, result):
        got = pixels_of(result.stdout)
        if not np.array_equal(got, pixels):
            return "standard output does not hold the picture"
    return check


def screen_image(width, height, picture):
    screen = np.zeros((height, width, 3), dtype=np.uint8)
    if picture is not None:
        screen[:picture.shape[0], DRAW_COLUMN:DRAW_COLUMN + picture.shape[1]] = picture
    return screen


def left_alone(name, data):
    def check(folder, result):
        if read(folder, name) != data:
            return f"{name} was changed"
    return check


def help_lists(page):
    """--help has a line for every option the manual page lists, fits 80 columns, and the page's
    title line carries the version and the release date."""
    def check(folder, result):
        text = result.stdout.decode()
        listed = set(re.findall(r"^  (?:-[a-z], |    )--([a-z-]+)", text, re.M))
        missing = option_names(page) - listed
        if missing or not option_names(page):
            return f"--help has no line for {sorted(missing)}"
        wide = [line for line in text.splitlines() if len(line) > 80]
        if wide:
            return f"--help has lines past 80 columns: {wide}"
        title = open(os.path.join(SOURCE, "Tools", page)).readline()
        name = os.path.basename(page)[:-2].upper()
        if title != f'.TH {name} 1 "{RELEASED}" "Orvane {VERSION}" "User Commands"\n':
            return f"{page} starts {title!r}"
    return check


# An existing output, mode 0600 and (as root) another user's, with a second
# hard link: replaced with its mode and owner, the other link keeps the old file.
OLD = b"old contents"


def existing_output(name):
    def setup(folder):
        path = write(folder, name, OLD, 0o600)
        if ROOT:
            os.chown(path, OTHER_USER, OTHER_USER)
        os.link(path, os.path.join(folder, "other-link"))
    return setup


def kept_mode_and_owner(name):
    def check(folder, result):
        info = os.stat(os.path.join(folder, name))
        if stat.S_IMODE(info.st_mode) != 0o600:
            return f"{name} has mode {stat.S_IMODE(info.st_mode):o}"
        if ROOT and (info.st_uid, info.st_gid) != (OTHER_USER, OTHER_USER):
            return f"{name} is owned by {info.st_uid}:{info.st_gid}"
        if info.st_nlink != 1 or read(folder, "other-link") != OLD:
            return "the other hard link does not keep the old contents alone"
    return check


# As another user, who may not give the file root's owner or group: the new
# file is that user's, with the mode but not the set-group-ID bit.
def roots_output_in_open_folder(folder):
    small_png(folder)
    os.chmod(folder, 0o777)
    path = write(folder, "out.bmp", OLD)
    os.chmod(path, 0o2640)


def owned_by_user_with_mode(name, user, mode):
    def check(folder, result):
        info = os.stat(os.path.join(folder, name))
        if (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)) != (user, user, mode):
            return f"{name} is {info.st_uid}:{info.st_gid} mode {stat.S_IMODE(info.st_mode):o}"
    return check


def symlinked_output(extension):
    def setup(folder):
        write(folder, "target" + extension, OLD)
        os.symlink("target" + extension, os.path.join(folder, "link" + extension))
    return setup


def link_kept(extension):
    def check(folder, result):
        if not os.path.islink(os.path.join(folder, "link" + extension)):
            return f"link{extension} is no longer a symbolic link"
    return check


# A file its owner protected (mode 0444), in a folder anyone may write; as
# root, the file is another user's and the tool runs as that user, since root
# may write any file.
def protected_output(name):
    def setup(folder):
        os.chmod(folder, 0o777)
        path = write(folder, name, OLD, 0o444)
        if ROOT:
            os.chown(path, OTHER_USER, OTHER_USER)
    return setup


# A sticky folder (as /tmp) of root's, holding root's file that anyone may write:
# another user may not rename over it.
def sticky_folder_output(folder):
    small_png(folder)
    os.chmod(folder, 0o1777)
    write(folder, "out.bmp", OLD, 0o666)


def mode_is(name, mode):
    def check(folder, result):
        if stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode) != mode:
            return f"{name} has mode {stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode):o}"
    return check


SVG = (b'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6">'
       b'<rect width="8" height="6" fill="#ff8000"/></svg>\n')


# An SVG in art/ linking three pictures, each 4x4 at its own column: one
# beside it (drawn), one above its folder and one that is not there (neither
# drawn: white stays); and a data: URL (always drawn).
BLUE_PNG = png_bytes(Image.new("RGB", (4, 4), (0, 0, 255)))
LINKS_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="16" '
             'height="4"><rect width="16" height="4" fill="#fff"/>'
             '<image href="logo.png" x="0" width="4" height="4"/>'
             '<image xlink:href="../outside.png" x="4" width="4" height="4"/>'
             '<image href="gone.png" x="8" width="4" height="4"/>'
             '<image href="data:image/png;base64,' + base64.b64encode(BLUE_PNG).decode() +
             '" x="12" width="4" height="4"/></svg>\n').encode()
LINKED = np.full((4, 16, 3), 255, dtype=np.uint8)
LINKED[:, 0:4] = LINKED[:, 12:16] = (0, 0, 255)


def svg_with_links(folder):
    os.mkdir(os.path.join(folder, "art"))
    write(folder, "art/logo.svg", LINKS_SVG)
    write(folder, "art/logo.png", BLUE_PNG)
    write(folder, "outside.png", BLUE_PNG)


# An SVG whose filter takes far longer to draw than any budget.
SLOW_SVG = (b'<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000"><filter id="f">'
            b'<feTurbulence baseFrequency="0.01" numOctaves="100000000"/></filter>'
            b'<rect width="1000" height="1000" filter="url(#f)"/></svg>\n')


def svgz(folder):
    write(folder, "pic.svgz", gzip.compress(SVG))


def files(named):
    def setup(folder):
        for name, data in named.items():
            write(folder, name, data)
    return setup


# Several inputs into one folder: a PNG, a bitmap, an SVG, and (when named) a PDF refused.
def several_inputs(folder):
    small_png(folder)
    card_bmp(folder)
    write(folder, "pic.svg", SVG)
    write(folder, "paper.pdf", b"%PDF-1.4\n")
    os.mkdir(os.path.join(folder, "out"))


def reports(*lines):
    """Standard output holds these lines, in any order (pictures run side by side)."""
    def check(folder, result):
        got = sorted(result.stdout.decode().splitlines())
        if got != sorted(lines):
            return f"standard output lines {got}"
    return check


def progress_shown(total):
    def check(folder, result):
        said = result.stderr.decode(errors="replace")
        counts = re.findall(rf"orvane-prepare: (\d+) of {total} done", said)
        if sorted(map(int, counts)) != list(range(1, total)) or not said.endswith("\r\x1b[K"):
            return f"standard error, a terminal, shows {said!r}"
    return check


def folder_holds(sub, *names):
    def check(folder, result):
        found = sorted(os.listdir(os.path.join(folder, sub)))
        if found != sorted(names):
            return f"{sub} holds {found}"
    return check


def failed_write_through_a_link(tool, picture, make, extension):
    """A write past a file size limit (as a full disk would stop it) to link.EXT: both left as they were."""
    link, target = "link" + extension, "target" + extension
    return Case(f"{tool.capitalize()}FailedWriteThroughALink",
                ["sh", "-c", f"trap '' XFSZ; exec prlimit --fsize=4096 \"$0\" {picture} {link}", tool], 1,
                setup=both(make, symlinked_output(extension)), out="",
                err=f"orvane-{tool}: cannot write {link}: File too large",
                check=all_of(link_kept(extension), left_alone(target, OLD), only_files(picture, link, target)))


# A link someone else planted in a sticky folder open to all (as /tmp),
# naming a file of root's.
def planted_link(folder):
    write(folder, "target.bmp", OLD)
    sticky = os.path.join(folder, "shared")
    os.mkdir(sticky)
    os.chmod(sticky, 0o1777)
    os.symlink("../target.bmp", os.path.join(sticky, "out.bmp"))
    os.lchown(os.path.join(sticky, "out.bmp"), OTHER_USER, OTHER_USER)


# An SVG drawing 10x10 data: images side by side over white: PNG, JPEG and
# GIF, which orvane-prepare reads, are drawn; TGA, which gdk-pixbuf would
# read through one of its own modules, is not.
DATA_IMAGES = [("PNG", "image/png", (255, 0, 0)), ("JPEG", "image/jpeg", (0, 255, 0)),
               ("GIF", "image/gif", (0, 0, 255)), ("TGA", "image/x-tga", (255, 255, 0))]


def svg_with_data_images(folder):
    images = ""
    for index, (form, mime, colour) in enumerate(DATA_IMAGES):
        data = pillow_bytes(Image.new("RGB", (4, 4), colour), form)
        href = f"data:{mime};base64," + base64.b64encode(data).decode()
        images += f'<image x="{10 * index}" width="10" height="10" href="{href}"/>'
    write(folder, "data.svg", (f'<svg xmlns="http://www.w3.org/2000/svg" width="40" height="10">'
                               f'<rect width="40" height="10" fill="white"/>{images}</svg>').encode())


def drawn_data_images(folder, result):
    centres = [tuple(int(value) for value in pixels_of(read(folder, "out.bmp"))[5, 10 * index + 5])
               for index in range(len(DATA_IMAGES))]
    expected = [colour for _, _, colour in DATA_IMAGES[:3]] + [(255, 255, 255)]
    # JPEG's colours within its rounding.
    if any(max(abs(a - b) for a, b in zip(got, want)) > 2 for got, want in zip(centres, expected)):
        return f"the data: images' centres are {centres}, not {expected}"


EFIFB = [{"name": "EFI VGA\n", "modes": "U:1024x768p-0\n", "virtual_size": "1024,4096\n"}]
EFIFB_WITHOUT_MODES = [{"name": "EFI VGA\n", "virtual_size": "800,600\n"}]
SIMPLEDRM = [{"name": "simpledrmdrmfb\n", "modes": "U:1920x1080p-0\n", "virtual_size": "1920,1080\n"}]
# A graphics driver took the screen over: the firmware's framebuffer is gone.
DRIVER_ONLY = [{"name": "i915drmfb\n", "modes": "U:2560x1440p-60\n", "virtual_size": "2560,1440\n"}]
SYSFS = {"ORVANE_SYSFS_ROOT": "{folder}/sys"}
NO_FRAMEBUFFER = ("orvane-{tool}: no firmware framebuffer (efifb or simpledrm) in {folder}/sys/class/graphics: the "
                  "machine did not start through UEFI, or a graphics driver has replaced it; give the screen as "
                  "WIDTHxHEIGHT (the boot's log may still have it: journalctl -k -b | grep 'efifb: mode is')")
SCREEN_FROM = "orvane-{tool}: --screen this-machine: {size}, from {driver} ({folder}/sys/class/graphics/fb{index})"
VERSION_TEXT = ("orvane-{tool} " + VERSION + "\nCopyright (c) The Orvane developers\n"
                "MIT licence: free to use, copy, change and share; there is no warranty.\n")
SMALL_LINE = "out.bmp: 60x40, 24 bits per pixel, 7254 bytes; fits screens of at least 380x40\n"

CASES = [
    # --help, --version, unknown options; both tools alike.
    Case("PrepareVersion", ["prepare", "--version"], 0, out=VERSION_TEXT.format(tool="prepare"), err=""),
    Case("PreviewVersion", ["preview", "--version"], 0, out=VERSION_TEXT.format(tool="preview"), err=""),
    # An unambiguous start of a name is the option, as getopt_long takes it.
    Case("VersionByPrefix", ["preview", "--vers"], 0, out=VERSION_TEXT.format(tool="preview"), err=""),
    Case("ValueOptionByPrefix", ["prepare", "clear.png", "out.bmp", "--back=#ff8000"], 0, setup=transparent_png,
         check=bitmap_is("out.bmp", np.full((3, 4, 3), (255, 128, 0), dtype=np.uint8))),
    Case("AmbiguousPrefix", ["prepare", "small.png", "out.bmp", "--f", "30x30"], USAGE, setup=small_png, out="",
         err="orvane-prepare: option --f is ambiguous: --fit, --force", check=only_files("small.png")),
    Case("PrepareHelp", ["prepare", "--help"], 0, out="re:usage: orvane-prepare .*", err="",
         check=help_lists("Prepare/orvane-prepare.1")),
    Case("StickVersion", ["stick", "--version"], 0, out=VERSION_TEXT.format(tool="stick"), err=""),
    Case("StickHelp", ["stick", "-h"], 0, out="re:usage: orvane-stick .*", err="",
         check=help_lists("Stick/orvane-stick.1")),
    Case("StickUnknownOption", ["stick", "small.png", "stick.img", "--force"], USAGE, setup=small_png, out="",
         err="orvane-stick: unknown option --force (orvane-stick --help lists the options)", check=only_files("small.png")),
    Case("StickMissingValue", ["stick", "small.png", "stick.img", "--screen"], USAGE, setup=small_png, out="",
         err="option --screen needs a value, WIDTHxHEIGHT", check=only_files("small.png")),
    Case("StickJoinedValue", ["stick", "--dry-run", "--arch=x64", "--screen=800x600", "--", "small.png", "s.img"], 0,
         setup=small_png, out="re:.*::/EFI/BOOT/BOOTX64.EFI\n.*", err="", check=only_files("small.png")),
    Case("PreviewHelp", ["preview", "-h"], 0, out="re:usage: orvane-preview .*", err="",
         check=help_lists("Preview/orvane-preview.1")),
    Case("PrepareUnknownOption", ["prepare", "small.png", "out.bmp", "--zoom", "2"], USAGE, setup=small_png, out="",
         err="orvane-prepare: unknown option --zoom", check=only_files("small.png")),
    Case("PreviewUnknownOption", ["preview", "--frobnicate", "card.bmp"], USAGE, setup=card_bmp, out="",
         err="orvane-preview: unknown option --frobnicate"),
    Case("UnknownJoinedOption", ["prepare", "--zoom=2", "small.png", "out.bmp"], USAGE, setup=small_png,
         err="unknown option --zoom"),
    # The decoding's budget is an option value like the others.
    Case("PrepareBadMemoryLimit", ["prepare", "small.png", "out.bmp", "--memory-limit", "0"], USAGE, setup=small_png,
         out="", err='orvane-prepare: --memory-limit wants a whole number from 1 to 1048576, not "0"',
         check=only_files("small.png")),
    Case("PreviewBadTimeLimit", ["preview", "card.bmp", "--time-limit", "1s"], USAGE, setup=card_bmp, out="",
         err='orvane-preview: --time-limit wants a whole number from 1 to 86400, not "1s"'),
    Case("MissingValue", ["prepare", "small.png", "out.bmp", "--fit"], USAGE, setup=small_png,
         err="option --fit needs a value"),
    Case("FlagWithValue", ["preview", "--help=yes"], USAGE, err="option --help takes no value"),
    Case("PreviewTooManyOperands", ["preview", "card.bmp", "a.png", "b.png"], USAGE, setup=card_bmp,
         err="orvane-preview: too many operands, from b.png on; usage: orvane-preview "),
    # A missing operand is named; an empty name, or a size option's value
    # taken from the next word, is told as what it is.
    Case("PreviewMissingFile", ["preview", "--screen", "1024x768"], USAGE, out="",
         err="orvane-preview: missing FILE.bmp; usage: orvane-preview [OPTION]... FILE.bmp [OUT.ppm|OUT.png]"),
    Case("PrepareMissingOutput", ["prepare", "small.png"], USAGE, setup=small_png,
         err="orvane-prepare: missing OUTPUT.bmp after small.png; usage: orvane-prepare [OPTION]... INPUT OUTPUT.bmp",
         check=only_files("small.png")),
    Case("PrepareEmptyOutputName", ["prepare", "small.png", ""], USAGE, setup=small_png,
         err="orvane-prepare: the name given for OUTPUT.bmp is empty", check=only_files("small.png")),
    Case("PrepareFitTakesTheInput", ["prepare", "--fit", "small.png", "out.bmp"], USAGE, setup=small_png,
         err='orvane-prepare: --fit wants WIDTHxHEIGHT, each 1 to 65535: "small.png" is not a size',
         check=only_files("small.png")),
    # An output named as another picture format is refused, whatever the case of its extension.
    Case("PrepareOutputNamedPng", ["prepare", "small.png", "out.png"], USAGE, setup=small_png, out="",
         err="orvane-prepare: out.png is named for the PNG format, but the output is a bitmap: give a name ending "
             "in .bmp (out.bmp)", check=only_files("small.png")),
    Case("PrepareOutputNamedJpeg", ["prepare", "small.png", "Photo.JPG"], USAGE, setup=small_png,
         err="named for the JPEG format, but the output is a bitmap: give a name ending in .bmp (Photo.bmp)",
         check=only_files("small.png")),
    Case("PrepareOutputOtherName", ["prepare", "small.png", "logo.dib"], 0, setup=small_png,
         check=bitmap_is("logo.dib", SMALL)),
    # Files refused, each in one line that says what to do.
    Case("PrepareEmptyFile", ["prepare", "empty.png", "out.bmp"], 1, setup=files({"empty.png": b""}),
         err="orvane-prepare: empty.png: the file is empty", check=only_files("empty.png")),
    Case("PrepareXcf", ["prepare", "logo.xcf", "out.bmp"], 1,
         setup=files({"logo.xcf": b"gimp xcf v011\0" + bytes(64)}),
         err="orvane-prepare: logo.xcf: GIMP pictures (XCF) are not read: export it from GIMP as PNG"),
    Case("PreparePdf", ["prepare", "paper.pdf", "out.bmp"], 1, setup=files({"paper.pdf": b"%PDF-1.4\n%\n"}),
         err="orvane-prepare: paper.pdf: PDF documents are not read: export the page as PNG"),
    Case("PrepareOutputIsAFolder", ["prepare", "small.png", "pictures"], 1,
         setup=lambda folder: (small_png(folder), os.mkdir(os.path.join(folder, "pictures"))),
         err="orvane-prepare: cannot write pictures: it is a folder; name a file in it"),
    # A gzip-compressed SVG (.svgz) is read, as librsvg reads it.
    # An SVG's linked pictures by librsvg's rule, the others named in one line.
    Case("PrepareSvgLinks", ["prepare", "art/logo.svg", "out.bmp"], 0, setup=svg_with_links,
         out="out.bmp: 16x4, 24 bits per pixel, 246 bytes; fits screens of at least 336x4\n",
         err="orvane-prepare: art/logo.svg: 2 linked pictures are not drawn: ../outside.png (outside the SVG's "
             "folder), gone.png (no such file); librsvg reads only files in the SVG's own folder and below",
         check=bitmap_is("out.bmp", LINKED)),
    Case("PrepareSvgLinksFromStandardInput", ["prepare", "-", "out.bmp"], 0, setup=svg_with_links,
         stdin="art/logo.svg", err="orvane-prepare: standard input: 3 linked pictures are not drawn: logo.png (an SVG "
         "read from a pipe reaches no file)",
         check=bitmap_is("out.bmp", np.where(np.arange(16)[None, :, None] >= 12, LINKED, 255).astype(np.uint8))),
    Case("PrepareSvgz", ["prepare", "pic.svgz", "out.bmp"], 0, setup=svgz,
         out="out.bmp: 8x6, 24 bits per pixel, 198 bytes; fits screens of at least 328x6\n",
         check=bitmap_is("out.bmp", np.full((6, 8, 3), (255, 128, 0), dtype=np.uint8))),
    # -- ends the options: a file whose name starts with a dash.
    Case("DoubleDash", ["prepare", "--", "-small.png", "out.bmp"], 0,
         setup=lambda folder: write(folder, "-small.png", png_bytes(Image.fromarray(SMALL))),
         out=SMALL_LINE, check=bitmap_is("out.bmp", SMALL)),
    Case("JoinedValues", ["prepare", "--fit=30x30", "--background=#000000", "small.png", "out.bmp"], 0,
         setup=small_png, out="re:out.bmp: 30x20, .*", err=""),
    # --background with and without its #.
    Case("BackgroundHash", ["prepare", "clear.png", "out.bmp", "--background", "#ff8000"], 0, setup=transparent_png,
         check=bitmap_is("out.bmp", np.full((3, 4, 3), (255, 128, 0), dtype=np.uint8))),
    Case("BackgroundPlain", ["prepare", "clear.png", "out.bmp", "--background", "FF8000"], 0, setup=transparent_png,
         check=bitmap_is("out.bmp", np.full((3, 4, 3), (255, 128, 0), dtype=np.uint8))),
    Case("BackgroundShort", ["prepare", "clear.png", "out.bmp", "--background", "#ff80"], USAGE, setup=transparent_png,
         err="--background wants six hexadecimal digits RRGGBB or #RRGGBB", check=only_files("clear.png")),
    # - is standard input and output; the report then goes to standard error.
    Case("PrepareStandardInputAndOutput", ["prepare", "-", "-"], 0, setup=small_png, stdin="small.png",
         err="standard output: 60x40, 24 bits per pixel, 7254 bytes; fits screens of at least 380x40",
         check=stdout_bitmap_is(SMALL)),
    Case("PrepareDevStdout", ["prepare", "small.png", "/dev/stdout"], 0, setup=small_png,
         err="/dev/stdout: 60x40, 24 bits per pixel", check=stdout_bitmap_is(SMALL)),
    Case("PreviewStandardInput", ["preview", "-"], 0, setup=card_bmp, stdin="card.bmp", out="Success 1200x800\n",
         err=""),
    Case("PreviewPngToStandardOutput", ["preview", "card.bmp", "-"], 0, setup=card_bmp, err="Success 1200x800",
         check=stdout_bitmap_is(CARD)),
    # A failed write to standard output is a failure.
    Case("PrepareFullStandardOutput", ["prepare", "small.png", "-"], 1, setup=small_png, stdout_file="/dev/full",
         err="orvane-prepare: cannot write standard output: No space left on device"),
    Case("PrepareReportToFullStandardOutput", ["prepare", "small.png", "out.bmp"], 1, setup=small_png,
         stdout_file="/dev/full", err="orvane-prepare: cannot write standard output: No space left on device"),
    Case("PreviewFullStandardOutput", ["preview", "card.bmp"], 1, setup=card_bmp, stdout_file="/dev/full",
         err="orvane-preview: cannot write standard output: No space left on device"),
    Case("PrepareOutputOnDevFull", ["prepare", "small.png", "/dev/full"], 1, setup=small_png,
         err="orvane-prepare: cannot write /dev/full: No space left on device"),
    # The input itself is refused as output, by any name, before anything is written.
    Case("PrepareOutputIsInput", ["prepare", "small", "small"], 1,
         setup=files({"small": png_bytes(Image.fromarray(SMALL))}),
         err="orvane-prepare: cannot write small: it is the input file",
         check=all_of(left_alone("small", png_bytes(Image.fromarray(SMALL))), only_files("small"))),
    Case("PrepareOutputIsAHardLinkOfInput", ["prepare", "small.png", "again.bmp"], 1,
         setup=lambda folder: (small_png(folder), os.link(os.path.join(folder, "small.png"),
                                                          os.path.join(folder, "again.bmp"))),
         err="orvane-prepare: cannot write again.bmp: it is the input file small.png",
         check=left_alone("again.bmp", png_bytes(Image.fromarray(SMALL)))),
    Case("PreviewOutputIsInput", ["preview", "card.png", "card.png"], 1,
         setup=lambda folder: write(folder, "card.png", pillow_bmp_bytes(CARD)),
         out="", err="orvane-preview: cannot write card.png: it is the input file",
         check=left_alone("card.png", pillow_bmp_bytes(CARD))),
    Case("PreviewScreenImageIsInput", ["preview", "card.png", "--screen", "1600x900", "--screen-image", "link.png"],
         1, setup=lambda folder: (write(folder, "card.png", pillow_bmp_bytes(CARD)),
                                  os.symlink("card.png", os.path.join(folder, "link.png"))),
         out="", err="orvane-preview: cannot write link.png: it is the input file card.png"),
    # Replacing an output keeps its mode and owner; other hard links keep the old file.
    Case("PrepareKeepsModeAndOwner", ["prepare", "small.png", "out.bmp"], 0,
         setup=both(small_png, existing_output("out.bmp")),
         check=all_of(kept_mode_and_owner("out.bmp"), bitmap_is("out.bmp", SMALL))),
    Case("PreviewKeepsModeAndOwner", ["preview", "card.bmp", "out.png"], 0,
         setup=both(card_bmp, existing_output("out.png")),
         check=all_of(kept_mode_and_owner("out.png"), bitmap_is("out.png", CARD))),
    Case("PrepareAsAnotherUser", as_user(["prepare", "small.png", "out.bmp", "--force"]), 0,
         setup=roots_output_in_open_folder, root_only=True,
         check=all_of(owned_by_user_with_mode("out.bmp", OTHER_USER, 0o640), bitmap_is("out.bmp", SMALL))),
    # An output the user may not write is refused, as cp refuses it, unless
    # --force; in a sticky folder another's file is refused, forced or not.
    Case("PrepareWriteProtected", as_user(["prepare", "small.png", "out.bmp"]), 1,
         setup=both(small_png, protected_output("out.bmp")), out="",
         err="orvane-prepare: cannot write out.bmp: it is write-protected (mode 0444); --force replaces it",
         check=all_of(left_alone("out.bmp", OLD), only_files("small.png", "out.bmp"))),
    Case("PrepareWriteProtectedForced", as_user(["prepare", "--force", "small.png", "out.bmp"]), 0,
         setup=both(small_png, protected_output("out.bmp")),
         check=all_of(bitmap_is("out.bmp", SMALL), mode_is("out.bmp", 0o444))),
    Case("PreviewWriteProtected", as_user(["preview", "card.bmp", "out.png"]), 1,
         setup=both(card_bmp, protected_output("out.png")), out="",
         err="orvane-preview: cannot write out.png: it is write-protected (mode 0444); --force replaces it",
         check=left_alone("out.png", OLD)),
    Case("PrepareStickyFolder", as_user(["prepare", "small.png", "out.bmp", "--force"]), 1,
         setup=sticky_folder_output, root_only=True,
         err="orvane-prepare: cannot write out.bmp: it is another user's file in a sticky folder (as /tmp), where "
             "only its owner may replace it", check=all_of(left_alone("out.bmp", OLD),
                                                            only_files("small.png", "out.bmp"))),
    # Both tools write through a temporary file and a rename: through a link
    # the file it names is replaced and the link stays; a write that fails (a
    # file size limit, as a full disk would) leaves both as they were, also
    # when orvane-prepare's rows fail while the picture is still being decoded.
    # Preview's first line comes after its outputs: no Success on a failed write.
    Case("PreviewThroughALink", ["preview", "card.bmp", "link.png"], 0, setup=both(card_bmp, symlinked_output(".png")),
         check=all_of(link_kept(".png"), bitmap_is("target.png", CARD))),
    failed_write_through_a_link("preview", "card.bmp", card_bmp, ".png"),
    failed_write_through_a_link("prepare", "card.png", card_png, ".bmp"),
    # ... but not through a link planted in a world-writable sticky folder,
    # which the kernel's protected_symlinks would not follow either.
    Case("PreparePlantedLink", ["prepare", "small.png", "shared/out.bmp"], 1, setup=both(small_png, planted_link),
         root_only=True, err="orvane-prepare: cannot write shared/out.bmp: it is a symbolic link in a world-writable "
         "sticky folder, owned by someone else", check=left_alone("target.bmp", OLD)),
    # An SVG's data: images are drawn only in the formats orvane-prepare reads.
    Case("PrepareSvgDataImages", ["prepare", "data.svg", "out.bmp"], 0, setup=svg_with_data_images,
         check=drawn_data_images),
    # The screen: the firmware's Blt at column 320, row 0.
    Case("PreviewFitsTheScreen", ["preview", "card.bmp", "--screen", "1520x800"], 0, setup=card_bmp,
         out="Success 1200x800\n", err=""),
    Case("PreviewOneColumnPastTheScreen", ["preview", "card.bmp", "--screen=1519x800"], 2, setup=card_bmp,
         out="Invalid Parameter: a 1200x800 picture drawn at column 320, row 0 needs a screen of at least 1520x800, "
             "and this one is 1519x800; shrink it with `orvane-prepare card.bmp out.bmp --screen 1519x800`\n",
         err=""),
    Case("PreviewOneRowPastTheScreen", ["preview", "card.bmp", "--screen", "1920x799"], 2, setup=card_bmp,
         out="re:Invalid Parameter: a 1200x800 picture .* this one is 1920x799; .*\n"),
    Case("PreviewScreenNoWiderThanTheColumn", ["preview", "card.bmp", "--screen", "320x900"], 2, setup=card_bmp,
         out="re:Invalid Parameter: .* this one is 320x900; nothing fits a screen 320 pixels wide or less\n"),
    Case("PreviewScreenImage", ["preview", "card.bmp", "--screen", "1600x900", "--screen-image", "screen.png"], 0,
         setup=card_bmp, out="Success 1200x800\n",
         check=bitmap_is("screen.png", screen_image(1600, 900, CARD))),
    # A refused Blt draws nothing: the screen stays black.
    Case("PreviewScreenImageRefused", ["preview", "card.bmp", "--screen", "1024x768", "--screen-image", "screen.ppm"],
         2, setup=card_bmp, check=bitmap_is("screen.ppm", screen_image(1024, 768, None))),
    Case("PreviewScreenImageNeedsScreen", ["preview", "card.bmp", "--screen-image", "screen.png"], USAGE,
         setup=card_bmp, err="--screen-image needs --screen", check=only_files("card.bmp")),
    Case("PreviewBadScreen", ["preview", "card.bmp", "--screen", "1024"], USAGE, setup=card_bmp,
         err="--screen wants WIDTHxHEIGHT, each 1 to 65535, or this-machine: \"1024\" is not a size"),
    Case("PreviewOutputNamedBmp", ["preview", "card.bmp", "out.bmp"], USAGE, setup=card_bmp, out="",
         err="orvane-preview: cannot write out.bmp: the output must end in .ppm or .png", check=only_files("card.bmp")),
    Case("PrepareNamesTheSmallestScreen", ["prepare", "card.png", "out.bmp"], 0, setup=card_png,
         out="out.bmp: 1200x800, 24 bits per pixel, 2880054 bytes; fits screens of at least 1520x800\n"),
    # --screen this-machine: the firmware framebuffer Linux shows, on fake sysfs trees.
    Case("PreviewEfifb", ["preview", "card.bmp", "--screen", "this-machine"], 2,
         setup=lambda folder: (card_bmp(folder), fake_sysfs(folder, EFIFB)), env=SYSFS,
         out="re:Invalid Parameter: .* this one is 1024x768; .*",
         err=SCREEN_FROM.format(tool="preview", size="1024x768", driver="efifb", folder="{folder}", index=0)),
    Case("PrepareEfifb", ["prepare", "card.png", "out.bmp", "--screen", "this-machine"], 0,
         setup=lambda folder: (card_png(folder), fake_sysfs(folder, EFIFB)), env=SYSFS,
         out="out.bmp: 704x469, 24 bits per pixel, 990582 bytes; fits screens of at least 1024x469\n",
         err=SCREEN_FROM.format(tool="prepare", size="1024x768", driver="efifb", folder="{folder}", index=0)),
    Case("PreviewEfifbWithoutModes", ["preview", "card.bmp", "--screen", "this-machine"], 2,
         setup=lambda folder: (card_bmp(folder), fake_sysfs(folder, EFIFB_WITHOUT_MODES)), env=SYSFS,
         out="re:Invalid Parameter: .* this one is 800x600; .*"),
    Case("PreviewSimpledrm", ["preview", "card.bmp", "--screen", "this-machine"], 0,
         setup=lambda folder: (card_bmp(folder), fake_sysfs(folder, DRIVER_ONLY + SIMPLEDRM)), env=SYSFS,
         out="Success 1200x800\n",
         err=SCREEN_FROM.format(tool="preview", size="1920x1080", driver="simpledrm", folder="{folder}", index=1)),
    Case("PreviewNoFirmwareFramebuffer", ["preview", "card.bmp", "--screen", "this-machine"], 1,
         setup=lambda folder: (card_bmp(folder), fake_sysfs(folder, DRIVER_ONLY)), env=SYSFS, out="",
         err=NO_FRAMEBUFFER.replace("{tool}", "preview")),
    Case("PrepareNoGraphicsAtAll", ["prepare", "card.png", "out.bmp", "--screen=this-machine"], 1,
         setup=card_png, env={"ORVANE_SYSFS_ROOT": "{folder}/sys"}, out="",
         err=NO_FRAMEBUFFER.replace("{tool}", "prepare"), check=only_files("card.png")),
    # Several inputs into one folder: each named as its input with .bmp, a
    # line each, the worst status; a refused one leaves nothing behind.
    Case("PrepareSeveralIntoAFolder", ["prepare", "small.png", "card.bmp", "pic.svg", "-o", "out", "--fit", "80x80"],
         0, setup=several_inputs, err="",
         check=all_of(reports("out/small.bmp: 60x40, 24 bits per pixel, 7254 bytes; fits screens of at least 380x40",
                              "out/card.bmp: 80x53, 24 bits per pixel, 12774 bytes; fits screens of at least 400x53",
                              "out/pic.bmp: 80x60, 24 bits per pixel, 14454 bytes; fits screens of at least 400x60"),
                      folder_holds("out", "small.bmp", "card.bmp", "pic.bmp"),
                      bitmap_is("out/pic.bmp", np.full((60, 80, 3), (255, 128, 0), dtype=np.uint8)))),
    Case("PrepareSeveralOneRefused", ["prepare", "--output-folder=out/", "paper.pdf", "small.png"], 1,
         setup=several_inputs, err="orvane-prepare: paper.pdf: PDF documents are not read: export the page as PNG",
         check=all_of(reports("out/small.bmp: 60x40, 24 bits per pixel, 7254 bytes; fits screens of at least 380x40"),
                      folder_holds("out", "small.bmp"))),
    # On a terminal, more than three pictures show their progress on one line, cleared at the end.
    Case("PrepareSeveralProgress", ["prepare", "-o", "out", "a.png", "b.png", "c.png", "d.png", "e.png"], 0,
         setup=lambda folder: (os.mkdir(os.path.join(folder, "out")),
                               files({name: png_bytes(Image.fromarray(SMALL)) for name in
                                      ("a.png", "b.png", "c.png", "d.png", "e.png")})(folder)),
         terminal=True, check=all_of(folder_holds("out", "a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"),
                                     progress_shown(5))),
    # Each picture's decoding is confined with a budget of its own: one past
    # it is refused in its line, the others are written.
    Case("PrepareSeveralOneOverBudget", ["prepare", "-o", "out", "small.png", "slow.svg", "--time-limit", "1"], 1,
         setup=lambda folder: (several_inputs(folder), write(folder, "slow.svg", SLOW_SVG)),
         err="orvane-prepare: slow.svg: decoding took more than 1 s of processor time",
         check=all_of(reports("out/small.bmp: 60x40, 24 bits per pixel, 7254 bytes; fits screens of at least 380x40"),
                      folder_holds("out", "small.bmp"))),
    Case("PrepareSeveralWithoutFolder", ["prepare", "small.png", "card.bmp", "pic.svg"], USAGE, setup=several_inputs,
         err="orvane-prepare: several INPUTs go into a folder: -o FOLDER", check=folder_holds("out")),
    Case("PrepareSeveralSameName", ["prepare", "-o", "out", "small.png", "small.bmp"], USAGE,
         setup=lambda folder: (several_inputs(folder), small_png(folder)),
         err="orvane-prepare: small.png and small.bmp would both be written as out/small.bmp",
         check=folder_holds("out")),
]


def read_terminal(terminal):
    """What was written to a pseudo-terminal whose other end is closed."""
    data = b""
    while True:
        try:
            chunk = os.read(terminal, 65536)
        except OSError:  # EIO: the other end is closed and all is read
            return data
        if not chunk:
            return data
        data += chunk


def run_case(case, folder, tools):
    case.setup(folder)
    command = [tools.get(word, word) for word in case.command]
    env = bare_environment(**{key: value.replace("{folder}", folder) for key, value in case.env.items()})
    with contextlib.ExitStack() as files:
        stdin = files.enter_context(open(os.path.join(folder, case.stdin), "rb")) if case.stdin else subprocess.DEVNULL
        stdout = (files.enter_context(open(os.path.join(folder, case.stdout_file), "wb")) if case.stdout_file
                  else subprocess.PIPE)
        if case.terminal:
            terminal, stderr = pty.openpty()
            files.callback(os.close, terminal)
        else:
            stderr = subprocess.PIPE
        result = subprocess.run(command, stdin=stdin, stdout=stdout, stderr=stderr, cwd=folder, env=env)
        if case.terminal:
            os.close(stderr)
            result.stderr = read_terminal(terminal)
    result.stdout = result.stdout or b""
    problems = []
    if result.returncode != case.exit:
        problems.append(f"exit status {result.returncode}, expected {case.exit}")
    err = result.stderr.decode(errors="replace")
    expected_err = case.err.replace("{folder}", folder) if case.err else case.err
    if case.err == "" and err:
        problems.append(f"standard error {err!r}")
    elif case.terminal:
        pass
    elif case.err and (expected_err not in err or err.count("\n") != 1 or not err.endswith("\n")):
        problems.append(f"standard error {err!r}, expected one line with {expected_err!r}")
    if case.out is not None and not matches(case.out, result.stdout.decode(errors="replace")):
        problems.append(f"standard output {result.stdout[:300]!r}, expected {case.out!r}")
    if not problems:
        problem = case.check(folder, result)
        if problem:
            problems.append(problem)
    return problems


def signal_cases(folder, tools):
    """SIGINT, SIGTERM and SIGHUP while the temporary file is being written
    (orvane-prepare's 72 MB bitmap, alone or two into a folder, each in a
    process of its own; orvane-preview's 20000x20000 screen): it is removed,
    the old output stays, and the tool ends by the signal."""
    problems = []
    write(folder, "big.bmp", pillow_bmp_bytes(np.zeros((4000, 6000, 3), dtype=np.uint8)))
    os.link(os.path.join(folder, "big.bmp"), os.path.join(folder, "again.bmp"))
    os.mkdir(os.path.join(folder, "sub"))
    runs = [([tools["prepare"], "big.bmp", "out.bmp"], "out.bmp"),
            ([tools["prepare"], "big.bmp", "again.bmp", "-o", "sub"], "sub/big.bmp"),
            ([tools["preview"], "big.bmp", "--screen", "20000x20000", "--screen-image", "out.png"], "out.png")]
    for command, output in runs:
        where, name = os.path.split(os.path.join(folder, output))
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            write(folder, output, OLD)
            tool = subprocess.Popen(command, cwd=folder, env=bare_environment(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 60
            while tool.poll() is None and time.monotonic() < deadline:
                if any(each.startswith(name + ".") for each in os.listdir(where)):
                    tool.send_signal(number)
                    break
            else:
                problems.append(f"{output}, {number.name}: the temporary file was never seen")
                tool.kill()
            status = tool.wait()
            # A folder's pictures end by their own processes, once the tool has.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and any(each.count(".") > 1 for each in os.listdir(where)):
                time.sleep(0.05)
            left = sorted(each for each in os.listdir(where) if each != "again.bmp" or where == folder)
            expected = sorted(["big.bmp", "again.bmp", "sub", output] if where == folder else [name])
            if status != -number or left != expected or read(folder, output) != OLD:
                problems.append(f"{output}, {number.name}: status {status}, folder {left}")
            os.remove(os.path.join(folder, output))
            if os.path.exists(os.path.join(folder, "sub", "again.bmp")):
                os.remove(os.path.join(folder, "sub", "again.bmp"))
    return problems


with tempfile.TemporaryDirectory(prefix="orvane-command-line-") as work:
    prefix = install(BUILD, work)
    tools = {"prepare": os.path.join(prefix, "bin", "orvane-prepare"),
             "preview": os.path.join(prefix, "bin", "orvane-preview"),
             "stick": os.path.join(prefix, "bin", "orvane-stick")}
    os.chmod(work, 0o755)  # the tools can be run by another user
    for index, case in enumerate(CASES):
        if case.root_only and not ROOT:
            print(f"SKIP: {case.name} (not root)")
            continue
        folder = os.path.join(work, f"{index:02}-{case.name}")
        os.mkdir(folder)
        check_row(case.name, run_case(case, folder, tools))
    signals = os.path.join(work, "signals")
    os.mkdir(signals)
    check_row("Signals", signal_cases(signals, tools))

finish()
