"""Orvane started without a shell, as most machines start it: from removable
media (\\EFI\\BOOT\\BOOT<ARCH>.EFI), from a boot entry (Boot#### with the
image's options as its optional data, written into the variable store file
as an appending SetVariable would leave it), by U-Boot's bootefi with
bootargs, and by another Orvane through --then; under enforced Secure Boot
(--secure) a signed Orvane chains an unsigned image (refused, one line, the
picture stays) and a signed one (started).

Each boot follows a timeline: console lines, pictures seen pixel-exact at
column 320, row 0 (QMP screendumps polled until the rectangle matches), key
presses; then the times between its points are checked against the waits
Orvane documents (10 s alone, none before --then, --timeout as given).

usage: no_shell.py --efi build/Orvane.efi --firmware NAME [--secure] [--work DIR] [--state DIR]
"""

import argparse
import concurrent.futures
import dataclasses
import os
import re
import sys
import time

import numpy as np

import uboot
import uefi_shell
import variable_store
from cases import PLATFORMS, depth_picture
from picture_tools import DRAW_COLUMN
from run_end_to_end import firmware_for, load_screen

# Orvane's waits: alone, and before --then's loader.
WAIT_ALONE = 10
# Time a wait may take beyond its length under TCG on a loaded machine
# (the poll, a screendump, the firmware's own start of what follows).
SLACK = 6
# U-Boot's timer does not keep time under TCG: its waits were seen to take
# 0.4 to 1 times as long as asked, and its shell countdown much longer
# (uboot.py). There a wait is checked for ending by itself, within a wide bound.
UBOOT_PACE = (0, 3)
PICTURE_SECONDS = 30  # from the size line to the picture on screen
BOOT_SECONDS = 150
# AAVMF's and AAVMF32's plain stores are blank flash, which the firmware
# formats when it first starts. AAVMF's Secure Boot store has the geometry of
# both (one ArmVirtQemu flash layout): emptied, it is a formatted store
# without keys (Secure Boot off), for boot entries.
FORMATTED_STORE = {store: "/usr/share/AAVMF/AAVMF_VARS.snakeoil.fd"
                   for store in (uefi_shell.AAVMF_VARS, uefi_shell.AAVMF32_VARS)}

PICTURE, NAMED, SECOND = (depth_picture(24, width, height, seed) for width, height, seed in
                          ((64, 48, 251), (48, 40, 252), (40, 32, 253)))
UBOOT_END = "=NOSHELL-END"


def text(options):
    """Load options as a boot entry or bootefi gives them: UCS-2, a null unit."""
    return (options + "\0").encode("utf-16-le")


@dataclasses.dataclass
class Point:
    """A point of a boot's timeline: a console line matching pattern (after
    the previous point's line), a picture (RGB) on screen at column 320 (with
    gone: no longer there, drawn over), or a key pressed."""
    label: str
    pattern: str = ""
    picture: np.ndarray = None
    gone: bool = False
    key: bool = False


@dataclasses.dataclass
class Boot:
    name: str
    files: dict                 # disk path -> bytes
    points: list                # the timeline, in order
    waits: list = dataclasses.field(default_factory=list)  # (from, to, seconds): to comes seconds after from
    quick: list = dataclasses.field(default_factory=list)  # (from, to): at once (a key ends the wait)
    entries: list = None        # EDK II boot entries (description, path, optional data); None: removable media
    bootargs: list = None       # U-Boot: a bootefi of Orvane per bootargs (None: unset)
    vga: bool = True


def line(label, pattern):
    return Point(label, pattern=pattern)


def seen(label, picture):
    return Point(label, picture=picture)


def gone(label, picture):
    return Point(label, picture=picture, gone=True)


def key(label):
    return Point(label, key=True)


def size_line(label, data):
    return line(label, re.escape(f"File size is [{len(data)}]"))


def edk2_failure(status):
    """What EDK II's boot manager prints when a boot entry's image fails: the
    entry and the status; it goes on with the next entry. After one that
    succeeds it opens its menu (UiApp), which draws over the whole screen:
    the picture is then gone (EDK II 2025.02 for RISC-V no longer says so on
    the serial console)."""
    return r"BdsDxe: failed to start Boot[0-9A-F]{4} .*: " + re.escape(status)


