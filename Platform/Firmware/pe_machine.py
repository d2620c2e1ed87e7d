"""Reads or sets the machine field of a PE/COFF image's file header.

A linker may write another value than the one the firmware asks for:
lld-link writes 0x1C4 (ARMNT) for 32-bit ARM, where UEFI's ARM machine is
0x1C2 (Thumb mixed), and AAVMF32 refuses 0x1C4. Only the two bytes of the
field change; the image's checksum field is left as the linker wrote it (it
is 0, and UEFI does not check it).

usage: pe_machine.py set FROM TO LINKED IMAGE   IMAGE: LINKED with machine TO,
                                                  refused unless LINKED's is FROM
       pe_machine.py check MACHINE IMAGE        fails unless IMAGE's machine is MACHINE
"""

import os
import shutil
import struct
import sys

_E_LFANEW = 0x3C  # offset of the PE header's offset, in the MS-DOS header
_PE_SIGNATURE = b"PE\0\0"
_MACHINE = 4      # the machine field, from the start of the PE header


def machine_offset(image):
    """The file offset of the machine field; ValueError when image is no PE file."""
    if len(image) < _E_LFANEW + 4 or image[:2] != b"MZ":
        raise ValueError("no MS-DOS header (MZ)")
    (pe,) = struct.unpack_from("<I", image, _E_LFANEW)
    # The signature and the whole 20-byte file header lie inside the file.
    if pe > len(image) - 24 or image[pe:pe + 4] != _PE_SIGNATURE:
        raise ValueError(f"no PE signature at {pe:#x}")
    return pe + _MACHINE


def machine_of(image):
    (machine,) = struct.unpack_from("<H", image, machine_offset(image))
    return machine


def with_machine(image, expected, machine):
    """image with its machine field set to machine; ValueError unless it was expected."""
    offset = machine_offset(image)
    found = machine_of(image)
    if found != expected:
        raise ValueError(f"machine {found:#x}, not {expected:#x}")
    return image[:offset] + struct.pack("<H", machine) + image[offset + 2:]


def main(arguments):
    # The file a failure is about: the one read.
    subject = arguments[3] if arguments[:1] == ["set"] else arguments[-1] if arguments else ""
    try:
        if len(arguments) == 5 and arguments[0] == "set":
            expected, machine = int(arguments[1], 16), int(arguments[2], 16)
            linked, output = arguments[3], arguments[4]
            with open(linked, "rb") as f:
                image = with_machine(f.read(), expected, machine)
            # Written beside and renamed, so a failure leaves no half image.
            with open(output + ".part", "wb") as f:
                f.write(image)
            shutil.copymode(linked, output + ".part")
            os.replace(output + ".part", output)
            return 0
        if len(arguments) == 3 and arguments[0] == "check":
            expected = int(arguments[1], 16)
            with open(arguments[2], "rb") as f:
                found = machine_of(f.read())
            if found != expected:
                print(f"{arguments[2]}: machine {found:#x}, not {expected:#x}", file=sys.stderr)
                return 1
            print(f"{arguments[2]}: machine {found:#x}")
            return 0
    except (OSError, ValueError) as failure:
        print(f"pe_machine.py: {subject}: {failure}", file=sys.stderr)
        return 1
    print(__doc__.split("usage: ")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
