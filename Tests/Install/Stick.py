"""orvane-stick as installed, on a fake machine: the disk images it makes,
read back by other tools (sfdisk --json, sgdisk -v, minfo, mdir, mcopy,
sbverify); its refusals of block devices (a partition, the system's disk,
a partition mounted directly or through a mapped device, swap, too small)
on fake sysfs and /proc trees; a loop device written for real when the
machine lets root make one; and --esp on a fake EFI system partition, with
the boot entries it reads from fake efivars and the efibootmgr command it
prints or runs. One table; each row runs the tool in a fresh folder.

usage: Stick.py BUILD_DIR SOURCE_DIR
"""
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from typing import Callable, Optional

import numpy as np
from PIL import Image

from installed import all_of, bare_environment, install, matches, only_files
from picture_tools import pillow_bytes
from suite import check_row, finish

BUILD, SOURCE = sys.argv[1:3]

ESP_TYPE = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"
MIB = 1 << 20
USAGE = 64  # a usage error's status (sysexits' EX_USAGE), as every tool gives it
# The removable-media loader of each PE machine type, as UEFI firmware looks
# for it, written here apart from the tool's.
REMOVABLE = {0x8664: "BOOTX64.EFI", 0x014C: "BOOTIA32.EFI", 0xAA64: "BOOTAA64.EFI", 0x01C2: "BOOTARM.EFI",
             0x5064: "BOOTRISCV64.EFI", 0x6264: "BOOTLOONGARCH64.EFI"}
GLOBAL = "8be4df61-93ca-11d2-aa0d-00e098032b8c"
# The build's architecture rows, by the names --arch takes.
with open(os.path.join(BUILD, "Architectures.json")) as rows:
    ROW_NAMES = ", ".join(row["name"].lower() for row in json.load(rows))
rng = np.random.default_rng(25)
PICTURE = rng.integers(0, 256, (700, 900, 3), dtype=np.uint8)  # fitted to 480x600 on an 800x600 screen
MTOOLS = dict(bare_environment(), MTOOLS_SKIP_CHECK="1")