def edk2_boots(orvane, removable):
    """The boots on EDK II firmware: removable media, and boot entries."""
    folder = "EFI/orvane/"
    own = "\\EFI\\orvane\\Orvane.efi"
    disk = {folder + "Orvane.efi": orvane, folder + "orvane.bmp": PICTURE[0], "pics/named.bmp": NAMED[0],
            folder + "second/Orvane.efi": orvane, folder + "second/orvane.bmp": SECOND[0]}
    return [
        # EDK II's own boot entry for the disk carries a GUID as optional
        # data, binary: Orvane draws orvane.bmp beside itself and waits 10 s.
        Boot("removable", {f"EFI/BOOT/{removable}": orvane, "EFI/BOOT/orvane.bmp": PICTURE[0]},
             [size_line("size", PICTURE[0]), seen("drawn", PICTURE[1]), gone("returned", PICTURE[1])],
             waits=[("drawn", "returned", WAIT_ALONE)]),
        # A missing file ends with its line and Not Found after the wait it
        # asked for; the boot manager goes on to the next entry, text
        # options naming a picture by a path relative to the image's folder.
        Boot("text-options", disk,
             [line("missing", re.escape("Can't open file [nothere.bmp]")),
              line("failed", edk2_failure("Not Found")),
              size_line("size", NAMED[0]), seen("drawn", NAMED[1]), gone("returned", NAMED[1])],
             waits=[("missing", "failed", 2), ("drawn", "returned", 3)],
             entries=[("Orvane missing", own, text("nothere.bmp --timeout 2")),
                      ("Orvane named", own, text(r"..\..\pics\named.bmp --timeout 3"))]),
        # Binary options (a control code in the first unit, as in a
        # Windows boot entry's data): the default picture, until a key.
        Boot("binary-options", disk,
             [size_line("size", PICTURE[0]), seen("drawn", PICTURE[1]), key("key"),
              gone("returned", PICTURE[1])],
             quick=[("key", "returned")],
             entries=[("Orvane binary", own, bytes([0x01, 0x00, 0x00, 0x00, 0x4F, 0x52, 0x56, 0x00]))]),
        # An odd size is not text either: the default picture, 10 s.
        Boot("odd-size", disk,
             [size_line("size", PICTURE[0]), seen("drawn", PICTURE[1]), gone("returned", PICTURE[1])],
             waits=[("drawn", "returned", WAIT_ALONE)],
             entries=[("Orvane odd", own, text("pics/named.bmp")[:-1])]),
        # --then: the first picture for its 3 s, then the second Orvane with
        # its own options draws its own for 2 s; its status comes back.
        Boot("then", disk,
             [size_line("first", PICTURE[0]), seen("drawn", PICTURE[1]), size_line("second", SECOND[0]),
              seen("second-drawn", SECOND[1]), gone("returned", SECOND[1])],
             waits=[("drawn", "second", 3), ("second-drawn", "returned", 2)],
             entries=[("Orvane then", own, text(r"--timeout 3 --then second\Orvane.efi --timeout 2"))]),
    ]


def uboot_boots(orvane):
    """On U-Boot: bootefi of Orvane from the partition, once per bootargs,
    the script going on after each."""
    disk = {"EFI/orvane/Orvane.efi": orvane, "EFI/orvane/orvane.bmp": PICTURE[0], "pics/named.bmp": NAMED[0],
            "EFI/orvane/second/Orvane.efi": orvane, "EFI/orvane/second/orvane.bmp": SECOND[0]}
    end = re.escape(UBOOT_END)
    return [Boot("bootefi", disk,
                 [size_line("named", NAMED[0]), seen("named-drawn", NAMED[1]), line("named-end", end),
                  size_line("default", PICTURE[0]), seen("default-drawn", PICTURE[1]), key("key"),
                  line("default-end", end),
                  size_line("then", NAMED[0]), seen("then-drawn", NAMED[1]), size_line("second", SECOND[0]),
                  seen("second-drawn", SECOND[1]), line("then-end", end)],
                 waits=[("named-drawn", "named-end", 2), ("then-drawn", "second", 2), ("second-drawn", "then-end", 1)],
                 quick=[("key", "default-end")],
                 # bootargs with the image's own name first, as chain-loaders give it; none at all.
                 bootargs=[r"Orvane.efi ../../pics/named.bmp --timeout 2", None,
                           r"../../pics/named.bmp --timeout 2 --then second/Orvane.efi --timeout 1"])]


