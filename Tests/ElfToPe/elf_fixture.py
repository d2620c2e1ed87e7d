"""Hand-built ELF-64 little-endian executables, laid out field by field: the
header, each section's bytes, the section names, the section header table. A
fixture is a list of Section rows; a test changes a row or a header field to
make the file it needs."""
import dataclasses
import struct

ET_DYN = 3
EM_RISCV = 243
EM_LOONGARCH = 258
SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB, SHT_RELA, SHT_DYNAMIC, SHT_NOBITS, SHT_REL = 1, 2, 3, 4, 6, 8, 9
SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR, SHF_TLS = 0x1, 0x2, 0x4, 0x400
R_NONE = 0
R_RELATIVE = 3  # R_RISCV_RELATIVE and R_LARCH_RELATIVE alike

# e_ident and the header fields, by offset and struct format.
HEADER_FIELDS = {"ei_class": (4, "B"), "ei_data": (5, "B"), "ei_version": (6, "B"),
                 "e_type": (16, "<H"), "e_machine": (18, "<H"), "e_version": (20, "<I"),
                 "e_entry": (24, "<Q"), "e_shoff": (40, "<Q"), "e_shentsize": (58, "<H"),
                 "e_shnum": (60, "<H"), "e_shstrndx": (62, "<H")}


@dataclasses.dataclass
class Section:
    name: str
    type: int
    flags: int
    addr: int
    data: bytes = b""
    size: int = None      # sh_size when not len(data) (NOBITS, or a lie)
    entsize: int = 0
    offset: int = None    # sh_offset when not where the data is put


def rela(offset, type_, addend, symbol=0):
    return struct.pack("<QQq", offset, (symbol << 32) | type_, addend)


def pattern(length, seed):
    """Bytes that differ at every offset, so a misplaced copy shows."""
    return bytes((seed + 7 * i) & 0xff for i in range(length))


def build(sections, entry, machine=EM_RISCV, names_terminated=True, **header):
    """The ELF file: sections after the 64-byte header (8-byte aligned), then
    .shstrtab, then the section headers; header overrides any field of
    HEADER_FIELDS (e_shnum and e_shstrndx default to the real ones)."""
    names = b"\0"
    name_offsets = []
    for section in sections + [Section(".shstrtab", SHT_STRTAB, 0, 0)]:
        name_offsets.append(len(names))
        names += section.name.encode() + b"\0"
    if not names_terminated:
        names = names[:-1]
    body = bytearray(64)
    placed = []
    for section in sections + [Section(".shstrtab", SHT_STRTAB, 0, 0, names)]:
        body += b"\0" * (-len(body) % 8)
        placed.append(len(body))
        if section.type != SHT_NOBITS:
            body += section.data
    body += b"\0" * (-len(body) % 8)
    table = len(body)
    headers = [bytes(64)]  # SHN_UNDEF
    for index, section in enumerate(sections + [Section(".shstrtab", SHT_STRTAB, 0, 0, names)]):
        size = section.size if section.size is not None else len(section.data)
        offset = section.offset if section.offset is not None else placed[index]
        headers.append(struct.pack("<IIQQQQIIQQ", name_offsets[index], section.type, section.flags,
                                   section.addr, offset, size, 0, 0, 8, section.entsize))
    body += b"".join(headers)
    fields = {"ei_class": 2, "ei_data": 1, "ei_version": 1, "e_type": ET_DYN, "e_machine": machine,
              "e_version": 1, "e_entry": entry, "e_shoff": table, "e_shentsize": 64,
              "e_shnum": len(headers), "e_shstrndx": len(headers) - 1}
    fields.update(header)
    body[0:4] = b"\x7fELF"
    for name, value in fields.items():
        offset, form = HEADER_FIELDS[name]
        struct.pack_into(form, body, offset, value)
    return bytes(body)