def pe_machine(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    assert data[pe:pe + 4] == b"PE\0\0", path
    return struct.unpack_from("<H", data, pe + 4)[0]


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def picture(folder):
    write(os.path.join(folder, "card.png"), pillow_bytes(Image.fromarray(PICTURE), "PNG"))


# --- the disk image, read by other tools -------------------------------------

def partition_files(image, offset):
    """{path on the FAT volume: bytes} of every file, through mcopy."""
    listing = run(["mdir", "-/", "-b", "-i", f"{image}@@{offset}", "::/"], env=MTOOLS)
    assert listing.returncode == 0, listing.stderr
    files = {}
    for line in listing.stdout.split():
        if line.endswith("/"):
            continue
        got = subprocess.run(["mcopy", "-n", "-i", f"{image}@@{offset}", line, "-"], capture_output=True, env=MTOOLS)
        assert got.returncode == 0, got.stderr
        files[line[3:]] = got.stdout
    return files


def disk_layout(image):
    """(partition table from sfdisk --json, sgdisk -v's verdict, the FAT type minfo reads)."""
    table = json.loads(run(["sfdisk", "--json", image], env=bare_environment(PATH="/usr/sbin:/usr/bin:/bin")).stdout)
    table = table["partitiontable"]
    verified = run(["sgdisk", "-v", image], env=bare_environment(PATH="/usr/sbin:/usr/bin:/bin")).stdout
    start = table["partitions"][0]["start"] * 512 if table["partitions"] else 0
    info = run(["minfo", "-i", f"{image}@@{start}", "::"], env=MTOOLS).stdout
    fat = re.search(r'disk type="(\w+)', info)
    return table, "No problems found" in verified, fat and fat[1]


def expected_files(prefix, arches=None, signed=False):
    """What the stick holds, worked out from the installed images and orvane-prepare."""
    files = {}
    for name in sorted(os.listdir(os.path.join(prefix, "lib", "orvane"))):
        if re.fullmatch(r"Orvane\w*\.efi", name):
            loader = REMOVABLE[pe_machine(os.path.join(prefix, "lib", "orvane", name))]
            if arches is None or loader in arches:
                files["EFI/BOOT/" + loader] = None if signed else read(os.path.join(prefix, "lib", "orvane", name))
    return files


def prepared(prefix, folder, screen):
    out = os.path.join(folder, "expected.bmp")
    done = run([os.path.join(prefix, "bin", "orvane-prepare"), os.path.join(folder, "card.png"), out,
                "--screen", screen], env=bare_environment())
    assert done.returncode == 0, done.stderr
    data = read(out)
    os.remove(out)
    return data


def stick_holds(name, prefix, arches=None, extra=None, disk_bytes=None):
    """The image is a valid GPT disk with one FAT32 EFI system partition at 1 MiB holding
    exactly the loaders, the prepared picture and any extra files."""
    def check(folder, result):
        image = os.path.join(folder, name)
        table, valid, fat = disk_layout(image)
        parts = table["partitions"]
        if table["label"] != "gpt" or len(parts) != 1 or parts[0]["type"] != ESP_TYPE or parts[0]["start"] != 2048:
            return f"partition table {table}"
        if not valid or fat != "FAT32":
            return f"sgdisk -v found problems ({valid}) or the file system is {fat}"
        if disk_bytes is not None and os.path.getsize(image) != disk_bytes:
            return f"{name} has {os.path.getsize(image)} bytes, not {disk_bytes}"
        want = expected_files(prefix, arches)
        want["EFI/BOOT/orvane.bmp"] = prepared(prefix, folder, "800x600")
        want.update(extra or {})
        got = partition_files(image, parts[0]["start"] * 512)
        if sorted(got) != sorted(want):
            return f"the partition holds {sorted(got)}, not {sorted(want)}"
        for path, data in want.items():
            if data is not None and got[path] != data:
                return f"{path} differs from what it should hold"
        bitmap = np.asarray(Image.open(io.BytesIO(got["EFI/BOOT/orvane.bmp"])).convert("RGB"))
        if bitmap.shape[1] > 480 or bitmap.shape[0] > 600:
            return f"the picture is {bitmap.shape[1]}x{bitmap.shape[0]}, past an 800x600 screen's 480x600"
    return check


def unchanged(name, data):
    def check(folder, result):
        if read(os.path.join(folder, name)) != data:
            return f"{name} was changed"
    return check


# --- fake machines -----------------------------------------------------------

def block_node():
    """A block device node of this machine: only its device number is used
    (the fake sysfs describes it); the rows that reach it never write it."""
    for name in sorted(os.listdir("/dev")):
        path = os.path.join("/dev", name)
        if os.path.exists(path) and os.path.stat.S_ISBLK(os.stat(path).st_mode):
            return path
    return None


NODE = block_node()
NODE_NUMBER = f"{os.major(os.stat(NODE).st_rdev)}:{os.minor(os.stat(NODE).st_rdev)}" if NODE else None


def fake_disk(folder, disk="sdz", number=NODE_NUMBER, size=16_000_000_000, partitions=(), as_partition=None,
              holders=None):
    """sys/block/DISK with partitions DISKn (numbers 250:n), sys/dev/block links;
    as_partition: the node is partition n of DISK instead of the disk. holders:
    {partition number: "dm-0"}, a mapped device built on it."""
    sys_root = os.path.join(folder, "sys")
    disk_dir = os.path.join(sys_root, "block", disk)
    disk_number = "250:0" if as_partition else number
    write(os.path.join(disk_dir, "dev"), disk_number + "\n")
    write(os.path.join(disk_dir, "size"), f"{size // 512}\n")
    write(os.path.join(disk_dir, "ro"), "0\n")
    write(os.path.join(disk_dir, "device", "vendor"), "Fake    \n")
    write(os.path.join(disk_dir, "device", "model"), "Stick           \n")
    write(os.path.join(disk_dir, "queue", "logical_block_size"), "512\n")
    links = {disk_number: os.path.join("..", "..", "block", disk)}
    for index in sorted(set(partitions) | ({as_partition} if as_partition else set())):
        part = os.path.join(disk_dir, f"{disk}{index}")
        part_number = number if as_partition == index else f"250:{index}"
        write(os.path.join(part, "dev"), part_number + "\n")
        write(os.path.join(part, "partition"), f"{index}\n")
        write(os.path.join(part, "start"), f"{2048 * index}\n")
        links[part_number] = os.path.join("..", "..", "block", disk, f"{disk}{index}")
        for holder_of, holder in (holders or {}).items():
            if holder_of == index:
                mapped = os.path.join(sys_root, "block", holder)
                write(os.path.join(mapped, "dev"), "251:0\n")
                os.makedirs(os.path.join(part, "holders"), exist_ok=True)
                os.symlink(os.path.join("..", "..", "..", holder), os.path.join(part, "holders", holder))
                os.makedirs(os.path.join(mapped, "slaves"), exist_ok=True)
                os.symlink(os.path.join("..", "..", disk, f"{disk}{index}"),
                           os.path.join(mapped, "slaves", f"{disk}{index}"))
                links["251:0"] = os.path.join("..", "..", "block", holder)
    os.makedirs(os.path.join(sys_root, "dev", "block"), exist_ok=True)
    for device, target in links.items():
        os.symlink(target, os.path.join(sys_root, "dev", "block", device))


def fake_proc(folder, mounts=(), swaps=()):
    """proc/self/mountinfo with (MAJ:MIN, mount point, type, source) lines; proc/swaps."""
    lines = [f"{20 + index} 1 {device} / {point.replace(' ', chr(92) + '040')} rw,relatime - {kind} {source} rw"
             for index, (device, point, kind, source) in enumerate(mounts)]
    write(os.path.join(folder, "proc", "self", "mountinfo"), "".join(line + "\n" for line in lines))
    write(os.path.join(folder, "proc", "swaps"), "Filename\tType\tSize\tUsed\tPriority\n" +
          "".join(f"{name}\tpartition\t1000\t0\t-2\n" for name in swaps))


ROOT_ELSEWHERE = [("254:1", "/", "ext4", "/dev/vdq1")]


def disk_scene(mounts=ROOT_ELSEWHERE, swaps=(), **disk):
    def setup(folder):
        picture(folder)
        fake_disk(folder, **disk)
        fake_proc(folder, mounts, swaps)
    return setup


FAKE = {"ORVANE_SYSFS_ROOT": "{folder}/sys", "ORVANE_PROC_ROOT": "{folder}/proc"}


# --- a fake EFI system partition and its boot entries --------------------------

def ucs2(text):
    return text.encode("utf-16-le") + b"\0\0"


def load_option(description, partition, start, loader, data=b""):
    """An EFI_LOAD_OPTION, written from the UEFI specification (3.1.3, 10.3.5):
    a hard-drive node, a file-path node, the end node, then optional data."""
    hard_drive = struct.pack("<BBHIQQ16sBB", 4, 1, 42, partition, start, 1 << 20, b"\x11" * 16, 2, 2)
    path = ucs2(loader)
    file_path = struct.pack("<BBH", 4, 4, 4 + len(path)) + path
    device_path = hard_drive + file_path + struct.pack("<BBH", 0x7F, 0xFF, 4)
    return struct.pack("<IH", 1, len(device_path)) + ucs2(description) + device_path + data


def efi_variable(folder, name, data):
    write(os.path.join(folder, "sys", "firmware", "efi", "efivars", f"{name}-{GLOBAL}"), struct.pack("<I", 7) + data)


SHIM = r"\EFI\debian\shimx64.efi"


def esp_scene(entries=None, order=(1,), kind="vfat", mounted=True, platform=64):
    """esp/ mounted (in the fake mountinfo) as partition 1 of nvme0n1, from
    sector 2048; BootOrder and Boot#### from entries {number: load option}."""
    def setup(folder):
        picture(folder)
        os.makedirs(os.path.join(folder, "esp", "EFI", "debian"))
        number = os.stat(os.path.join(folder, "esp")).st_dev
        device = f"{os.major(number)}:{os.minor(number)}"
        fake_disk(folder, disk="nvme0n1", number=device, as_partition=1)
        fake_proc(folder, [(device, os.path.join(folder, "esp"), kind, "/dev/nvme0n1p1")] if mounted else [])
        write(os.path.join(folder, "sys", "firmware", "efi", "fw_platform_size"), f"{platform}\n")
        if entries is not None:
            efi_variable(folder, "BootOrder", b"".join(struct.pack("<H", n) for n in order))
            for entry, option in entries.items():
                efi_variable(folder, f"Boot{entry:04X}", option)
    return setup


DEBIAN = {1: load_option("debian", 1, 2048, SHIM)}


def entry_command(options=None, arch="x64"):
    """Standard output is the efibootmgr command for the fake ESP's partition,
    and the file it appends holds options as the firmware is to hand them
    to Orvane: UCS-2 with a null unit (no file without options)."""
    def check(folder, result):
        options_file = os.path.join(folder, "esp", "EFI", "orvane", "boot-options")
        command = ["efibootmgr", "--create", "--disk", "/dev/nvme0n1", "--part", "1", "--label", "Orvane",
                   "--loader", f"'\\EFI\\orvane\\orvane{arch}.efi'"]
        command += ["--append-binary-args", options_file] if options is not None else []
        if result.stdout != " ".join(command) + "\n":
            return f"standard output {result.stdout!r}, not the command {' '.join(command)!r}"
        if options is None:
            return "the options file was written" if os.path.exists(options_file) else None
        if read(options_file) != ucs2(options):
            return f"the options file holds {read(options_file)!r}"
    return check


def esp_holds(prefix, arch_image="Orvane.efi", arch="x64"):
    def check(folder, result):
        # boot-options, the entry's, is entry_command's to check.
        folder_files = sorted(set(os.listdir(os.path.join(folder, "esp", "EFI", "orvane"))) - {"boot-options"})
        if folder_files != sorted([f"orvane{arch}.efi", "orvane.bmp"]):
            return f"esp/EFI/orvane holds {folder_files}"
        if read(os.path.join(folder, "esp", "EFI", "orvane", f"orvane{arch}.efi")) != read(
                os.path.join(prefix, "lib", "orvane", arch_image)):
            return "the installed image differs from the build's"
        if read(os.path.join(folder, "esp", "EFI", "orvane", "orvane.bmp")) != prepared(prefix, folder, "800x600"):
            return "the installed picture is not orvane-prepare's"
    return check


def esp_untouched(folder, result):
    if os.path.exists(os.path.join(folder, "esp", "EFI", "orvane")):
        return "esp/EFI/orvane was made"


@dataclass
class Case:
    name: str
    command: list             # operands and options of orvane-stick; names relative to the folder
    exit: int
    setup: Callable = picture
    env: dict = field(default_factory=dict)   # {folder} filled in
    out: Optional[str] = None  # standard output exactly, or re: a regular expression (re.S)
    err: Optional[str] = None  # a part of standard error's last line; "" for nothing at all
    check: Callable = lambda folder, result: None


def make_cases(prefix):
    images = expected_files(prefix)
    screen = ["--screen", "800x600"]
    image_bytes = 66 * MIB
    old = b"an old image"
    return [
        Case("Image", ["card.png", "stick.img"] + screen, 0, err="",
             check=all_of(reports(["\\" + name.replace("/", "\\") for name in images] + [r"\EFI\BOOT\orvane.bmp"]),
                          stick_holds("stick.img", prefix, disk_bytes=image_bytes), only_files("card.png", "stick.img"))),
        Case("ImageOneArchitecture", ["card.png", "stick.img", "--arch", "x64", "--size", "40"] + screen, 0,
             check=stick_holds("stick.img", prefix, arches={"BOOTX64.EFI"}, disk_bytes=42 * MIB)),
        Case("ImageShellFile", ["card.png", "stick.img", "--shell", "shell.efi"] + screen, 0,
             setup=lambda folder: (picture(folder), shutil.copy(os.path.join(prefix, "lib", "orvane", "Orvane.efi"),
                                                                os.path.join(folder, "shell.efi"))),
             check=stick_holds("stick.img", prefix,
                               extra={"shellx64.efi": read(os.path.join(prefix, "lib", "orvane", "Orvane.efi"))})),
        Case("ImageShellPackage", ["card.png", "stick.img", "--shell", "efi-shell-x64_1.0_all.deb"] + screen, 0,
             setup=lambda folder: (picture(folder), shell_package(folder, prefix)),
             check=stick_holds("stick.img", prefix,
                               extra={"shellx64.efi": read(os.path.join(prefix, "lib", "orvane", "Orvane.efi"))})),
        Case("ImageSigned", ["card.png", "stick.img", "--arch", "x64", "--key", "key/signing-key.pem",
                             "--cert", "key/signing-cert.pem"] + screen, 0,
             setup=lambda folder: (picture(folder), signing_key(folder)), check=signed_loader("stick.img")),
        Case("ImageDryRun", ["card.png", "stick.img", "--dry-run"] + screen, 0, err="",
             check=all_of(steps_include([r"\$ .*orvane-prepare --screen 800x600 -- card.png .*/orvane.bmp",
                                         r"\$ .*sfdisk .* stick.img.XXXXXX <<'END'", r"\$ .*mkfs.vfat -F 32 .*"]
                                        + [rf"\$ .*mcopy .* ::/{re.escape(path)}" for path in images]
                                        + [r"\$ .*mcopy .* ::/EFI/BOOT/orvane.bmp",
                                           r"# rename stick.img.XXXXXX to .*stick.img"]),
                          only_files("card.png"))),
        Case("ImageExistingNotConfirmed", ["card.png", "stick.img"] + screen, 1, err="orvane-stick: nothing written",
             setup=lambda folder: (picture(folder), write(os.path.join(folder, "stick.img"), old)),
             check=all_of(unchanged("stick.img", old), only_files("card.png", "stick.img"))),
        Case("ImageExistingWithYes", ["card.png", "stick.img", "--yes"] + screen, 0,
             setup=lambda folder: (picture(folder), write(os.path.join(folder, "stick.img"), old)),
             check=stick_holds("stick.img", prefix)),
        Case("ImageNotAPicture", ["card.png", "stick.img"] + screen, 1, err="orvane-stick: orvane-prepare failed",
             setup=lambda folder: write(os.path.join(folder, "card.png"), b"not a picture"),
             check=only_files("card.png")),
        Case("ImageFolder", ["card.png", "."] + screen, 1, err="orvane-stick: cannot write"),
        Case("UnknownArchitecture", ["card.png", "stick.img", "--arch", "x64,sparc"], USAGE,
             err=f"--arch knows {ROW_NAMES}, not \"sparc\"", check=only_files("card.png")),
        Case("KeyWithoutCert", ["card.png", "stick.img", "--key", "k.pem"], USAGE, err="--key and --cert go together"),
        Case("RunWithoutEsp", ["card.png", "stick.img", "--run"], USAGE, err="--run is for --esp's boot entry"),
        Case("TooSmall", ["card.png", "stick.img", "--size", "33"], USAGE, err="--size wants MiB, 34 to 65536"),
        # Block devices, on fake sysfs and /proc trees. No row says --yes: a check
    # that failed to refuse would only ask, and standard input says nothing.
    Case("DevicePartition", ["card.png", NODE] + screen, 1, setup=disk_scene(as_partition=2), env=FAKE,
             err=f"{NODE} is a partition (number 2 of sdz): give the whole disk, /dev/sdz"),
        Case("DeviceSystemDisk", ["card.png", NODE] + screen, 1, env=FAKE,
             setup=disk_scene(partitions=(1, 2), mounts=[("250:2", "/", "ext4", "/dev/sdz2")]),
             err=f"{NODE} is the disk this system runs from (/ is /dev/sdz2)"),
        Case("DeviceSystemDiskThroughMapper", ["card.png", NODE] + screen, 1, env=FAKE,
             setup=disk_scene(partitions=(1, 2), holders={2: "dm-0"},
                              mounts=[("251:0", "/", "ext4", "/dev/mapper/root")]),
             err=f"{NODE} is the disk this system runs from (/ is /dev/mapper/root)"),
        Case("DeviceMounted", ["card.png", NODE] + screen, 1, env=FAKE,
             setup=disk_scene(partitions=(1,), mounts=ROOT_ELSEWHERE + [("250:1", "/media/my stick", "vfat",
                                                                         "/dev/sdz1")]),
             err=f"{NODE} is in use: /dev/sdz1 is mounted on /media/my stick; unmount it first"),
        Case("DeviceMountedThroughMapper", ["card.png", NODE] + screen, 1, env=FAKE,
             setup=disk_scene(partitions=(1,), holders={1: "dm-0"},
                              mounts=ROOT_ELSEWHERE + [("251:0", "/home", "ext4", "/dev/mapper/home")]),
             err=f"{NODE} is in use: /dev/mapper/home is mounted on /home; unmount it first"),
        Case("DeviceSwap", ["card.png", NODE] + screen, 1, env=FAKE, setup=disk_scene(swaps=(NODE,)),
             err=f"{NODE} is in use: {NODE} is swap space; swapoff it first"),
        Case("DeviceTooSmall", ["card.png", NODE] + screen, 1, env=FAKE, setup=disk_scene(size=32 * MIB),
             err=f"{NODE} holds 33554432 bytes, fewer than the {image_bytes} the stick needs (--size)"),
        Case("DeviceNotConfirmed", ["card.png", NODE] + screen, 1, env=FAKE, setup=disk_scene(partitions=(1,)),
             err="orvane-stick: nothing written",
             check=asked(f"erase everything on {NODE} (Fake Stick, 16.0 GB) and make it an Orvane stick? [y/N]")),
        Case("DeviceDryRun", ["card.png", NODE, "--dry-run"] + screen, 0, env=FAKE, setup=disk_scene(), err="",
             out=r"re:(.*\n)*# a 16000000000-byte file /.*/disk\.img \(zeros\)\n\$ .*sfdisk(.*\n)*"
                 r"# write bytes 0 to 68157440 and the last 1048576 of .*disk\.img to " + re.escape(NODE) + ", .*\n"),
        # --esp on a fake partition mounted at esp/, its boot entries in fake efivars.
        Case("EspCommand", ["--esp", "esp", "card.png"] + screen, 0, env=FAKE, setup=esp_scene(DEBIAN), err="",
             check=all_of(entry_command(f"--then {SHIM}"), esp_holds(prefix))),
        Case("EspTimeoutAndArguments", ["--esp", "esp", "card.png", "--timeout", "3"] + screen, 0, env=FAKE,
             setup=esp_scene({1: load_option("debian", 1, 2048, SHIM, ucs2(r"\EFI\debian\grubx64.efi"))}),
             check=entry_command(f"--timeout 3 --then {SHIM} \\EFI\\debian\\grubx64.efi")),
        Case("EspLoaderWithABlank", ["--esp", "esp", "card.png"] + screen, 0, env=FAKE,
             setup=esp_scene({1: load_option("other", 1, 2048, r"\EFI\My OS\boot.efi")}),
             check=entry_command(r'--then "\EFI\My OS\boot.efi"')),
        Case("EspBinaryOptionalData", ["--esp", "esp", "card.png"] + screen, 0, env=FAKE,
             setup=esp_scene({1: load_option("Windows Boot Manager", 1, 2048, r"\EFI\Microsoft\Boot\bootmgfw.efi",
                                             b"WINDOWS\x00\x01\x00\x00\x00\x88\x00")}),
             check=entry_command(r"--then \EFI\Microsoft\Boot\bootmgfw.efi")),
        Case("EspHasItsEntry", ["--esp", "esp", "card.png", "--run"] + screen, 0,
             env=dict(FAKE, PATH="{folder}/bin:/usr/bin:/bin"), out="",
             setup=esp_with_efibootmgr({3: load_option("Orvane", 1, 2048, r"\EFI\ORVANE\orvanex64.efi",
                                                       ucs2(f"--then {SHIM}")), 0x1A: b"\x01\x00", **DEBIAN},
                                       order=(0x1A, 1, 3)),
             err="orvane-stick: Boot0003 already starts \\EFI\\orvane\\orvanex64.efi, with the new files now; no "
                 "entry added (to change its options, remove it first: efibootmgr --delete-bootnum --bootnum 0003)",
             check=all_of(esp_holds(prefix), efibootmgr_not_run)),
        Case("EspNextLoaderElsewhere", ["--esp", "esp", "card.png"] + screen, 0, env=FAKE,
             setup=esp_scene({1: load_option("debian", 2, 1050624, SHIM)}),
             err="orvane-stick: the first boot entry, Boot0001 (debian), starts \\EFI\\debian\\shimx64.efi from "
                 "another partition than esp; the boot entry starts Orvane alone", check=entry_command()),
        Case("EspNoBootEntries", ["--esp", "esp", "card.png"] + screen, 0, env=FAKE, setup=esp_scene(None),
             err="(this machine did not start through UEFI); the boot entry starts Orvane alone",
             check=all_of(entry_command(), esp_holds(prefix))),
        Case("EspThirtyTwoBitFirmware", ["--esp", "esp", "card.png"] + screen, 0, env=FAKE,
             setup=esp_scene(DEBIAN, platform=32), check=all_of(entry_command(f"--then {SHIM}", "ia32"), esp_holds(prefix, "OrvaneIA32.efi", "ia32"))),
        Case("EspRun", ["--esp", "esp", "card.png", "--run"] + screen, 0, setup=esp_with_efibootmgr(DEBIAN),
             env=dict(FAKE, PATH="{folder}/bin:/usr/bin:/bin"), out="", err="",
             check=efibootmgr_got(["--create", "--disk", "/dev/nvme0n1", "--part", "1", "--label", "Orvane",
                                   "--loader", r"\EFI\orvane\orvanex64.efi", "--append-binary-args", "{folder}/esp/EFI/orvane/boot-options"])),
        Case("EspDryRun", ["--esp", "esp", "card.png", "--dry-run", "--run"] + screen, 0,
             setup=esp_with_efibootmgr(DEBIAN), env=dict(FAKE, PATH="{folder}/bin:/usr/bin:/bin"), err="",
             out=r"re:# make the folder esp/EFI/orvane\n# copy .*/Orvane.efi to esp/EFI/orvane/orvanex64.efi\n"
                 r"\$ .*orvane-prepare --screen 800x600 -- card.png esp/EFI/orvane/orvane.bmp\n"
                 r"# write the boot entry's options, \"--then \\EFI\\debian\\shimx64.efi\" in UCS-2 and a null unit, to "
                 r"/.*/esp/EFI/orvane/boot-options\n"
                 r"\$ .*efibootmgr --create .* --append-binary-args /.*/esp/EFI/orvane/boot-options\n",
             check=all_of(esp_untouched, efibootmgr_not_run)),
        Case("EspNotMounted", ["--esp", "esp", "card.png"], 1, env=FAKE, setup=esp_scene(DEBIAN, mounted=False),
             err="esp is not where a file system is mounted", check=esp_untouched),
        Case("EspNotFat", ["--esp", "esp", "card.png"], 1, env=FAKE, setup=esp_scene(DEBIAN, kind="ext4"),
             err="esp holds a ext4 file system, not an EFI system partition (FAT)", check=esp_untouched),
        Case("EspShell", ["--esp", "esp", "card.png", "--shell", "x.efi"], USAGE, err="--shell is for a stick"),
    ]


def shell_package(folder, prefix):
    """A package laid out as Debian's efi-shell-x64, an x64 image as its shell."""
    root = os.path.join(folder, "package")
    shutil.copy(os.path.join(prefix, "lib", "orvane", "Orvane.efi"),
                write(os.path.join(root, "usr", "share", "efi-shell-x64", "shellx64.efi"), b""))
    write(os.path.join(root, "DEBIAN", "control"), "Package: efi-shell-x64\nVersion: 1.0\nArchitecture: all\n"
          "Maintainer: Test <test@example.invalid>\nDescription: a stand-in\n")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", root, os.path.join(folder, "efi-shell-x64_1.0_all.deb")],
                   check=True, capture_output=True)
    shutil.rmtree(root)


