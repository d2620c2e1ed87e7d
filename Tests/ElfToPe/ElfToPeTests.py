"""orvane-elf-to-pe run as the build runs it, on hand-built ELF files
(elf_fixture.py): every field of the PE32+ it writes checked against values
worked out by hand from the PE/COFF layout (read back by pe_reader.py), the
image a loader lays out against the fixture's bytes, and every malformed
input refused with one line, exit 1 and the output left as it was.

usage: ElfToPeTests.py CONVERTER SCRATCH_FOLDER
"""
import dataclasses
import os
import random
import shutil
import struct
import subprocess
import sys

from elf_fixture import (EM_LOONGARCH, EM_RISCV, R_NONE, R_RELATIVE, SHF_ALLOC, SHF_EXECINSTR, SHF_TLS,
                         SHF_WRITE, SHT_DYNAMIC, SHT_NOBITS, SHT_PROGBITS, SHT_REL, SHT_RELA, SHT_SYMTAB,
                         Section, build, pattern, rela)
from pe_reader import PeImage
from suite import check, fail, finish

CONVERTER, FOLDER = sys.argv[1], sys.argv[2]
shutil.rmtree(FOLDER, ignore_errors=True)
os.makedirs(FOLDER)
IMAGE_BASE = 0x10000000


def standard_sections(relocations=None):
    """Code at 0x1000 (entry 0x1010); read-only data at 0x2000 in two
    sections with a gap; data at 0x3000 followed by .bss; the dynamic
    tables at 0x4000, which the converter drops; a non-loaded .comment."""
    if relocations is None:
        relocations = [rela(0x3000, R_RELATIVE, 0x2000), rela(0x3008, R_RELATIVE, 0x1010),
                       rela(0x2008, R_RELATIVE, 0x3010), rela(0, R_NONE, 0)]
    return [
        Section(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0x1000, pattern(0x30, 1)),
        Section(".rodata", SHT_PROGBITS, SHF_ALLOC, 0x2000, pattern(0x20, 2)),
        Section(".rodata.more", SHT_PROGBITS, SHF_ALLOC, 0x2040, pattern(0x8, 3)),
        Section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 0x3000, pattern(0x18, 4)),
        Section(".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 0x3018, size=0x100),
        Section(".rela.dyn", SHT_RELA, SHF_ALLOC, 0x4000, b"".join(relocations), entsize=24),
        Section(".dynamic", SHT_DYNAMIC, SHF_ALLOC | SHF_WRITE, 0x4100, bytes(32), entsize=16),
        Section(".comment", SHT_PROGBITS, 0, 0, b"a linker\0"),
    ]


def convert(elf, machine, name, earlier=None):
    """(exit status, stderr lines, output bytes or None, leftovers in the folder), in the folder
    FOLDER/name; earlier, when given, is an output already there."""
    folder = os.path.join(FOLDER, name)
    os.makedirs(folder)
    source, target = os.path.join(folder, "in.elf"), os.path.join(folder, "out.efi")
    with open(source, "wb") as f:
        f.write(elf)
    if earlier is not None:
        with open(target, "wb") as f:
            f.write(earlier)
    done = subprocess.run([CONVERTER, "--machine", machine, source, target], capture_output=True, text=True)
    output = open(target, "rb").read() if os.path.exists(target) else None
    leftovers = sorted(set(os.listdir(folder)) - {"in.elf", "out.efi"})
    return done.returncode, done.stderr.splitlines(), output, leftovers


# The standard fixture's PE, worked out by hand: headers 0x148 + 4 * 40 bytes
# in one 0x200 file block; each section's raw data in 0x200 blocks; each
# VirtualSize reaching the next section (adjacent sections); .reloc holding
# a block for page 0x2000 (one entry, one pad) and one for 0x3000 (two).
EXPECTED_COFF = {"NumberOfSections": 4, "TimeDateStamp": 0, "PointerToSymbolTable": 0,
                 "NumberOfSymbols": 0, "SizeOfOptionalHeader": 240, "Characteristics": 0x0022}
EXPECTED_OPTIONAL = {
    "Magic": 0x20B, "SizeOfCode": 0x200, "SizeOfInitializedData": 0x600, "SizeOfUninitializedData": 0,
    "AddressOfEntryPoint": 0x1010, "BaseOfCode": 0x1000, "ImageBase": IMAGE_BASE,
    "SectionAlignment": 0x1000, "FileAlignment": 0x200, "SizeOfImage": 0x5000, "SizeOfHeaders": 0x200,
    "CheckSum": 0, "Subsystem": 10, "DllCharacteristics": 0x0140, "LoaderFlags": 0,
    "NumberOfRvaAndSizes": 16, "Win32VersionValue": 0}
