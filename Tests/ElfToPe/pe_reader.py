"""A PE32+ reader of the tests' own, apart from the converter, for checking the
converter's output field by field: the headers, the section table, the
image as a loader lays it out, and the base relocation blocks."""
import struct

OPTIONAL_FIELDS = [  # PE32+ optional header, in order
    ("Magic", "H"), ("MajorLinkerVersion", "B"), ("MinorLinkerVersion", "B"), ("SizeOfCode", "I"),
    ("SizeOfInitializedData", "I"), ("SizeOfUninitializedData", "I"), ("AddressOfEntryPoint", "I"),
    ("BaseOfCode", "I"), ("ImageBase", "Q"), ("SectionAlignment", "I"), ("FileAlignment", "I"),
    ("MajorOperatingSystemVersion", "H"), ("MinorOperatingSystemVersion", "H"),
    ("MajorImageVersion", "H"), ("MinorImageVersion", "H"), ("MajorSubsystemVersion", "H"),
    ("MinorSubsystemVersion", "H"), ("Win32VersionValue", "I"), ("SizeOfImage", "I"),
    ("SizeOfHeaders", "I"), ("CheckSum", "I"), ("Subsystem", "H"), ("DllCharacteristics", "H"),
    ("SizeOfStackReserve", "Q"), ("SizeOfStackCommit", "Q"), ("SizeOfHeapReserve", "Q"),
    ("SizeOfHeapCommit", "Q"), ("LoaderFlags", "I"), ("NumberOfRvaAndSizes", "I")]
COFF_FIELDS = [("Machine", "H"), ("NumberOfSections", "H"), ("TimeDateStamp", "I"),
               ("PointerToSymbolTable", "I"), ("NumberOfSymbols", "I"), ("SizeOfOptionalHeader", "H"),
               ("Characteristics", "H")]
SECTION_FIELDS = [("VirtualSize", "I"), ("VirtualAddress", "I"), ("SizeOfRawData", "I"),
                  ("PointerToRawData", "I"), ("PointerToRelocations", "I"),
                  ("PointerToLinenumbers", "I"), ("NumberOfRelocations", "H"),
                  ("NumberOfLinenumbers", "H"), ("Characteristics", "I")]


def _fields(layout, data, offset):
    form = "<" + "".join(f for _, f in layout)
    return dict(zip((n for n, _ in layout), struct.unpack_from(form, data, offset))), struct.calcsize(form)


class PeImage:
    def __init__(self, data):
        self.data = data
        assert data[:2] == b"MZ", "no MZ signature"
        self.e_lfanew = struct.unpack_from("<I", data, 0x3C)[0]
        self.signature = data[self.e_lfanew:self.e_lfanew + 4]
        self.coff, size = _fields(COFF_FIELDS, data, self.e_lfanew + 4)
        optional = self.e_lfanew + 4 + size
        self.optional, size = _fields(OPTIONAL_FIELDS, data, optional)
        count = self.optional["NumberOfRvaAndSizes"]
        self.directories = [struct.unpack_from("<II", data, optional + size + 8 * i) for i in range(count)]
        table = optional + self.coff["SizeOfOptionalHeader"]
        self.sections = []
        for index in range(self.coff["NumberOfSections"]):
            header = table + 40 * index
            fields, _ = _fields(SECTION_FIELDS, data, header + 8)
            fields["Name"] = data[header:header + 8]
            self.sections.append(fields)
        self.section_table_end = table + 40 * len(self.sections)

    def memory(self):
        """The image as a loader lays it out at its RVAs: headers, each
        section's raw data up to VirtualSize, zeros after."""
        image = bytearray(self.optional["SizeOfImage"])
        headers = self.optional["SizeOfHeaders"]
        image[:headers] = self.data[:headers]
        for section in self.sections:
            length = min(section["SizeOfRawData"], section["VirtualSize"])
            start = section["PointerToRawData"]
            image[section["VirtualAddress"]:section["VirtualAddress"] + length] = self.data[start:start + length]
        return image

    def base_relocations(self):
        """[(page RVA, block size, [(type, offset in page)])] of the base
        relocation directory, read from the laid-out image."""
        rva, size = self.directories[5]
        image = self.memory()
        blocks = []
        position = rva
        while position < rva + size:
            page, block_size = struct.unpack_from("<II", image, position)
            entries = struct.unpack_from(f"<{(block_size - 8) // 2}H", image, position + 8)
            blocks.append((page, block_size, [(e >> 12, e & 0xFFF) for e in entries]))
            position += block_size
        return blocks
