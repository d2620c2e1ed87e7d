"""Orvane.efi under enforced Secure Boot, and the full status a run leaves.

Boots Debian's Secure Boot OVMF or AAVMF (test keys "snakeoil" in PK, KEK and
db) into a UEFI shell signed with the snakeoil key, and checks:

- Secure Boot is on and set up (dmpstore: SecureBoot 01, SetupMode 00);
- Orvane.efi signed by the project's signing step draws every depth exactly;
- the firmware refuses, drawing nothing, an unsigned image, a signed image
  with one byte of .text changed and an image signed by a key not in db;
- a signed run that fails still gives its message and status;
- the project's own key (Scripts/make-signing-key.sh), once its certificate
  is in db (a copy of the variable store with it appended), signs an image
  that runs, and that image is refused by the stock db;
- a program that starts Orvane.efi itself (ExecuteCaller.efi -start:
  LoadImage, StartImage) gets the status of every way a run ends in full,
  error bit included; through the shell protocol's Execute it gets what
  %lasterror% shows, without that bit (the shell drops it).

usage: secure_boot.py --efi build/Orvane.efi --caller build/ExecuteCaller.efi [--firmware ovmf|aavmf]
                      [--work DIR]
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import uuid

import uefi_shell
import variable_store
from cases import NOT_FOUND, PLATFORMS, SUCCESS, Case, depth_picture, fat_path, refuses, shows, size_line
from run_end_to_end import firmware_for, run_boots
from shell_image import extract_shell

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIGN_IMAGE = os.path.join(ROOT, "Platform", "Firmware", "sign-image.sh")
MAKE_SIGNING_KEY = os.path.join(ROOT, "Scripts", "make-signing-key.sh")

SECURE_CODE = "/usr/share/OVMF/OVMF_CODE_4M.snakeoil.fd"
SECURE_VARS = "/usr/share/OVMF/OVMF_VARS_4M.snakeoil.fd"
# The test key of PK, KEK and db, encrypted with the passphrase "snakeoil".
SNAKEOIL_KEY = "/usr/share/ovmf/PkKek-1-snakeoil.key"
SNAKEOIL_CERT = "/usr/share/ovmf/PkKek-1-snakeoil.pem"
SNAKEOIL_PASSPHRASE = "snakeoil"
IMAGE_SECURITY_DATABASE = uuid.UUID("d719b2cb-3d3a-4596-a3bc-dad00e67656f")

ACCESS_DENIED = "0xF"
REFUSED_LOAD = "Script Error Status: Access Denied (line number 1)"


def allow_secure_boot(shell):
    """Debian's shell returns Security Violation when SecureBoot is 1 and
    SetupMode is not 1 (a distribution patch; upstream shells run). The
    check loads EFI_SECURITY_VIOLATION into a register, compares the byte
    GetVariable gave for SetupMode with 1 and leaves if not equal: that one
    conditional jump becomes a no-op. Images the shell starts are still
    verified by the firmware's LoadImage."""
    check = re.compile(rb"[\x48\x49][\xb8-\xbf]\x1a\x00{6}\x80"  # mov r64, 0x800000000000001A
                       rb"\x80\x7c\x24.\x01"                     # cmp byte [rsp+d8], 1
                       rb"(\x0f\x85....|\x75.)", re.DOTALL)      # jne
    found = list(check.finditer(shell))
    if len(found) != 1:
        raise ValueError(f"{len(found)} Secure Boot checks found in the shell instead of one")
    jump = found[0].span(1)
    return shell[:jump[0]] + b"\x90" * (jump[1] - jump[0]) + shell[jump[1]:]


