"""Platform/Firmware/pe_machine.py, run as the build runs it, on hand-built
PE headers: the machine field set in place of the expected one, and every
file that is not such an image refused with one line, its output left alone.

usage: PeMachineTests.py SOURCE_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

from suite import check, finish

TOOL = os.path.join(sys.argv[1], "Platform", "Firmware", "pe_machine.py")


def image(machine=0x1C4, pe_offset=0x40, signature=b"PE\0\0", length=None):
    """An MS-DOS header pointing at a PE signature and a 20-byte file header."""
    data = bytearray(b"MZ" + bytes(0x3A) + struct.pack("<I", pe_offset))
    data += bytes(max(0, pe_offset - len(data)))
    data[pe_offset:pe_offset + 24] = signature + struct.pack("<H", machine) + bytes(18)
    return bytes(data[:length] if length is not None else data)


# name -> (file, its machine must be, refusal's end or None when it is set)
CASES = {
    "ARMNT to ARM Thumb": (image(), 0x1C4, None),
    "header far into the file": (image(pe_offset=0x200), 0x1C4, None),
    "another machine": (image(machine=0x8664), 0x1C4, "machine 0x8664, not 0x1c4"),
    "no MZ": (b"ZM" + image()[2:], 0x1C4, "no MS-DOS header (MZ)"),
    "shorter than the MS-DOS header": (image(length=0x3F), 0x1C4, "no MS-DOS header (MZ)"),
    "PE offset past the end": (image(pe_offset=0x1000, length=0x58), 0x1C4, "no PE signature at 0x1000"),
    "file header cut short": (image(length=0x40 + 23), 0x1C4, "no PE signature at 0x40"),
    "PE offset near 2^32": (image()[:0x3C] + struct.pack("<I", 0xFFFFFFF0) + image()[0x40:], 0x1C4,
                            "no PE signature at 0xfffffff0"),
    "no PE signature": (image(signature=b"NE\0\0"), 0x1C4, "no PE signature at 0x40"),
}

with tempfile.TemporaryDirectory(prefix="orvane-pe-machine-") as work:
    linked, output = os.path.join(work, "linked.efi"), os.path.join(work, "image.efi")
    for name, (data, expected, refusal) in CASES.items():
        with open(linked, "wb") as f:
            f.write(data)
        with open(output, "wb") as f:
            f.write(b"before")
        done = subprocess.run(["/usr/bin/python3", TOOL, "set", f"{expected:#x}", "0x1C2", linked, output],
                              capture_output=True, text=True)
        with open(output, "rb") as f:
            written = f.read()
        if refusal is None:
            offset = struct.unpack_from("<I", data, 0x3C)[0] + 4
            wanted = data[:offset] + b"\xc2\x01" + data[offset + 2:]
            check(done.returncode == 0 and written == wanted, f"{name}: status {done.returncode}, {done.stderr.strip()}")
            checked = subprocess.run(["/usr/bin/python3", TOOL, "check", "0x1C2", output], capture_output=True)
            check(checked.returncode == 0, f"{name}: check refuses the image it wrote")
        else:
            check(done.returncode == 1 and written == b"before" and done.stderr == f"pe_machine.py: {linked}: {refusal}\n",
                  f"{name}: status {done.returncode}, said {done.stderr!r}, output {written[:8]!r}")
    with open(output, "wb") as f:
        f.write(image(machine=0x1C4))
    checked = subprocess.run(["/usr/bin/python3", TOOL, "check", "0x1C2", output], capture_output=True, text=True)
    check(checked.returncode == 1 and "machine 0x1c4, not 0x1c2" in checked.stderr,
          f"check of another machine: status {checked.returncode}, {checked.stderr!r}")

finish()
