"""The end-to-end cases: one Case per run of Orvane in the firmware.

To add a case, append it to the list that all_cases() returns (see
README.md in this folder). A case names the files it needs on the FAT disk,
the command line, the console lines and the %lasterror% the run must give,
and, when it draws, the exact pixels expected at column 320, row 0. Expected
pixels must come from somewhere other than our translation: the array a
fixture was built from, or another tool's decoding of the file.
"""

import dataclasses
import io
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

from picture_tools import CONVERT, DRAW_COLUMN, bmp_file, colours, decode, expected_from_palette, indices, palette
from uefi_shell import (AAVMF32_CODE, AAVMF32_VARS, AAVMF_CODE, AAVMF_VARS, OVMF32_CODE, OVMF32_VARS, OVMF_CODE,
                        OVMF_VARS, SECURE_PFLASH)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The picture preparation tool and the test caller, beside Orvane.efi in the build folder.
PREPARE = os.environ.get("ORVANE_PREPARE", os.path.join(ROOT, "build", "orvane-prepare"))
EXECUTE_CALLER = os.environ.get("ORVANE_EXECUTE_CALLER",
                                os.path.join(ROOT, "build", "ExecuteCaller.efi"))
# The build of Orvane.efi that also says which conversion path ran.
PATHS_IMAGE = os.environ.get("ORVANE_PATHS_IMAGE", os.path.join(ROOT, "build", "OrvanePaths.efi"))

# %lasterror% as the shell prints it: the status code without its error bit.
SUCCESS = "0x0"
INVALID_PARAMETER = "0x2"
UNSUPPORTED = "0x3"
OUT_OF_RESOURCES = "0x9"
NOT_FOUND = "0xE"


USB_KEYBOARD = ("-device", "qemu-xhci", "-device", "usb-kbd")


@dataclasses.dataclass(frozen=True)
class Platform:
    """One firmware the suite runs on: how QEMU starts it, and what
    legitimately differs between firmware. Every case expects the same on
    each, except what follows from these (on_platform below)."""
    ctest: str          # the suite's ctest name, EndToEnd.<ctest>
    architecture: str   # the row of CMake/Architectures.cmake whose image it runs
    screen: tuple       # (width, height) of the Graphics Output mode; None: no GOP at all
    text_top: int       # screen row where the console's first line starts after cls
    cell_width: int     # console cell width in pixels (proportional font: its widest glyph)
    cell_height: int
    # Console columns: where a long line goes on in the next row. None: a
    # proportional font, which goes on only at the screen's right edge (no
    # line here comes near it; a cell_width per character would overstate it).
    columns: int
    serial_utf8: bool   # the serial console shows text as UTF-8 (OVMF: "?" for non-ASCII)
    # The file system opens long names with characters outside ASCII.
    non_ascii_names: bool
    # The machine: QEMU's program, board, memory, default processor ("": QEMU's)
    # and the screen device (the harness adds none on boots without a screen).
    qemu: str = "qemu-system-x86_64"
    machine: str = "q35"
    memory: int = 256
    cpu: str = ""
    video: tuple = ("-device", "VGA,xres=800,yres=600")
    # EDK II: the code and variable-store files, the shell built in. U-Boot:
    # its image inside the fetched u-boot-qemu package (rom, with code naming
    # the EDK II build whose shell it starts) or on this machine (no fetch).
    code: str = OVMF_CODE
    vars: str = OVMF_VARS
    rom: str = ""
    # The fetched package's state folder under the build's EndToEnd folder,
    # shared (under a ctest lock) by every row fetching the same package.
    fetch: str = ""
    virtio_disk: bool = False  # the disk on virtio-blk (else the board's own controller)
    qemu_args: tuple = ()
    # U-Boot: a firmware QEMU starts first (-bios), which then runs rom (given
    # as -kernel): OpenSBI on RISC-V.
    loader: str = ""
    # U-Boot: the shell as a Debian 13 package holds it, (package, path in
    # it), fetched beside the U-Boot package, when no EDK II build here has
    # one for the architecture (else code's own is taken).
    shell_package: tuple = ()
    # Lines the firmware writes onto the console by itself at any time; they
    # take a row on screen (not always in the serial console's order) but
    # belong to no run.
    console_noise: str = "(?!)"
    # The line the firmware prints when the processor faults (it then spins),
    # a pattern matched at the line's start.
    exception: str = "!!!! X64 Exception Type"
    # What the shell keeps of an error status's top bit in %lasterror%: the
    # x64 shell drops bit 63, the IA32 one keeps bit 31 (0x80000003).
    error_bit: int = 0
    # QEMU devices that take the harness's key presses (none: the machine's
    # own PS/2 keyboard).
    keyboard: tuple = ()
    # x86: SSE state a test caller can turn off (ExecuteCaller.efi -sse-off).
    sse: bool = True
    # The width of UINTN, and so of a status as ExecuteCaller.efi prints it.
    uintn_bits: int = 64
    # The conversion path the translation must take, for each QEMU -cpu model
    # the suite boots ("": the row's cpu); none without a screen, where no
    # translation runs. x86: QEMU's default processor has SSE2 but not SSSE3;
    # -cpu max has AVX2 too, but the firmware leaves the YMM state off.
    conversion_paths: tuple = (("", "sse2"), ("max", "ssse3"))
    # Screen column where the console's cells start (a mode narrower than
    # the screen, centred).
    text_left: int = 0
    # QEMU has -cpu max for the machine, where the runs on the widest
    # processor go (Debian 12's QEMU has none for RISC-V, where no vector
    # path runs anyway).
    cpu_max: bool = True