def signing_key(folder):
    subprocess.run(["bash", os.path.join(SOURCE, "Scripts", "make-signing-key.sh"), os.path.join(folder, "key")],
                   check=True, capture_output=True)


def signed_loader(name):
    """BOOTX64.EFI on the stick passes sbverify with the certificate."""
    def check(folder, result):
        table, _, _ = disk_layout(os.path.join(folder, name))
        files = partition_files(os.path.join(folder, name), table["partitions"][0]["start"] * 512)
        loader = write(os.path.join(folder, "loader.efi"), files["EFI/BOOT/BOOTX64.EFI"])
        verified = run(["sbverify", "--cert", os.path.join(folder, "key", "signing-cert.pem"), loader])
        if verified.returncode != 0:
            return f"sbverify: {verified.stderr.strip()}"
    return check


def reports(held):
    """The report names the files on the partition, in any order."""
    def check(folder, result):
        line = re.fullmatch(r"stick.img: a GPT disk, its 64 MiB EFI system partition holding (.*)\n", result.stdout)
        if not line or sorted(line[1].split(", ")) != sorted(held):
            return f"standard output {result.stdout!r} does not name {sorted(held)}"
    return check


def steps_include(patterns):
    """Each pattern matches a whole line of the dry run's steps."""
    def check(folder, result):
        lines = result.stdout.splitlines()
        missing = [pattern for pattern in patterns if not any(re.fullmatch(pattern, line) for line in lines)]
        if missing:
            return f"no step matches {missing} in {result.stdout!r}"
    return check