def allow_secure_boot_aarch64(shell):
    """The same check in the AArch64 shell: after the compare of SetupMode's
    byte with 1 a b.eq goes on with the shell, and the code after it loads
    0x800000000000001A (mov #26, movk #0x8000, lsl #48) and leaves. The b.eq
    becomes a b.al (condition 0b1110: always)."""
    check = re.compile(rb"\x1f\x04\x00\x71"                   # cmp w0-w30, #1 (cmp w0 here)
                       rb"(.)..\x54"                           # b.cond
                       rb"[\x40-\x5e]\x03\x80\xd2"              # mov xN, #26
                       rb"[\x00-\x1e]\x00\xf0\xf2", re.DOTALL)  # movk xN, #0x8000, lsl #48
    found = [m for m in check.finditer(shell) if m.start() % 4 == 0 and m[1][0] & 0x1F == 0]
    if len(found) != 1:
        raise ValueError(f"{len(found)} Secure Boot checks found in the shell instead of one")
    at = found[0].start(1)
    return shell[:at] + bytes([(shell[at] & 0xF0) | 0x0E]) + shell[at + 1:]


def text_section(image):
    """(file offset, size) of a PE32+ image's .text section."""
    header, = struct.unpack_from("<I", image, 0x3C)
    sections, = struct.unpack_from("<H", image, header + 6)
    optional, = struct.unpack_from("<H", image, header + 20)
    table = header + 24 + optional
    for index in range(sections):
        name, _, _, size, offset = struct.unpack_from("<8sIIII", image, table + 40 * index)
        if name.rstrip(b"\0") == b".text":
            return offset, size
    raise ValueError("no .text section")


def flip_text_byte(image):
    offset, size = text_section(image)
    at = offset + size // 2
    return image[:at] + bytes([image[at] ^ 0xFF]) + image[at + 1:]


def with_db_certificate(store, signature_list):
    """A copy of an OVMF variable store whose db has signature_list appended,
    as an appending SetVariable would leave it (variable_store.py)."""
    variables = variable_store.Store(store)
    db = next((data for _, state, name, vendor, data in variables.records()
               if state == variable_store.VAR_ADDED and name == "db" and vendor == IMAGE_SECURITY_DATABASE), None)
    if db is None:
        raise ValueError("the variable store has no db")
    variables.set("db", IMAGE_SECURITY_DATABASE, db + signature_list)
    return bytes(variables.data)


class Keys:
    """The signing material of one run, made in folder: the snakeoil key
    decrypted (the signing step takes no passphrase), and two keys from
    make-signing-key.sh: the own key, whose certificate a variable store
    copy adds to db, and one that no store knows."""

    def __init__(self, folder, store):
        self.folder = folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.snakeoil = (os.path.join(folder, "snakeoil-key.pem"), SNAKEOIL_CERT)
        subprocess.run(["openssl", "pkey", "-in", SNAKEOIL_KEY, "-passin", f"pass:{SNAKEOIL_PASSPHRASE}",
                        "-out", self.snakeoil[0]], check=True)
        for name in ("own", "unknown"):
            made = os.path.join(folder, name)
            subprocess.run(["bash", MAKE_SIGNING_KEY, made], check=True, stdout=subprocess.DEVNULL)
            setattr(self, name, (os.path.join(made, "signing-key.pem"), os.path.join(made, "signing-cert.pem")))
        with open(store, "rb") as f, open(os.path.join(folder, "own", "signing-cert.esl"), "rb") as esl:
            enrolled = with_db_certificate(f.read(), esl.read())
        self.enrolled_vars = os.path.join(folder, "VARS.own-key.fd")
        with open(self.enrolled_vars, "wb") as f:
            f.write(enrolled)

    def sign(self, image, key, name):
        """image signed by the project's signing step with key, a (key, cert) pair."""
        unsigned = os.path.join(self.folder, name + ".efi")
        signed = os.path.join(self.folder, name + ".signed.efi")
        with open(unsigned, "wb") as f:
            f.write(image)
        subprocess.run(["bash", SIGN_IMAGE, key[0], key[1], unsigned, signed], check=True)
        with open(signed, "rb") as f:
            return f.read()


def refused(name, image_name, data):
    """A run the firmware refuses to load. The refused load ends the script
    it is in, so the run has a script of its own."""
    path = f"bad/{name}.bmp"
    script = f"{name}.nsh"
    return Case(name, "", [REFUSED_LOAD], ACCESS_DENIED,
                {path: data, script: uefi_shell.encode_script([f"fs0:\\{image_name} {fat_path(path)}"])},
                command=f"fs0:\\{script}")


