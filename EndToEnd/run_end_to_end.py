"""Runs every case of cases.py on one firmware under QEMU (OVMF, AAVMF,
OVMF32 or U-Boot) and checks console lines, exit statuses and screen pixels.
Cases are batched: each boot runs many of them from one startup.nsh, and a
few boots run side by side.

usage: run_end_to_end.py --efi build/Orvane.efi [--firmware NAME] [--work DIR] [--jobs N]
                         [--only TEXT]
"""

import argparse
import concurrent.futures
import io
import os
import re
import sys
import time

import numpy as np
from PIL import Image

import debian13
import uboot
import uefi_shell
from cases import PLATFORMS, all_cases
from picture_tools import DRAW_COLUMN

EFI_NAME = "Orvane.efi"
# A generous allowance per run (TCG on a loaded machine) on top of the boot's
# own, before the boot is declared hung.
SECONDS_PER_CASE = 8


def serial_form(text):
    """How OVMF's serial console shows a console line with accented Latin
    letters: its terminal prints each as "?" (CJK characters come out as
    other ASCII characters; don't expect those on the serial)."""
    return "".join(c if " " <= c <= "~" else "?" for c in text)


def script_for(cases):
    lines = ["@echo -off"]
    for number, case in enumerate(cases):
        lines += ["fs0:", "cd \\"]
        if case.cwd:
            lines.append(f"cd {case.cwd}")
        # cls puts the console's cursor back at the top-left cell, so its
        # lines stay left of column 320 and nothing scrolls the picture. Its
        # blue background shows stray black pixels, a zeroed buffer's colour.
        lines += ["cls 1", f"echo {uefi_shell.CAPTURE}B{number}", "pause -q",
                  case.command or f"fs0:\\{EFI_NAME} {case.args}".rstrip()]
        lines += case.after
        lines += [f"echo {uefi_shell.CAPTURE}E{number} %lasterror%", "pause -q"]
    return lines + [f"echo {uefi_shell.DONE}", "reset -s"]


def firmware_for(name, state=None, code=None, vars_template=None):
    """The firmware to boot for a PLATFORMS row; state: where a fetched
    package is kept; code, vars_template: another build of an EDK II firmware
    (its Secure Boot one, which on x86 runs with SMM on and the flash open
    to SMM code only)."""
    platform = PLATFORMS[name]
    board = dict(qemu=platform.qemu, memory=platform.memory, video=platform.video,
                 keyboard=platform.keyboard, exception=platform.exception)
    if platform.fetch == debian13.FETCH:
        # QEMU and the firmware files from Debian 13's, fetched into state.
        print("Debian 13: " + debian13.fetch(state, debian13.SETS["qemu"]))
        board["qemu"] = os.path.join(state, "bin", platform.qemu)
        code = code or os.path.join(state, "root", platform.code)
        vars_template = vars_template or os.path.join(state, "root", platform.vars)
    if not platform.rom:
        secure_x86 = code is not None and platform.machine == "q35"
        return uefi_shell.Ovmf(code=code or platform.code, vars_template=vars_template or platform.vars,
                               machine="q35,smm=on" if secure_x86 else platform.machine,
                               qemu_args=uefi_shell.SECURE_PFLASH if secure_x86 else platform.qemu_args,
                               default_cpu=platform.cpu, virtio_disk=platform.virtio_disk, **board)
    rom = platform.rom
    if platform.fetch:
        fetched, version = uboot.fetch_rom(state)
        print(f"U-Boot: Debian's u-boot-qemu {version}")
        rom = os.path.join(fetched[:-len(uboot.ROM_IN_PACKAGE)], rom)
    shell_file = ""
    if platform.shell_package:
        package, path = platform.shell_package
        shell_root, version = uboot.fetch_package(os.path.join(os.path.dirname(os.path.abspath(state)),
                                                               f"{package}-package"), package)
        print(f"UEFI shell: Debian's {package} {version}")
        shell_file = os.path.join(shell_root, path)
    return uboot.UBoot(rom, shell_code=platform.code, machine=platform.machine, cpu=platform.cpu,
                       loader=platform.loader, shell_file=shell_file, **board)