def asked(question):
    def check(folder, result):
        if not result.stderr.startswith(f"orvane-stick: {question} \n"):
            return f"standard error {result.stderr!r} does not ask {question!r}"
    return check


def esp_with_efibootmgr(entries, order=(1,)):
    """The ESP scene and an efibootmgr on PATH that writes down its arguments:
    no row may reach the machine's own."""
    def setup(folder):
        esp_scene(entries, order)(folder)
        write(os.path.join(folder, "bin", "efibootmgr"),
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/arguments\"\n")
        os.chmod(os.path.join(folder, "bin", "efibootmgr"), 0o755)
    return setup


def efibootmgr_got(arguments):
    def check(folder, result):
        with open(os.path.join(folder, "bin", "arguments")) as f:
            got = f.read().split("\n")[:-1]
        if got != [argument.replace("{folder}", folder) for argument in arguments]:
            return f"efibootmgr got {got}"
    return check


def efibootmgr_not_run(folder, result):
    if os.path.exists(os.path.join(folder, "bin", "arguments")):
        return "efibootmgr was run"


def run_case(case, folder, tool):
    case.setup(folder)
    env = bare_environment(**{key: value.replace("{folder}", folder) for key, value in case.env.items()})
    result = run([tool] + case.command, cwd=folder, env=env, stdin=subprocess.DEVNULL)
    last = result.stderr.rstrip("\n").rsplit("\n", 1)[-1]
    quiet_enough = (not result.stderr if case.err == "" else
                    case.err is None or (case.err in last and result.stderr.endswith("\n")))
    expectations = [
        (result.returncode == case.exit,
         f"exit status {result.returncode}, expected {case.exit}: {result.stderr.strip()!r}"),
        (quiet_enough, f"standard error {result.stderr!r}, expected a last line with {case.err!r}"),
        (case.out is None or matches(case.out, result.stdout),
         f"standard output {result.stdout[:2000]!r}, expected {case.out!r}"),
    ]
    problems = [message for fine, message in expectations if not fine]
    return problems or [problem for problem in [case.check(folder, result)] if problem]