EXPECTED_SECTIONS = [  # name, VirtualAddress, VirtualSize, SizeOfRawData, PointerToRawData, Characteristics
    (b".text\0\0\0", 0x1000, 0x1000, 0x200, 0x200, 0x60000020),
    (b".rdata\0\0", 0x2000, 0x1000, 0x200, 0x400, 0x40000040),
    (b".data\0\0\0", 0x3000, 0x118, 0x200, 0x600, 0xC0000040),
    (b".reloc\0\0", 0x4000, 24, 0x200, 0x800, 0x42000040)]
EXPECTED_BLOCKS = [(0x2000, 12, [(10, 0x008), (0, 0)]), (0x3000, 12, [(10, 0x000), (10, 0x008)])]


def check_standard(machine_name, pe_machine, elf_machine):
    status, errors, output, leftovers = convert(build(standard_sections(), 0x1010, elf_machine),
                                                hex(pe_machine), "standard-" + machine_name)
    check(status == 0 and errors == [] and leftovers == [],
          f"{machine_name}: exit {status}, {errors}, leftovers {leftovers}")
    if output is None:
        return
    pe = PeImage(output)
    where = f"{machine_name}:"
    check(pe.e_lfanew == 0x40 and pe.signature == b"PE\0\0", f"{where} e_lfanew {pe.e_lfanew:#x}, {pe.signature}")
    check(pe.coff["Machine"] == pe_machine, f"{where} Machine {pe.coff['Machine']:#x}")
    for table, expected in ((pe.coff, EXPECTED_COFF), (pe.optional, EXPECTED_OPTIONAL)):
        for field, value in expected.items():
            check(table[field] == value, f"{where} {field} is {table[field]:#x}, not {value:#x}")
    check(pe.directories[5] == (0x4000, 24) and all(d == (0, 0) for i, d in enumerate(pe.directories) if i != 5),
          f"{where} data directories {pe.directories}")
    got = [(s["Name"], s["VirtualAddress"], s["VirtualSize"], s["SizeOfRawData"], s["PointerToRawData"],
            s["Characteristics"]) for s in pe.sections]
    check(got == EXPECTED_SECTIONS, f"{where} sections {got}")
    check(all(s["PointerToRelocations"] == s["NumberOfRelocations"] == s["PointerToLinenumbers"]
              == s["NumberOfLinenumbers"] == 0 for s in pe.sections), f"{where} COFF relocations in the sections")
    check(len(output) == 0xA00, f"{where} file size {len(output):#x}")
    check(pe.base_relocations() == EXPECTED_BLOCKS, f"{where} base relocations {pe.base_relocations()}")
    # The laid-out image: the fixture's bytes where they were linked, the
    # relocated places holding the image base plus the addend, zeros elsewhere.
    expected = bytearray(0x4000)
    for section in standard_sections():
        if section.flags & SHF_ALLOC and section.type == SHT_PROGBITS:
            expected[section.addr:section.addr + len(section.data)] = section.data
    for place, addend in ((0x3000, 0x2000), (0x3008, 0x1010), (0x2008, 0x3010)):
        struct.pack_into("<Q", expected, place, IMAGE_BASE + addend)
    memory = pe.memory()
    check(memory[0x1000:0x4000] == expected[0x1000:0x4000], f"{where} the laid-out image differs from the ELF's")


check_standard("riscv64", 0x5064, EM_RISCV)
check_standard("loongarch64", 0x6264, EM_LOONGARCH)

# No relocations: no .reloc section and an empty directory.
status, errors, output, _ = convert(build(standard_sections(relocations=[]), 0x1010), "0x5064", "no-relocations")
if output is not None:
    pe = PeImage(output)
    check(pe.coff["NumberOfSections"] == 3 and pe.directories[5] == (0, 0)
          and pe.optional["SizeOfImage"] == 0x4000, f"no relocations: {pe.coff} {pe.directories[5]}")
else:
    fail(f"no relocations refused: {errors}")


def with_section(name, **changes):
    """The standard sections with the one named changed."""
    return [dataclasses.replace(s, **changes) if s.name == name else s for s in standard_sections()]


def with_relocations(*entries):
    return standard_sections(relocations=list(entries))


TOO_BIG = 0xFFFFFFFFFFFFFFFF


def with_name_offset(offset):
    """The standard fixture with .text's sh_name (its section header's first
    field) set to offset."""
    data = bytearray(build(standard_sections(), 0x1010))
    table = struct.unpack_from("<Q", data, 40)[0]
    struct.pack_into("<I", data, table + 64, offset)
    return bytes(data)