def called(name, args, lines, status_code, files=None, picture=None, vga=True, route="-start"):
    """Orvane.efi ARGS started by ExecuteCaller.efi (route "-start": LoadImage
    and StartImage; "": the shell protocol's Execute): Orvane's own lines,
    then the caller's StatusCode line; the caller itself ends with success."""
    command = f"fs0:\\ExecuteCaller.efi {route} fs0:\\Orvane.efi {args}".replace("  ", " ").rstrip()
    return Case(name, args, lines + [f"StatusCode 0x{status_code:016X}"], SUCCESS, files or {}, picture,
                vga=vga, command=command)


# What the shell instance that Execute starts prints first (it also clears
# the screen, so Execute runs go in the boot without a screen), before its
# mapping table (SECURE_FIRMWARE).
NESTED_SHELL_BANNER = ["UEFI Interactive Shell v2.2", "EDK II", "UEFI v2.70 (EDK II, 0x00010000)",
                       "Mapping table"]


def with_error_bit(code):
    """The full EFI_STATUS of an error whose low bits are code."""
    return 0x8000000000000000 | code


def shell_state(variable, value):
    """dmpstore's dump of one of the global variables that say whether
    Secure Boot is on, its one byte being value."""
    return Case(f"dmpstore-{variable}", "", [
        f"Variable RT+BS 'EFIGlobalVariable:{variable}' DataSize = 0x01",
        f"  00000000: {value:02X}                                               *.*"],
        SUCCESS, command=f"dmpstore {variable}")


def screen_cases():
    cases = [shell_state("SecureBoot", 1), shell_state("SetupMode", 0)]
    for depth, width, height in [(1, 9, 5), (4, 11, 3), (8, 6, 3), (24, 33, 7), (32, 7, 3)]:
        data, expected = depth_picture(depth, width, height, depth + width)
        cases.append(shows(f"signed-depth{depth}-{width}x{height}", data, expected))
    picture, _ = depth_picture(24, 5, 4, 1)
    cases += [
        refused("unsigned", "Unsigned.efi", picture),
        refused("text-byte-changed", "Tampered.efi", picture),
        refused("key-not-in-db", "UnknownKey.efi", picture),
        refused("own-key-not-enrolled", "OwnKey.efi", picture),
        refuses("signed-refused-picture", b"BM" + bytes(60)),
    ]
    # Started by another program (LoadImage, StartImage): the full status.
    drawn, drawn_picture = depth_picture(24, 9, 4, 3)
    bad = b"BM" + bytes(60)
    cases += [
        called("start-drawn", fat_path("pics/called.bmp"), [size_line(drawn)], 0,
               {"pics/called.bmp": drawn}, drawn_picture),
        called("start-refused-picture", fat_path("bad/called.bmp"),
               [size_line(bad), "TranslateBmpToGopBlt error!"], with_error_bit(3), {"bad/called.bmp": bad}),
        called("start-no-file-name", "", ["Please input a file name"], with_error_bit(2)),
        called("start-file-missing", fat_path("nothere.bmp"), [f"Can't open file [{fat_path('nothere.bmp')}]"],
               with_error_bit(14)),
        called("start-empty-file", fat_path("bad/empty.bmp"), ["File size is [0]", "Memory allocate error"],
               with_error_bit(9), {"bad/empty.bmp": b""}),
        Case("start-unsigned", "", ["LoadImage error! [Access Denied]"], ACCESS_DENIED,
             command="fs0:\\ExecuteCaller.efi -start fs0:\\Unsigned.efi"),
    ]
    return cases


def own_key_cases():
    """On the store whose db holds the own certificate too."""
    picture, expected = depth_picture(24, 13, 5, 7)
    return [shell_state("SecureBoot", 1), shell_state("SetupMode", 0),
            Case("own-key", fat_path("pics/own-key.bmp"), [size_line(picture)], SUCCESS,
                 {"pics/own-key.bmp": picture}, expected,
                 command=f"fs0:\\OwnKey.efi {fat_path('pics/own-key.bmp')}"),
            refused("own-store-key-not-in-db", "UnknownKey.efi", picture),
            shows("own-store-snakeoil-key", picture, expected)]