def loop_device_case(work, tool):
    """A loop device over a 200 MiB file, written for real: the backing file
    is then a GPT disk of its whole size (the backup table at its end) with
    the stick's partition. Skipped where root cannot make one."""
    backing = os.path.join(work, "loop.img")
    with open(backing, "wb") as f:
        f.truncate(200 * MIB)
    made = run(["losetup", "--find", "--show", backing], env=bare_environment(PATH="/usr/sbin:/sbin:/usr/bin:/bin"))
    if made.returncode != 0:
        print(f"SKIP: LoopDevice (losetup: {made.stderr.strip()})")
        return []
    device = made.stdout.strip()
    try:
        picture(work)
        result = run([tool, "card.png", device, "--yes", "--screen", "800x600", "--arch", "x64"], cwd=work,
                     env=bare_environment())
    finally:
        run(["losetup", "--detach", device], env=bare_environment(PATH="/usr/sbin:/sbin:/usr/bin:/bin"))
    if result.returncode != 0:
        return [f"exit status {result.returncode}: {result.stderr.strip()}"]
    table, valid, fat = disk_layout(backing)
    if table["lastlba"] != 200 * MIB // 512 - 34 or not valid or fat != "FAT32":
        return [f"partition table {table}, sgdisk -v {valid}, {fat}"]
    files = partition_files(backing, 1 * MIB)
    if sorted(files) != ["EFI/BOOT/BOOTX64.EFI", "EFI/BOOT/orvane.bmp"]:
        return [f"the partition holds {sorted(files)}"]
    return []


with tempfile.TemporaryDirectory(prefix="orvane-stick-") as work:
    prefix = install(BUILD, work)
    tool = os.path.join(prefix, "bin", "orvane-stick")
    for index, case in enumerate(make_cases(prefix)):
        if case.name.startswith("Device") and NODE is None:
            print(f"SKIP: {case.name} (no block device node in /dev)")
            continue
        folder = os.path.join(work, f"{index:02}-{case.name}")
        os.mkdir(folder)
        check_row(case.name, run_case(case, folder, tool))
    os.mkdir(os.path.join(work, "loop"))
    check_row("LoopDevice", loop_device_case(os.path.join(work, "loop"), tool))
finish()