def secure_boots(keys, orvane):
    """Enforced Secure Boot: a signed Orvane chaining an unsigned image is
    refused (its line; the picture stays for the wait asked), the boot
    manager goes on to a signed Orvane chaining a signed one."""
    signed = keys.sign(orvane, keys.snakeoil, "Orvane")
    own = "\\EFI\\orvane\\Orvane.efi"
    disk = {"EFI/orvane/Orvane.efi": signed, "EFI/orvane/orvane.bmp": PICTURE[0],
            "EFI/orvane/unsigned/Orvane.efi": orvane, "EFI/orvane/signed/Orvane.efi": signed,
            "EFI/orvane/signed/orvane.bmp": SECOND[0]}
    return [Boot("secure-then", disk,
                 [size_line("first", PICTURE[0]), seen("drawn", PICTURE[1]),
                  line("refused", re.escape(r"Can't start [unsigned\Orvane.efi] [Access Denied]")),
                  seen("stays", PICTURE[1]), line("failed", edk2_failure("Access Denied")),
                  size_line("again", PICTURE[0]), size_line("second", SECOND[0]), seen("second-drawn", SECOND[1]),
                  gone("returned", SECOND[1])],
                 waits=[("drawn", "refused", 3), ("refused", "failed", 3), ("second-drawn", "returned", 1)],
                 entries=[("Orvane unsigned next", own, text(r"--timeout 3 --then unsigned\Orvane.efi")),
                          ("Orvane signed next", own, text(r"--timeout 0 --then signed\Orvane.efi --timeout 1"))])]


def picture_at_column(shot, picture):
    height, width = picture.shape[:2]
    screen = load_screen(shot)
    return screen[:height, DRAW_COLUMN:DRAW_COLUMN + width].shape == picture.shape and np.array_equal(
        screen[:height, DRAW_COLUMN:DRAW_COLUMN + width], picture)


def follow(boot, firmware, workdir):
    """Boots once and follows boot's timeline. Returns (times, error): when
    each point was reached (monotonic seconds), and what stopped it."""
    serial_path = uefi_shell.fresh_workdir(workdir)
    firmware.make_disk(workdir, boot.files, ())
    if boot.entries is not None:
        store = os.path.join(workdir, "vars.fd")
        formatted = FORMATTED_STORE.get(firmware.vars_template)
        with open(formatted or store, "rb") as f:
            data = variable_store.with_boot_entries(f.read(), boot.entries, empty=formatted is not None)
        with open(store, "wb") as f:
            f.write(data)
    with uefi_shell.qemu_running(firmware.qemu_command(workdir, boot.vga, False, ""), workdir) as qemu:
        deadline = time.monotonic() + BOOT_SECONDS
        times, error, qmp, after, shots = {}, None, None, 0, 0
        try:
            sock = os.path.join(workdir, "qmp.sock")
            while qmp is None:
                if qemu.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("no QMP socket")
                try:
                    qmp = uefi_shell._Qmp(sock)
                except (ConnectionRefusedError, FileNotFoundError):
                    time.sleep(0.05)
            grown_at, size = time.monotonic(), 0
            for point in boot.points:
                reached_by = deadline if point.picture is None or point.gone else \
                    min(deadline, time.monotonic() + PICTURE_SECONDS)
                while point.label not in times:
                    if qemu.poll() is not None:
                        raise RuntimeError(f"QEMU ended before {point.label}")
                    if time.monotonic() > reached_by:
                        raise RuntimeError(f"{point.label} not reached")
                    if not times:
                        if os.path.getsize(serial_path) != size:
                            grown_at, size = time.monotonic(), os.path.getsize(serial_path)
                        elif time.monotonic() - grown_at > uefi_shell.START_STALL_SECONDS:
                            raise RuntimeError(f"{uefi_shell.START_STALL}: no console output for "
                                               f"{uefi_shell.START_STALL_SECONDS} s")
                    if point.key:
                        qmp.press_key()
                        times[point.label] = time.monotonic()
                    elif point.picture is not None:
                        shot = os.path.join(workdir, f"shot{shots}.ppm")
                        qmp.call("screendump", filename=shot)
                        if picture_at_column(shot, point.picture) != point.gone:
                            times[point.label] = time.monotonic()
                            shots += 1
                        else:
                            time.sleep(0.2)
                    else:
                        with open(serial_path, "rb") as f:
                            lines = uefi_shell.console_lines(f.read())[:-1]
                        found = next((n for n in range(after, len(lines)) if re.search(point.pattern, lines[n])), None)
                        if found is None:
                            time.sleep(0.05)
                        else:
                            times[point.label], after = time.monotonic(), found + 1
        except (OSError, RuntimeError, ValueError) as failure:
            error = str(failure)
        finally:
            if qmp is not None:
                qmp.close()
    return times, error