# U-Boot's warning when one of its periodic functions ran long (the arm64
# build without "cyclic_run() " before it): under TCG on a loaded machine,
# its video flush does.
_UBOOT_NOISE = r"^\s*(cyclic_run\(\) )?cyclic function \S+ took too long"
# EDK II's graphics console: 100x31 cells of 8x19 pixels, centred on 800x600.
_EDK2_CONSOLE = dict(screen=(800, 600), text_top=(600 - 31 * 19) // 2, cell_width=8, cell_height=19,
                     columns=100, serial_utf8=False, non_ascii_names=True)
# U-Boot on QEMU's virt boards (arm64, arm): U-Boot's own image, the std VGA
# through its Bochs driver, keys from a USB keyboard, a fault printing its
# abort line (then it resets).
_UBOOT_VIRT = dict(text_top=0, cell_width=8, cell_height=16, serial_utf8=True, non_ascii_names=False,
                   machine="virt", memory=1024, video=("-device", "VGA"), fetch="uboot-2025",
                   virtio_disk=True, console_noise=_UBOOT_NOISE, exception='"Synchronous Abort" handler',
                   keyboard=USB_KEYBOARD, sse=False)
# Every AArch64 processor has Advanced SIMD; the ARM image holds no vector path.
_NEON = (("", "neon"), ("max", "neon"))
_PORTABLE = (("", "portable"), ("max", "portable"))