# (row name, ELF bytes, --machine, a part of the one line)
REFUSALS = [
    ("empty file", b"", "0x5064", "not an ELF file"),
    ("header cut short", b"\x7fELF\2\1\1" + bytes(20), "0x5064", "cut short (27 of 64 bytes)"),
    ("32-bit", build(standard_sections(), 0x1010, ei_class=1), "0x5064", "not ELFCLASS64"),
    ("big-endian", build(standard_sections(), 0x1010, ei_data=2), "0x5064", "not ELFDATA2LSB"),
    ("version 0", build(standard_sections(), 0x1010, e_version=0), "0x5064", "not EV_CURRENT"),
    ("relocatable object", build(standard_sections(), 0x1010, e_type=1), "0x5064", "type 1 is not an executable"),
    ("x86-64 ELF", build(standard_sections(), 0x1010, e_machine=62), "0x5064", "machine 62 is not RISC-V 64 (243)"),
    ("RISC-V ELF as LoongArch", build(standard_sections(), 0x1010), "0x6264", "machine 243 is not LoongArch64"),
    ("no section headers", build(standard_sections(), 0x1010, e_shnum=0), "0x5064", "no section header table"),
    ("section headers past the end", build(standard_sections(), 0x1010, e_shoff=0x10000), "0x5064",
     "section header table"),
    ("section headers at an offset that wraps", build(standard_sections(), 0x1010, e_shoff=TOO_BIG - 8), "0x5064",
     "section header table"),
    ("section header size 40", build(standard_sections(), 0x1010, e_shentsize=40), "0x5064", "e_shentsize is 40"),
    ("names index past the table", build(standard_sections(), 0x1010, e_shstrndx=10), "0x5064",
     "e_shstrndx 10 names no section"),
    ("names index on a data section", build(standard_sections(), 0x1010, e_shstrndx=1), "0x5064",
     "is not a string table"),
    ("a name past the section names", with_name_offset(0x10000), "0x5064",
     "a section name (offset 65536) lies outside the section names"),
    ("a name at the section names' end", with_name_offset(len(b"\0.text\0.rodata\0.rodata.more\0.data\0.bss\0"
                                                               b".rela.dyn\0.dynamic\0.comment\0.shstrtab\0")),
     "0x5064", "lies outside the section names"),
    ("names without a last NUL", build(standard_sections(), 0x1010, names_terminated=False), "0x5064",
     "runs past the end of the section names"),
    ("section data past the end", build(with_section(".data", offset=0x100000), 0x1010), "0x5064",
     "section .data"),
    ("section size that wraps", build(with_section(".rodata", size=TOO_BIG), 0x1010), "0x5064", ".rodata"),
    ("section past 4 GiB", build(with_section(".bss", addr=0xFFFFF000 - 0xFF), 0x1010), "0x5064", "4 GiB"),
    ("sections spread over 3 GiB",
     build(with_section(".bss", type=SHT_PROGBITS, addr=0xC0000000, data=b"far away", size=None), 0x1010),
     "0x5064", "data up to .bss would make a PE file of more than 1 GiB"),
    ("thread-local data", build(with_section(".data", flags=SHF_ALLOC | SHF_WRITE | SHF_TLS), 0x1010), "0x5064",
     "thread-local"),
    ("writable code", build(with_section(".text", flags=SHF_ALLOC | SHF_WRITE | SHF_EXECINSTR), 0x1010), "0x5064",
     "both writable and executable"),
    ("loaded symbol table", build(with_section(".rodata.more", type=SHT_SYMTAB), 0x1010), "0x5064",
     "neither loadable data"),
    ("relocations without addends", build(with_section(".rela.dyn", type=SHT_REL, entsize=16), 0x1010), "0x5064",
     "SHT_REL"),
    ("relocation entries of 16 bytes", build(with_section(".rela.dyn", entsize=16), 0x1010), "0x5064",
     "not of 24"),
    ("a symbol's relocation", build(with_relocations(rela(0x3000, 2, 0)), 0x1010), "0x5064",
     "type 2 against symbol 0, not R_RISCV_RELATIVE"),
    ("a relative relocation naming a symbol", build(with_relocations(rela(0x3000, R_RELATIVE, 0, 1)), 0x1010),
     "0x5064", "against symbol 1"),
    ("relocation outside the sections", build(with_relocations(rela(0x8000, R_RELATIVE, 0)), 0x1010), "0x5064",
     "0x8000 lies in no loaded section"),
    ("relocation in .bss", build(with_relocations(rela(0x3020, R_RELATIVE, 0)), 0x1010), "0x5064",
     "0x3020 lies in no loaded section with data"),
    ("relocation across a section's end", build(with_relocations(rela(0x3014, R_RELATIVE, 0)), 0x1010), "0x5064",
     "0x3014 lies in no loaded section"),
    ("overlapping relocations",
     build(with_relocations(rela(0x3000, R_RELATIVE, 0), rela(0x3004, R_RELATIVE, 0)), 0x1010), "0x5064",
     "0x3000 and 0x3004 overlap"),
    ("overlapping sections", build(with_section(".rodata.more", addr=0x2010), 0x1010), "0x5064",
     "sections .rodata and .rodata.more overlap"),
    ("entry in data", build(standard_sections(), 0x3000), "0x5064", "entry point 0x3000 lies in no executable"),
    ("entry past the code", build(standard_sections(), 0x1030), "0x5064", "entry point 0x1030"),
    ("section not page-aligned",
     build([dataclasses.replace(s, addr=0x2800) if s.name == ".data" else s
            for s in standard_sections(relocations=[])], 0x1010), "0x5064",
     "section .data at 0x2800 begins a PE section but is not aligned"),
    ("code on the headers' page", build(with_section(".text", addr=0), 0x10), "0x5064", "overlaps the PE headers"),
]