def no_screen_cases(mapping):
    """mapping: the lines of the nested shell's mapping table."""
    banner = NESTED_SHELL_BANNER + mapping
    picture, _ = depth_picture(24, 5, 4, 1)
    files = {"pics/no-screen.bmp": picture}
    lines = [size_line(picture), "Loading Graphics_Output_Protocol error!"]
    return [
        Case("signed-no-screen", fat_path("pics/no-screen.bmp"), lines, NOT_FOUND, files, vga=False),
        called("start-no-screen", fat_path("pics/no-screen.bmp"), lines, with_error_bit(14), files, vga=False),
        # The shell's Execute hands on the status without its error bit, as
        # %lasterror% shows it: what the image left does not reach this caller.
        called("execute-no-screen", fat_path("pics/no-screen.bmp"), banner + lines, 14, files,
               vga=False, route=""),
        called("execute-no-file-name", "", banner + ["Please input a file name"], 2, vga=False,
               route=""),
    ]


# Each firmware's Secure Boot build, the store with the snakeoil key in PK,
# KEK and db, the patch that lets its shell (the one of the row's own build)
# run under Secure Boot, and the shell's mapping table of the machine's disks (q35's SATA, with its CD drive; virt's
# virtio-blk).
SECURE_FIRMWARE = {
    "ovmf": (SECURE_CODE, SECURE_VARS, allow_secure_boot,
             ["      FS0: Alias(s):F0a65535a:;BLK0:", "          PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)",
              "     BLK1: Alias(s):", "          PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x2,0xFFFF,0x0)"]),
    "aavmf": ("/usr/share/AAVMF/AAVMF_CODE.snakeoil.fd", "/usr/share/AAVMF/AAVMF_VARS.snakeoil.fd",
              allow_secure_boot_aarch64,
              ["      FS0: Alias(s):F0:;BLK0:", "          PciRoot(0x0)/Pci(0x1,0x0)"]),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--efi", required=True)
    parser.add_argument("--caller", required=True)
    parser.add_argument("--firmware", choices=sorted(SECURE_FIRMWARE), default="ovmf")
    parser.add_argument("--work", default="out/secure-boot")
    options = parser.parse_args()
    code, store, allow, mapping = SECURE_FIRMWARE[options.firmware]
    platform = PLATFORMS[options.firmware]
    # The removable-media path the firmware boots: UEFI's name for the architecture.
    removable = f"EFI/BOOT/BOOT{platform.architecture}.EFI"

    keys = Keys(os.path.join(options.work, "keys"), store)
    with open(options.efi, "rb") as f:
        orvane = f.read()
    with open(options.caller, "rb") as f:
        caller = f.read()
    shell = allow(extract_shell(platform.code))
    signed = keys.sign(orvane, keys.snakeoil, "Orvane")
    # The firmware boots the disk's removable-media path, the signed shell.
    disk = {
        removable: keys.sign(shell, keys.snakeoil, "Shell"),
        "Orvane.efi": signed,
        "Unsigned.efi": orvane,
        "Tampered.efi": flip_text_byte(signed),
        "OwnKey.efi": keys.sign(orvane, keys.own, "OwnKey"),
        "UnknownKey.efi": keys.sign(orvane, keys.unknown, "UnknownKey"),
        "ExecuteCaller.efi": keys.sign(caller, keys.snakeoil, "ExecuteCaller"),
    }

    def secure(vars_template):
        return firmware_for(options.firmware, code=code, vars_template=vars_template)

    boots = [("secure-screen", screen_cases(), secure(store)),
             ("secure-own-key", own_key_cases(), secure(keys.enrolled_vars)),
             ("secure-no-screen", no_screen_cases(mapping), secure(store))]
    return 1 if run_boots(boots, disk, options.work, platform) else 0


if __name__ == "__main__":
    sys.exit(main())