PLATFORMS = {
    # Debian 12's OVMF (2022.11), its screen pinned at 800x600 by the std VGA's
    # preferred mode: the shell's 100x31 cells of 8x19 pixels, centred.
    "ovmf": Platform(ctest="Firmware", architecture="X64", **_EDK2_CONSOLE),
    # Debian 13's U-Boot (2025.01): 1024x768 on the std VGA whatever QEMU
    # prefers; a proportional font in 18-pixel rows from the top, 13 pixels
    # for "W" and "m". Its FAT driver keeps one byte of each long name's
    # characters: the shell lists "Grüße.txt" as "Gr??.txt", and its own
    # `type` and `cd` fail on such names too. It starts OVMF's shell.
    "uboot-2025": Platform(ctest="UBoot2025", architecture="X64", screen=(1024, 768), text_top=0,
                           cell_width=14, cell_height=18, columns=None, serial_utf8=True,
                           non_ascii_names=False, console_noise=_UBOOT_NOISE, memory=1024,
                           machine="pc", video=("-device", "VGA"), rom="usr/lib/u-boot/qemu-x86_64/u-boot.rom",
                           fetch="uboot-2025", virtio_disk=True),
    # Debian 12's U-Boot (2023.01): the same, but no Graphics Output Protocol
    # in 64-bit mode (and SSE left off).
    "uboot-2023": Platform(ctest="UBoot2023", architecture="X64", screen=None, text_top=0,
                           cell_width=14, cell_height=18, columns=None, serial_utf8=True,
                           non_ascii_names=False, console_noise=_UBOOT_NOISE, memory=1024,
                           machine="pc", video=("-device", "VGA"), rom="/usr/lib/u-boot/qemu-x86_64/u-boot.rom",
                           virtio_disk=True, conversion_paths=()),
    # Debian 13's U-Boot (2025.01) for arm64 (qemu_arm64) on QEMU's virt
    # board: its Bochs driver's 1280x1024 on the std VGA, an 8x16 fixed font
    # from the top left; the same FAT driver as on x86-64. It starts AAVMF's shell.
    "uboot-2025-arm64": Platform(ctest="UBoot2025Arm64", architecture="AA64", screen=(1280, 1024),
                                 columns=160, qemu="qemu-system-aarch64", cpu="cortex-a57",
                                 rom="usr/lib/u-boot/qemu_arm64/u-boot.bin", code=AAVMF_CODE,
                                 conversion_paths=_NEON, **_UBOOT_VIRT),
    # Debian 12's AAVMF (EDK II 2022.11 for arm64) on QEMU's virt board: ramfb's
    # 800x600 and the same console as OVMF's; the board has no PS/2, so keys
    # go to a USB keyboard; no SSE.
    "aavmf": Platform(ctest="Aavmf", architecture="AA64", **_EDK2_CONSOLE, qemu="qemu-system-aarch64",
                      machine="virt", memory=512, cpu="cortex-a57", video=("-device", "ramfb"),
                      code=AAVMF_CODE, vars=AAVMF_VARS, virtio_disk=True,
                      exception="Synchronous Exception at 0x", keyboard=USB_KEYBOARD, sse=False,
                      conversion_paths=_NEON),
    # Debian 12's OVMF for IA32 (its Secure Boot build, Secure Boot off): as
    # OVMF, but its shell keeps the error bit in %lasterror%.
    "ovmf32": Platform(ctest="Ovmf32", architecture="IA32", **_EDK2_CONSOLE, qemu="qemu-system-i386",
                       machine="q35,smm=on", code=OVMF32_CODE, vars=OVMF32_VARS, qemu_args=SECURE_PFLASH,
                       exception="!!!! IA32 Exception Type", error_bit=0x80000000, uintn_bits=32),
    # Debian 12's AAVMF32 (qemu-efi-arm, EDK II 2022.11 for ARM) on QEMU's
    # virt board (a Cortex-A15): ramfb (AAVMF32 has no driver for the std VGA
    # or bochs-display) and the console as on OVMF; its shell keeps the error
    # bit in %lasterror%, as IA32's does; a fault prints the exception's name
    # and PC ("Undefined OpCode Exception PC at 0x...").
    "aavmf32": Platform(ctest="Aavmf32", architecture="ARM", **_EDK2_CONSOLE, qemu="qemu-system-arm",
                        machine="virt", memory=512, video=("-device", "ramfb"), code=AAVMF32_CODE,
                        vars=AAVMF32_VARS, virtio_disk=True, exception=r"[A-Za-z ]+ Exception PC at 0x",
                        keyboard=USB_KEYBOARD, sse=False, error_bit=0x80000000, uintn_bits=32,
                        conversion_paths=_PORTABLE),
    # Debian 13's U-Boot (2025.01) for ARM (qemu_arm) on the virt board,
    # starting AAVMF32's shell, which keeps the error bit.
    "uboot-2025-arm": Platform(ctest="UBoot2025Arm", architecture="ARM", screen=(1280, 1024),
                               columns=160, qemu="qemu-system-arm",
                               rom="usr/lib/u-boot/qemu_arm/u-boot.bin", code=AAVMF32_CODE,
                               **_UBOOT_VIRT, error_bit=0x80000000, uintn_bits=32,
                               conversion_paths=_PORTABLE),
    # Debian 13's U-Boot (2025.01) for RISC-V 64 in supervisor mode
    # (qemu-riscv64_smode), started by Debian 12's OpenSBI (fw_jump, which
    # jumps to the -kernel image) on the virt board: the Bochs driver's
    # 1280x1024 as on arm64. Debian 12 has no RISC-V EDK II build to take a
    # shell from, so it starts Debian 13's efi-shell-riscv64, which drops
    # the error bit as x64's does; a trap prints "Unhandled exception" and
    # resets.
    "uboot-2025-riscv64": Platform(ctest="UBoot2025RiscV64", architecture="RISCV64", screen=(1280, 1024),
                                   columns=160, qemu="qemu-system-riscv64",
                                   rom="usr/lib/u-boot/qemu-riscv64_smode/u-boot.bin",
                                   loader="/usr/lib/riscv64-linux-gnu/opensbi/generic/fw_jump.bin",
                                   shell_package=("efi-shell-riscv64",
                                                  "usr/share/efi-shell-riscv64/shellriscv64.efi"),
                                   cpu_max=False, conversion_paths=(("", "portable"),),
                                   **dict(_UBOOT_VIRT, exception="Unhandled exception")),
    # Debian 13's EDK II for RISC-V 64 (qemu-efi-riscv64, 2025.02) on Debian
    # 13's QEMU 10 (Debian 12's 7.2 prints nothing with it), both fetched
    # (debian13.py's "qemu" set): the virt board, ramfb's 800x600 with OVMF's console, keys
    # from a USB keyboard, its own shell, which drops the error bit.
    "edk2-riscv64": Platform(ctest="Edk2RiscV64", architecture="RISCV64", **_EDK2_CONSOLE,
                             qemu="qemu-system-riscv64", machine="virt", memory=1024,
                             video=("-device", "ramfb"), code="usr/share/qemu-efi-riscv64/RISCV_VIRT_CODE.fd",
                             vars="usr/share/qemu-efi-riscv64/RISCV_VIRT_VARS.fd", fetch="debian13-qemu",
                             virtio_disk=True, exception=r"!!!! .*Exception", keyboard=USB_KEYBOARD, sse=False,
                             conversion_paths=_PORTABLE),
    # Debian 13's EDK II for LoongArch64 (qemu-efi-loongarch64, 2025.02) on
    # Debian 13's QEMU 10, as the RISC-V one, but its shell keeps the 80x25
    # mode, centred: 640x475 of the 800x600 screen, from column 80, row 62.
    "edk2-loongarch64": Platform(ctest="Edk2LoongArch64", architecture="LOONGARCH64",
                                 **dict(_EDK2_CONSOLE, text_top=(600 - 25 * 19) // 2, columns=80),
                                 text_left=(800 - 80 * 8) // 2, qemu="qemu-system-loongarch64", machine="virt",
                                 memory=1024, video=("-device", "ramfb"),
                                 code="usr/share/qemu-efi-loongarch64/QEMU_EFI.fd",
                                 vars="usr/share/qemu-efi-loongarch64/QEMU_VARS.fd", fetch="debian13-qemu",
                                 virtio_disk=True, exception=r"!!!! .*Exception", keyboard=USB_KEYBOARD,
                                 sse=False, conversion_paths=_PORTABLE),
}


@dataclasses.dataclass
class Case:
    name: str
    args: str                      # what follows fs0:\Orvane.efi on the command line
    lines: list                    # console lines of the run, in order
    status: str                    # %lasterror% after the run
    files: dict = dataclasses.field(default_factory=dict)  # FAT path ("a/b.bmp") -> bytes
    picture: np.ndarray = None     # RGB expected at 320,0; None: the screen stays as it was
    cwd: str = ""                  # the shell's current directory below fs0:\ for the run
    vga: bool = True               # False boots without any display: no Graphics Output Protocol
    cpu: str = ""                  # QEMU -cpu model of the boot; "": QEMU's default (no SSSE3)
    # Shell lines run after Orvane, before the screen is captured; their
    # output lines belong to `lines` too.
    after: list = dataclasses.field(default_factory=list)
    # Pairs of console rows (0 = first line of the run) that must look the
    # same on screen: checks text the serial console cannot show.
    same_rows: list = dataclasses.field(default_factory=list)
    # The shell line that runs, in place of fs0:\Orvane.efi ARGS (another
    # image, a nested script); "" for that.
    command: str = ""


def fat_path(path):
    """fs0:\\a\\b.bmp for a FAT path a/b.bmp."""
    return "fs0:\\" + path.replace("/", "\\")


def size_line(data):
    return f"File size is [{len(data)}]"


def shows(name, data, picture, path=None, args=None, cwd=""):
    """A run that draws picture (RGB) from the bitmap file data."""
    path = path or f"pics/{name}.bmp"
    return Case(name, fat_path(path) if args is None else args, [size_line(data)], SUCCESS,
                {path: data}, picture, cwd)


def refuses(name, data, status=UNSUPPORTED, message="TranslateBmpToGopBlt error!"):
    path = f"bad/{name}.bmp"
    return Case(name, fat_path(path), [size_line(data), message], status, {path: data})


def palette_picture(depth, width, height, seed):
    index_picture = indices(width, height, depth, seed)
    colour_map = palette(depth, seed)
    return bmp_file(index_picture, depth, colour_map), expected_from_palette(index_picture,
                                                                             colour_map)


def depth_picture(depth, width, height, seed):
    """A bitmap file of any depth, and its pixels."""
    if depth <= 8:
        return palette_picture(depth, width, height, seed)
    expected = colours(width, height, seed)
    return bmp_file(expected, depth), expected


def depth_cases():
    # Widths whose rows need padding at each depth (a 32-bit row never does).
    cases = []
    for depth, width, height in [(1, 9, 5), (1, 37, 3), (4, 3, 4), (4, 11, 3), (8, 5, 4),
                                 (8, 6, 3), (24, 3, 4), (24, 33, 7), (32, 7, 3), (32, 1, 1)]:
        data, expected = depth_picture(depth, width, height, depth + width)
        cases.append(shows(f"depth{depth}-{width}x{height}", data, expected))
    big = colours(200, 150, 5)
    cases.append(shows("depth24-200x150", bmp_file(big, 24), big))
    data, expected = palette_picture(8, 150, 100, 9)
    cases.append(shows("depth8-150x100", data, expected))
    gap = colours(5, 2, 3)
    cases.append(shows("depth24-gap-before-pixels", bmp_file(gap, 24, gap=10), gap))
    # The colour map is read from byte 54 on, whatever lies between it and the pixels.
    index_picture, colour_map = indices(7, 3, 8, 2), palette(8, 2)
    cases.append(shows("depth8-gap-after-colour-map", bmp_file(index_picture, 8, colour_map, gap=6),
                       expected_from_palette(index_picture, colour_map)))
    return cases


# Every depth at a width that runs each vector loop's body and its tails (1
# bit: 8-pixel steps; 4 bits: 32 then 4; 8 and 32 bits: 4; 24 bits: 16, then
# 4, then single pixels).
VECTOR_SHAPES = [(1, 45, 5), (4, 75, 4), (8, 43, 6), (24, 57, 5), (32, 41, 3)]


def vector_cases():
    """VECTOR_SHAPES on QEMU's default processor (SSE2 only) and on -cpu max
    (SSSE3, and AVX2 that the firmware leaves disabled: no YMM state)."""
    cases = []
    for cpu in ("", "max"):
        for depth, width, height in VECTOR_SHAPES:
            data, expected = depth_picture(depth, width, height, 40 + depth)
            name = f"vector-depth{depth}-{width}x{height}" + (f"-cpu-{cpu}" if cpu else "")
            case = shows(name, data, expected)
            case.cpu = cpu
            cases.append(case)
    return cases


def sse_off_cases(platform):
    """VECTOR_SHAPES with SSE off from the translation's allocation to its
    drawing (CR4.OSFXSR clear, interrupts held), as on firmware that leaves
    it off: ExecuteCaller.efi -sse-off starts Orvane.efi. A vector path would
    fault there; the portable one draws. On both processors."""
    with open(EXECUTE_CALLER, "rb") as f:
        caller = f.read()
    cases = []
    for cpu in ("", "max"):
        for depth, width, height in VECTOR_SHAPES:
            data, expected = depth_picture(depth, width, height, 60 + depth)
            name = f"sse-off-depth{depth}-{width}x{height}" + (f"-cpu-{cpu}" if cpu else "")
            path = f"pics/{name}.bmp"
            cases.append(Case(name, fat_path(path),
                              [size_line(data), "SSE window: off until Blt",
                               "StatusCode 0x" + "0" * (platform.uintn_bits // 4)], SUCCESS,
                              {path: data, "ExecuteCaller.efi": caller}, expected, cpu=cpu,
                              command=f"fs0:\\ExecuteCaller.efi -sse-off -start fs0:\\Orvane.efi "
                                      f"{fat_path(path)}"))
    return cases


def conversion_path_cases(platform):
    """OrvanePaths.efi (Orvane.efi that also prints the conversion path it
    took) on each processor the suite boots, the path the row expects; on
    x86 also in the SSE-off window, where it must be the portable one."""
    with open(PATHS_IMAGE, "rb") as f:
        image = f.read()
    with open(EXECUTE_CALLER, "rb") as f:
        caller = f.read()
    depth, width, height = VECTOR_SHAPES[3]
    data, expected = depth_picture(depth, width, height, 80)
    runs = [(cpu, path, "fs0:\\OrvanePaths.efi", []) for cpu, path in platform.conversion_paths]
    if platform.sse:
        runs += [(cpu, "portable", "fs0:\\ExecuteCaller.efi -sse-off -start fs0:\\OrvanePaths.efi",
                  ["SSE window: off until Blt", "StatusCode 0x" + "0" * (platform.uintn_bits // 4)])
                 for cpu, _ in platform.conversion_paths]
    cases = []
    for cpu, path, command, after in runs:
        name = f"conversion-path-{path}" + ("-sse-off" if after else "") + (f"-cpu-{cpu}" if cpu else "")
        picture = f"pics/{name}.bmp"
        cases.append(Case(name, fat_path(picture), [size_line(data), f"Conversion path: {path}"] + after,
                          SUCCESS, {picture: data, "OrvanePaths.efi": image, "ExecuteCaller.efi": caller},
                          expected, cpu=cpu, command=f"{command} {fat_path(picture)}"))
    return cases


def full_status_cases(platform):
    """A refused picture started by ExecuteCaller.efi -start (LoadImage,
    StartImage): the caller gets the image's whole status, the error bit at
    the top of the platform's width (0x80000003 on IA32)."""
    with open(EXECUTE_CALLER, "rb") as f:
        caller = f.read()
    data = b"BM" + bytes(60)
    status = (1 << (platform.uintn_bits - 1)) | int(UNSUPPORTED, 16)
    return [Case("start-refused-full-status", r"fs0:\bad\started.bmp",
                 [size_line(data), "TranslateBmpToGopBlt error!",
                  f"StatusCode 0x{status:0{platform.uintn_bits // 4}X}"], SUCCESS,
                 {"bad/started.bmp": data, "ExecuteCaller.efi": caller},
                 command=r"fs0:\ExecuteCaller.efi -start fs0:\Orvane.efi fs0:\bad\started.bmp")]


def screen_edge_cases(screen):
    # The screen right of column 320: exactly fitting draws; one column or
    # row more is refused by the firmware's Blt.
    width, height = screen[0] - DRAW_COLUMN, screen[1]
    full = colours(width, height, 1)
    wide = colours(width + 1, 2, 2)
    tall = colours(2, height + 1, 3)
    blt_error = "GraphicsOutput->Blt error! [Invalid Parameter]"
    full_hd = colours(1920, 1080, 4)
    return [shows("fills-right-and-bottom", bmp_file(full, 24), full),
            refuses("full-hd-picture", bmp_file(full_hd, 24), INVALID_PARAMETER, blt_error),
            refuses("one-column-too-wide", bmp_file(wide, 24), INVALID_PARAMETER, blt_error),
            refuses("one-row-too-tall", bmp_file(tall, 24), INVALID_PARAMETER, blt_error)]


def tool_cases():
    """Pictures written by Pillow and ImageMagick; expected is what the tool
    was given (lossless formats) or the tool's own decoding."""
    cases = []
    rgb = colours(13, 9, 21)
    out = io.BytesIO()
    Image.fromarray(rgb).save(out, format="BMP")
    cases.append(shows("pillow-rgb-13x9", out.getvalue(), rgb))
    with tempfile.TemporaryDirectory() as tmp:
        source = colours(11, 6, 22)
        Image.fromarray(source).save(f"{tmp}/in.ppm")
        subprocess.run([CONVERT, f"{tmp}/in.ppm", "-compress", "none", f"BMP3:{tmp}/a.bmp"],
                       check=True)
        cases.append(shows("imagemagick-bmp3-24bit", open(f"{tmp}/a.bmp", "rb").read(), source))
        bits = (indices(19, 5, 1, 4) == 1)
        Image.fromarray(~bits).convert("1").save(f"{tmp}/in.pbm")  # PBM: 1 is black
        subprocess.run([CONVERT, f"{tmp}/in.pbm", "-compress", "none", f"BMP3:{tmp}/b.bmp"],
                       check=True)
        cases.append(shows("imagemagick-bmp3-1bit", open(f"{tmp}/b.bmp", "rb").read(),
                           decode("pillow", f"{tmp}/b.bmp")))
        # ImageMagick's default BMP output has a 124-byte header; RLE8 is compressed.
        subprocess.run([CONVERT, f"{tmp}/in.ppm", f"{tmp}/c.bmp"], check=True)
        cases.append(refuses("imagemagick-default-v5-header", open(f"{tmp}/c.bmp", "rb").read()))
        subprocess.run([CONVERT, f"{tmp}/in.ppm", "-colors", "16", "-type", "Palette",
                        "-compress", "RLE", f"BMP3:{tmp}/d.bmp"], check=True)
        cases.append(refuses("imagemagick-rle8", open(f"{tmp}/d.bmp", "rb").read()))
    card = os.path.join(ROOT, "Samples", "TestCard.bmp")
    cases.append(shows("sample-test-card", open(card, "rb").read(), decode("pillow", card)))
    return cases


def prepared_cases():
    """Pictures Orvane refuses as they are, converted by orvane-prepare; expected is
    the source as Pillow decodes it, composed over black (the tool's default)."""
    cases = []
    with tempfile.TemporaryDirectory() as tmp:
        sources = [
            ("prepared-png-alpha", f"{tmp}/a.png",
             ["rose:", "-resize", "160x104!", "-alpha", "set", "-channel", "A", "-fx", "i/w",
              "+channel", f"PNG32:{tmp}/a.png"]),
            # Grey 8x8 blocks, which libjpeg and stb decode to the same values; colour
            # JPEGs come out a few steps apart and are checked by the host tests.
            ("prepared-jpeg-grey-blocks", f"{tmp}/b.jpg",
             ["rose:", "-resize", "24x16!", "-colorspace", "gray", "-scale", "800%", "-quality",
              "90", f"{tmp}/b.jpg"]),
            ("prepared-imagemagick-default-v5", f"{tmp}/c.bmp", ["rose:", f"{tmp}/c.bmp"]),
        ]
        for name, source, arguments in sources:
            subprocess.run([CONVERT] + arguments, check=True)
            subprocess.run([PREPARE, source, f"{tmp}/out.bmp"], check=True, capture_output=True)
            cases.append(shows(name, open(f"{tmp}/out.bmp", "rb").read(),
                               decode("pillow", source, "000000")))
    return cases


def failure_cases():
    small = colours(3, 2, 7)
    valid = bmp_file(small, 24)
    png = io.BytesIO()
    Image.fromarray(small).save(png, format="PNG")
    eight, _ = palette_picture(8, 4, 2, 1)
    colour_map = palette(8, 1)
    return [
        Case("no-argument", "", ["Please input a file name"], INVALID_PARAMETER),
        Case("missing-file", r"fs0:\pics\missing.bmp",
             [r"Can't open file [fs0:\pics\missing.bmp]"], NOT_FOUND),
        Case("missing-folder-relative", r"nowhere\x.bmp", [r"Can't open file [nowhere\x.bmp]"],
             NOT_FOUND),
        Case("empty-file", r"fs0:\bad\empty.bmp", ["File size is [0]", "Memory allocate error"],
             OUT_OF_RESOURCES, {"bad/empty.bmp": b""}),
        refuses("png-not-a-bitmap", png.getvalue()),
        refuses("text-not-a-bitmap", b"not a picture\r\n"),
        refuses("shorter-than-header", valid[:53]),
        refuses("depth16", bmp_file(colours(3, 2, 8), 16)),
        refuses("top-down", bmp_file(small, 24, top_down=True)),
        refuses("bitfields", bmp_file(colours(2, 2, 9), 32, compression=3)),
        refuses("header-108", bmp_file(small, 24, info_size=108)),
        refuses("trailing-byte", bmp_file(small, 24, trailing=b"\0")),
        refuses("bfsize-short-by-one", bmp_file(small, 24, file_size=len(valid) - 1)),
        refuses("colour-map-16-of-256",
                bmp_file(indices(4, 2, 4, 1), 8, colour_map, palette_entries=16)),
        Case("no-graphics-output", r"fs0:\pics\valid.bmp",
             [size_line(eight), "Loading Graphics_Output_Protocol error!"], NOT_FOUND,
             {"pics/valid.bmp": eight}, vga=False),
        # The screen is looked for before the file is judged.
        Case("no-graphics-output-before-translation", r"fs0:\bad\text.bmp",
             ["File size is [4]", "Loading Graphics_Output_Protocol error!"], NOT_FOUND,
             {"bad/text.bmp": b"text"}, vga=False),
    ]


def path_cases():
    a = colours(6, 3, 31)
    b = colours(5, 4, 32)
    c = colours(7, 2, 33)
    d = colours(4, 4, 34)
    missing = "fs0:\\Grüße-ñ-fehlt.bmp"
    echoed = f"Can't open file [{missing}]"
    return [
        shows("absolute-deep-path", bmp_file(a, 24), a, path="a/b/c/deep.bmp"),
        shows("relative-to-current-folder", bmp_file(b, 24), b, path="pics/rel/here.bmp",
              args="here.bmp", cwd="pics\\rel"),
        shows("relative-with-folder", bmp_file(c, 24), c, path="pics/sub/there.bmp",
              args="sub\\there.bmp", cwd="pics"),
        shows("relative-to-parent-folder", bmp_file(a, 24), a, path="pics/up.bmp",
              args="..\\up.bmp", cwd="pics\\rel"),
        shows("root-of-current-volume", bmp_file(b, 24), b, path="pics/root.bmp",
              args="\\pics\\root.bmp", cwd="pics\\rel"),
        # The shell drops the quotes: the name with its space reaches Orvane whole.
        shows("quoted-name-with-space", bmp_file(c, 24), c, path="pics/with space.bmp",
              args='"fs0:\\pics\\with space.bmp"'),
        Case("folder-not-a-file", r"fs0:\pics", [r"Can't open file [fs0:\pics]"], NOT_FOUND),
        shows("non-ascii-name", bmp_file(d, 24), d, path="Bilder-é/Grüße-ñ.bmp"),
        shows("non-ascii-cjk-name", bmp_file(a, 24), a, path="画像/漢字.bmp"),
        shows("extra-arguments-ignored", bmp_file(d, 24), d, path="pics/extra.bmp",
              args=r"fs0:\pics\extra.bmp second third"),
        # The serial console shows non-ASCII characters as "?"; on screen the
        # line must look like the shell's own echo of the expected text.
        Case("non-ascii-missing-file", missing, [echoed, echoed], NOT_FOUND,
             after=[f'echo "{echoed}"'], same_rows=[(0, 1)]),
    ]


def platform_status(status, platform):
    """%lasterror% as platform's shell shows an image's status (status: as
    OVMF's x64 shell shows it)."""
    return status if status == SUCCESS else hex(int(status, 16) | platform.error_bit).upper().replace("0X", "0x")


# The lines after "File size is [N]" of runs that stop before the screen is looked for.
_BEFORE_SCREEN = ("Memory allocate error", "Can't read file [")


def on_platform(case, platform):
    """The case as it must run on platform: what the firmware lacks ends
    some runs early. Without non-ASCII names, a run that opens such a file
    stops at "Can't open file"; without a Graphics Output Protocol, a run
    that gets as far as looking for the screen stops there (so no conversion
    path runs, and the processor model does not matter)."""
    case = dataclasses.replace(case, status=platform_status(case.status, platform))
    opens = case.lines and case.lines[0].startswith("File size is [")
    if opens and not platform.non_ascii_names and not (case.args + "".join(case.files)).isascii():
        case = dataclasses.replace(case, lines=[f"Can't open file [{case.args}]"],
                                   status=platform_status(NOT_FOUND, platform), picture=None)
        opens = False
    if platform.screen is not None:
        return case
    if opens and not (len(case.lines) > 1 and case.lines[1].startswith(_BEFORE_SCREEN)):
        case = dataclasses.replace(case, lines=[case.lines[0],
                                                "Loading Graphics_Output_Protocol error!"],
                                   status=platform_status(NOT_FOUND, platform), picture=None)
    return dataclasses.replace(case, vga=False, cpu="", same_rows=[])


def all_cases(platform=PLATFORMS["ovmf"]):
    # Without a screen the edge cases' sizes matter no more: OVMF's do.
    screen = platform.screen or PLATFORMS["ovmf"].screen
    cases = (depth_cases() + vector_cases() + screen_edge_cases(screen) + tool_cases()
             + prepared_cases() + failure_cases() + path_cases())
    # The runs the test caller starts need a screen (Orvane looks for it before
    # it judges the picture); without one no conversion path runs at all, and
    # only x86 has SSE for the caller to turn off.
    started = (full_status_cases(platform) + conversion_path_cases(platform) if platform.screen else []) + (
        sse_off_cases(platform) if platform.screen and platform.sse else [])
    return [on_platform(case, platform) for case in cases + started if platform.cpu_max or case.cpu != "max"]