for number, (row, elf, machine, says) in enumerate(REFUSALS):
    folder = os.path.join(FOLDER, f"refusal-{number}")
    status, lines, output, _ = convert(elf, machine, f"refusal-{number}", earlier=b"the image of an earlier build")
    source = os.path.join(folder, "in.elf")
    check(status == 1 and len(lines) == 1 and lines[0].startswith(f"orvane-elf-to-pe: {source}: ")
          and says in lines[0], f"{row}: exit {status}, {lines} (expected one line with {says!r})")
    check(output == b"the image of an earlier build", f"{row}: the earlier output changed")
    check(sorted(os.listdir(folder)) == ["in.elf", "out.efi"], f"{row}: left {sorted(os.listdir(folder))}")

# Copies of the standard fixture with a few bytes changed where the reader
# looks (header, section headers, relocations; a fixed seed): each is
# converted or refused with one line, never a crash (the sanitizer build runs
# this with AddressSanitizer in the converter).
standard = build(standard_sections(), 0x1010)
table = struct.unpack_from("<Q", standard, 40)[0]
relocations = next(i for i in range(len(standard)) if standard[i:i + 24] == rela(0x3000, R_RELATIVE, 0x2000))
regions = [(0, 64), (table, len(standard)), (relocations, relocations + 4 * 24)]
generator = random.Random(26)
folder = os.path.join(FOLDER, "mutations")
os.makedirs(folder)
source, target = os.path.join(folder, "in.elf"), os.path.join(folder, "out.efi")
for number in range(400):
    data = bytearray(standard)
    for _ in range(generator.randint(1, 4)):
        start, end = generator.choice(regions)
        data[generator.randrange(start, end)] = generator.randrange(256)
    with open(source, "wb") as f:
        f.write(data)
    done = subprocess.run([CONVERTER, "--machine", "0x5064", source, target], capture_output=True, text=True)
    if done.returncode not in (0, 1) or (done.returncode == 1 and len(done.stderr.splitlines()) != 1):
        shutil.copyfile(source, os.path.join(FOLDER, f"mutation-{number}.elf"))
        fail(f"mutation {number} (kept as mutation-{number}.elf): exit {done.returncode}, "
             f"{done.stderr[:300]!r}")
        break

# Usage errors exit 2; an output that cannot be written, 1 with one line.
for arguments in ([], ["--machine", "0x8664", "in.elf", "out.efi"], ["--machine", "0x5064z", "a", "b"],
                  ["--machine", "0x5064", "only-input"]):
    done = subprocess.run([CONVERTER] + arguments, capture_output=True, text=True)
    check(done.returncode == 2 and done.stderr.startswith("orvane-elf-to-pe: "), f"usage {arguments}: {done}")
done = subprocess.run([CONVERTER, "--machine", "0x5064", os.path.join(FOLDER, "standard-riscv64", "in.elf"),
                       os.path.join(FOLDER, "no-such-folder", "out.efi")], capture_output=True, text=True)
check(done.returncode == 1 and len(done.stderr.splitlines()) == 1 and "cannot write" in done.stderr,
      f"unwritable output: {done}")
done = subprocess.run([CONVERTER, "--machine", "0x5064", FOLDER, os.path.join(FOLDER, "out.efi")],
                      capture_output=True, text=True)
check(done.returncode == 1 and "not a regular file" in done.stderr, f"a folder as input: {done}")

finish()