def text_mask(rows, platform, shift=0):
    """Screen pixels covered by console text: rows are the lines on screen
    from the top, each covering its cells plus one for the cursor. shift:
    how many rows a line may lie away from its place in rows (lines the
    firmware prints by itself reach the screen and the serial console in
    different orders)."""
    width, height = platform.screen
    per_row = platform.columns or width // platform.cell_width
    covered = []  # cells of each screen row
    for text in rows:
        columns = len(text) + 1
        while True:
            covered.append(min(columns, per_row))
            columns -= per_row
            if columns <= 0 or platform.columns is None:
                break
    mask = np.zeros((height, width), dtype=bool)
    for row in range(len(covered)):
        top = platform.text_top + row * platform.cell_height
        cells = max(covered[max(0, row - shift):row + shift + 1])
        mask[top:top + platform.cell_height, :platform.text_left + cells * platform.cell_width] = True
    return mask


def row_pixels(screen, row, platform):
    top = platform.text_top + row * platform.cell_height
    return screen[top:top + platform.cell_height]


def load_screen(path):
    return np.array(Image.open(path).convert("RGB"))


def describe_difference(actual, expected, where):
    wrong = np.argwhere(np.any(actual != expected, axis=2) & where)
    if len(wrong) == 0:
        return None
    y, x = wrong[0]
    return (f"{len(wrong)} pixels differ, first at column {x}, row {y}: "
            f"{tuple(actual[y, x])} instead of {tuple(expected[y, x])}")


def check_case(case, number, lines, shots, workdir, platform):
    """Problems of one run: its console lines between the markers, status,
    and the screen before and after it. A screen that differs is saved in
    workdir as CASE-expected.png and CASE-actual.png."""
    problems = []
    begin = f"{uefi_shell.CAPTURE}B{number}"
    end = f"{uefi_shell.CAPTURE}E{number} "
    try:
        start = lines.index(begin)
        stop = next(i for i in range(start, len(lines)) if lines[i].startswith(end))
    except (ValueError, StopIteration):
        return ["the run did not finish (no end marker on the console)"]
    noise = re.compile(platform.console_noise)
    # Firmware lines just before the begin marker (after cls) and just after
    # the end marker may be on the screens taken there.
    first = start
    while first > 0 and noise.match(lines[first - 1]):
        first -= 1
    last = stop + 1
    while last < len(lines) and noise.match(lines[last]):
        last += 1
    run = lines[first:last]
    own = [row for row, line in enumerate(run) if not noise.match(line)]
    rows = own[2:-1]  # the screen rows of the run's output: after the marker and pause's line
    output = [run[row] for row in rows]
    status = lines[stop][len(end):]
    expected_lines = case.lines if platform.serial_utf8 else [serial_form(l) for l in case.lines]
    if output != expected_lines:
        problems.append(f"console lines {output} instead of {expected_lines}")
    if status != case.status:
        problems.append(f"%lasterror% {status} instead of {case.status}")
    if not case.vga:
        return problems
    before, after = (shots.get(begin), shots.get(lines[stop]))
    if before is None or after is None:
        return problems + ["no screendump"]
    before, after = load_screen(before), load_screen(after)
    size = (platform.screen[1], platform.screen[0], 3)
    if after.shape != size:
        return problems + [f"screen {after.shape[1]}x{after.shape[0]} instead of "
                           f"{size[1]}x{size[0]}"]
    expected = before.copy()
    if case.picture is not None:
        height, width = case.picture.shape[:2]
        expected[:height, DRAW_COLUMN:DRAW_COLUMN + width] = case.picture
    outside_text = ~text_mask(run + [""], platform, len(run) - len(own))  # last: the cursor
    difference = describe_difference(after, expected, outside_text)
    if difference:
        problems.append("screen: " + difference)
        Image.fromarray(expected).save(os.path.join(workdir, f"{case.name}-expected.png"))
        Image.fromarray(after).save(os.path.join(workdir, f"{case.name}-actual.png"))
    for first, second in case.same_rows if output == expected_lines else []:
        a, b = row_pixels(after, rows[first], platform), row_pixels(after, rows[second], platform)
        if not np.array_equal(a, b):
            problems.append(f"console rows {first} and {second} look different on screen")
    return problems


