"""An ELF-route image of the build read by other tools than ours:
llvm-objdump's PE reader and file's magic take it for a PE32+ EFI
application of its machine, and its base relocations are the relative
relocations llvm-readelf lists in the ELF it was made from, each place
holding the image base plus its addend.

usage: RealImage.py IMAGE.efi IMAGE.elf PE_MACHINE LLVM_OBJDUMP LLVM_READELF FILE
"""
import re
import struct
import subprocess
import sys

from pe_reader import PeImage
from suite import check, finish

image, elf, machine, objdump, readelf, file_program = sys.argv[1:7]
IMAGE_BASE = 0x10000000
# How file(1) names each machine after "PE32+ executable (EFI application)";
# one it does not know yet is left out.
FILE_MACHINES = {0x5064: " RISC-V 64-bit"}
RELATIVE_TYPE = 3  # R_RISCV_RELATIVE and R_LARCH_RELATIVE
description = "PE32+ executable (EFI application)" + FILE_MACHINES.get(int(machine, 16), "")

headers = subprocess.run([objdump, "-p", image], capture_output=True, text=True)
for expected in ("Magic                   020b\t(PE32+)", "Subsystem               0000000a\t(EFI application)",
                 f"ImageBase               {IMAGE_BASE:016x}", "DYNAMIC_BASE", "NX_COMPAT"):
    check(expected in headers.stdout, f"llvm-objdump -p {image} lacks {expected!r}")
described = subprocess.run([file_program, "-b", image], capture_output=True, text=True).stdout
check(described.startswith(description), f"file says {described!r}, not {description!r}")
listing = subprocess.run([readelf, "-r", elf], capture_output=True, text=True).stdout
# Every row of the listing: place, r_info and addend (an older llvm-readelf
# names LoongArch's types "Unknown", so the type is read from r_info: the
# relative relocation, symbol 0).
rows = [(int(m.group(1), 16), int(m.group(2), 16), int(m.group(3), 16))
        for m in re.finditer(r"^([0-9a-f]{16})\s+([0-9a-f]{16})\s+\S+\s+([0-9a-f]+)$", listing, re.M)]
check(rows and all(info == RELATIVE_TYPE for _, info, _ in rows),
      f"{elf}: llvm-readelf lists relocations other than relative ones: {listing[:500]}")
relocations = [(place, addend) for place, _, addend in rows]
pe = PeImage(open(image, "rb").read())
places = sorted(page + offset for page, _, entries in pe.base_relocations()
                for kind, offset in entries if kind == 10)
check(relocations and places == sorted(r for r, _ in relocations),
      f"{image}: {len(places)} DIR64 places, llvm-readelf lists {len(relocations)} relative relocations")
memory = pe.memory()
check(all(struct.unpack_from("<Q", memory, place)[0] == IMAGE_BASE + addend for place, addend in relocations),
      f"{image}: a relocated place does not hold the image base plus its addend")

finish()