def check(boot, firmware, workdir):
    """The boot's problems, and what was measured."""
    lower, upper = UBOOT_PACE if isinstance(firmware, uboot.UBoot) else (1, 1)
    times, error = follow(boot, firmware, workdir)
    # Under emulation a firmware now and then hangs before it starts anything:
    # booted once more, as the shell suites do.
    if error is not None and error.startswith(uefi_shell.START_STALL) and not times:
        print(f"{workdir}: {error}; booting once more", file=sys.stderr, flush=True)
        times, error = follow(boot, firmware, workdir)
    problems = [f"stopped: {error} (reached: {', '.join(times) or 'nothing'}; see {workdir}/serial.log)"] \
        if error else []
    measured = []
    for start, end, seconds in boot.waits:
        if start in times and end in times:
            took = times[end] - times[start]
            measured.append(f"{start}->{end} {took:.1f} s (wait {seconds} s)")
            # The picture is seen a little after it is drawn, so the wait may look shorter.
            if not seconds * lower - 1 <= took <= seconds * upper + SLACK:
                problems.append(f"{start} to {end} took {took:.1f} s, not {seconds} s")
    for start, end in boot.quick:
        if start in times and end in times:
            took = times[end] - times[start]
            measured.append(f"{start}->{end} {took:.1f} s (a key)")
            if took > SLACK:
                problems.append(f"{start} to {end} took {took:.1f} s after the key")
    return problems, measured


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--efi", required=True)
    parser.add_argument("--firmware", choices=sorted(PLATFORMS), default="ovmf")
    parser.add_argument("--secure", action="store_true", help="under enforced Secure Boot (EDK II)")
    parser.add_argument("--work", default="out/no-shell")
    parser.add_argument("--state", default=None, help="where a fetched firmware is kept")
    parser.add_argument("--jobs", type=int, default=3)
    options = parser.parse_args()
    if PLATFORMS[options.firmware].screen is None:
        print(f"{options.firmware} has no screen to see a picture on", file=sys.stderr)
        return 2
    with open(options.efi, "rb") as f:
        orvane = f.read()
    # The architecture row's rule (CMake/Architectures.cmake).
    removable = f"BOOT{PLATFORMS[options.firmware].architecture}.EFI"
    if options.secure:
        import secure_boot  # its keys and its firmware table
        code, store = secure_boot.SECURE_FIRMWARE[options.firmware][:2]
        keys = secure_boot.Keys(os.path.join(options.work, "keys"), store)
        firmware = firmware_for(options.firmware, code=code, vars_template=store)
        boots = secure_boots(keys, orvane)
    else:
        firmware = firmware_for(options.firmware, options.state)
        if isinstance(firmware, uboot.UBoot):
            boots = uboot_boots(orvane)
        else:
            boots = edk2_boots(orvane, removable)
    started, failed = time.monotonic(), 0
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        futures = {pool.submit(check, boot, with_script(firmware, boot), os.path.join(options.work, boot.name)): boot
                   for boot in boots}
        for future in concurrent.futures.as_completed(futures):
            problems, measured = future.result()
            print(f"{'FAIL' if problems else 'ok  '} {futures[future].name}: {'; '.join(measured)}")
            for problem in problems:
                print(f"       {problem}")
            failed += bool(problems)
    print(f"{len(boots)} boots, {failed} failures, {time.monotonic() - started:.1f} s")
    return 1 if failed else 0


def with_script(firmware, boot):
    """U-Boot: the firmware with a boot script that runs Orvane once per
    bootargs of boot, marking each end; EDK II as it is."""
    if not isinstance(firmware, uboot.UBoot):
        return firmware
    lines = []
    for bootargs in boot.bootargs:
        lines += ["load virtio 0:1 ${kernel_addr_r} EFI/orvane/Orvane.efi",
                  f'setenv bootargs "{bootargs}"' if bootargs is not None else "setenv bootargs",
                  "bootefi ${kernel_addr_r}", f"echo {UBOOT_END}"]
    return firmware.with_script(lines)


if __name__ == "__main__":
    sys.exit(main())