def run_boot(label, cases, disk, workdir, firmware, platform):
    """Boots firmware once and runs cases. disk: FAT path -> bytes besides
    the cases' files; platform: the firmware's PLATFORMS entry."""
    files = dict(disk)
    for case in cases:
        for path, data in case.files.items():
            if files.setdefault(path, data) != data:
                raise ValueError(f"{case.name}: {path} is used with other contents")
    started = time.monotonic()
    folders = [case.cwd.replace("\\", "/") for case in cases if case.cwd]
    serial, shots, error = uefi_shell.boot(workdir, files, script_for(cases), vga=cases[0].vga,
                                           timeout=uefi_shell.BOOT_SECONDS + SECONDS_PER_CASE * len(cases),
                                           folders=folders, cpu=cases[0].cpu, firmware=firmware)
    lines = uefi_shell.console_lines(serial, "utf-8" if platform.serial_utf8 else "latin-1")
    results = [(case, check_case(case, number, lines, shots, workdir, platform))
               for number, case in enumerate(cases)]
    return label, time.monotonic() - started, error, results


def run_boots(boots, disk, work, platform):
    """Runs boots, (label, cases, firmware) each, side by side, each in
    work/label, and prints what every case did. Returns the failures."""
    started = time.monotonic()
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(len(boots)) as pool:
        futures = [pool.submit(run_boot, label, batch, disk, os.path.join(work, label), firmware, platform)
                   for label, batch, firmware in boots]
        for future in concurrent.futures.as_completed(futures):
            label, seconds, error, results = future.result()
            print(f"boot {label}: {len(results)} runs in {seconds:.1f} s"
                  + (f": {error}" if error else ""))
            failed += bool(error)
            for case, problems in results:
                print(f"  {'FAIL' if problems else 'ok  '} {case.name}")
                for problem in problems:
                    print(f"       {problem}")
                failed += bool(problems)
    print(f"{sum(len(batch) for _, batch, _ in boots)} cases, {failed} failures, "
          f"{time.monotonic() - started:.1f} s")
    return failed


def check_fixtures(cases):
    """Our fixture writer against Pillow's reading of what it wrote."""
    problems = []
    for case in cases:
        if case.picture is None or len(case.files) != 1:
            continue
        (data,) = case.files.values()
        decoded = np.array(Image.open(io.BytesIO(data)).convert("RGB"))
        if not np.array_equal(decoded, case.picture):
            problems.append(f"{case.name}: Pillow reads the fixture differently")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--efi", required=True)
    parser.add_argument("--firmware", choices=sorted(PLATFORMS), default="ovmf")
    parser.add_argument("--work", default="out/end-to-end")
    parser.add_argument("--state", default="out/firmware",
                        help="where a fetched firmware package is kept between runs")
    parser.add_argument("--jobs", type=int, default=min(3, len(os.sched_getaffinity(0))),
                        help="boots with a screen run side by side (one more without, "
                             "one per other CPU)")
    parser.add_argument("--only", default="", help="run the cases whose name contains this")
    options = parser.parse_args()

    with open(options.efi, "rb") as f:
        efi = f.read()
    platform = PLATFORMS[options.firmware]
    try:
        firmware = firmware_for(options.firmware, options.state)
    except RuntimeError as failure:  # U-Boot 2025.01's package could not be had
        sys.exit(f"{options.firmware}: {failure}")
    cases = [case for case in all_cases(platform) if options.only in case.name]
    names = [case.name for case in cases]
    if len(set(names)) != len(names):
        sys.exit("case names must be unique")
    problems = check_fixtures(cases)
    if problems:
        sys.exit("\n".join(problems))

    def by_size(batch):
        return sorted(batch, key=lambda case: sum(len(d) for d in case.files.values()))

    # Round robin over a size-sorted list keeps the boots about equally long.
    # On firmware with no screen at all every case runs in the boots without.
    screen = by_size([case for case in cases if case.vga and not case.cpu])
    unscreened = by_size([case for case in cases if not case.vga])
    boots = [(f"screen{i}", screen[i::options.jobs]) for i in range(options.jobs)]
    spread = options.jobs if platform.screen is None else 1
    boots += [(f"no-screen{i}", unscreened[i::spread]) for i in range(spread)]
    for cpu in sorted({case.cpu for case in cases if case.cpu}):
        boots.append((f"cpu-{cpu}", [case for case in cases if case.cpu == cpu]))
    boots = [(label, batch, firmware) for label, batch in boots if batch]
    return 1 if run_boots(boots, {EFI_NAME: efi}, options.work, platform) else 0

if __name__ == "__main__":
    sys.exit(main())
