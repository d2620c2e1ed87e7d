/*
 * Reads a 64-bit little-endian ELF image held in memory into the loaded sections, relative
 * relocations and entry point that a PE image can be built from, and refuses whatever it cannot
 * carry over. ReadElfImage drives it: the file header is checked first, then the section headers
 * are read, then their names, and only then are sections sorted into data, relocations and tables
 * to drop. CheckPlacement runs last because it compares the complete lists with each other. The
 * steps share one READER, which bounds reads against the file size and holds the error text; a
 * step that fails returns false and the caller stops there.
 */
#include "ElfImage.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "LittleEndian.h"

namespace {

// The ELF-64 layout.
constexpr uint64_t ELF_HEADER_SIZE = 64;
constexpr uint64_t ELF_SECTION_HEADER_SIZE = 64;
constexpr uint64_t ELF_RELA_SIZE = 24;
constexpr uint8_t ELFCLASS64 = 2;
constexpr uint8_t ELFDATA2LSB = 1;
constexpr uint8_t EV_CURRENT = 1;
constexpr uint64_t ET_EXEC = 2;
constexpr uint64_t ET_DYN = 3;

constexpr uint64_t SHT_PROGBITS = 1;
constexpr uint64_t SHT_STRTAB = 3;
constexpr uint64_t SHT_RELA = 4;
constexpr uint64_t SHT_HASH = 5;
constexpr uint64_t SHT_DYNAMIC = 6;
constexpr uint64_t SHT_NOTE = 7;
constexpr uint64_t SHT_NOBITS = 8;
constexpr uint64_t SHT_REL = 9;
constexpr uint64_t SHT_DYNSYM = 11;
constexpr uint64_t SHT_INIT_ARRAY = 14;
constexpr uint64_t SHT_FINI_ARRAY = 15;
constexpr uint64_t SHT_PREINIT_ARRAY = 16;
constexpr uint64_t SHT_GNU_HASH = 0x6ffffff6;

constexpr uint64_t SHF_WRITE = 0x1;
constexpr uint64_t SHF_ALLOC = 0x2;
constexpr uint64_t SHF_EXECINSTR = 0x4;
constexpr uint64_t SHF_TLS = 0x400;

// Both x86-64 and AArch64 number their no-operation relocation 0, so this one needs no entry in
// the machine description.
constexpr uint64_t R_NONE = 0;

// A PE image addresses 32 bits of RVA, and SizeOfImage, a page multiple,
// must reach past the last section.
constexpr uint64_t RVA_LIMIT = 0xfffff000;

// Where a field lies in its structure, and its width.
struct FIELD {
  uint64_t Offset;
  unsigned Width;
};
// The last field, E_SHSTRNDX, ends at 62 + 2 = 64, the header size, so once the file is known to
// hold 64 bytes each of these lies inside it.
constexpr FIELD E_TYPE = {16, 2}, E_MACHINE = {18, 2}, E_VERSION = {20, 4}, E_ENTRY = {24, 8}, E_SHOFF = {40, 8},
                E_SHENTSIZE = {58, 2}, E_SHNUM = {60, 2}, E_SHSTRNDX = {62, 2};
constexpr FIELD SH_NAME = {0, 4}, SH_TYPE = {4, 4}, SH_FLAGS = {8, 8}, SH_ADDR = {16, 8}, SH_OFFSET = {24, 8},
                SH_SIZE = {32, 8}, SH_ENTSIZE = {56, 8};
constexpr FIELD R_OFFSET = {0, 8}, R_INFO = {8, 8}, R_ADDEND = {16, 8};

// NameOffset comes from the header itself; Name stays empty until a second pass, since the section
// holding the names is found only once the headers are read.
struct SECTION_HEADER {
  std::string Name;
  uint64_t NameOffset, Type, Flags, Address, Offset, Size, EntrySize;
};

// Borrows the file bytes and the caller's error string, and owns neither.
struct READER {
  const uint8_t *File;
  size_t FileSize;
  std::string *Error;

  // Returns false so that a check can report and leave in one statement. Text beyond 255
  // characters is cut, which a long section name can cause. In the format attribute the hidden
  // this counts as argument 1, so the format is argument 2.
  bool Fail(const char *Format, ...) __attribute__((format(printf, 2, 3))) {
    char Line[256];
    va_list Arguments;
    va_start(Arguments, Format);
    vsnprintf(Line, sizeof Line, Format, Arguments);
    va_end(Arguments);
    *Error = Line;
    return false;
  }

  // The field at Base + Field.Offset; a field past the end is reported as What.
  bool Read(uint64_t Base, FIELD Field, const char *What, uint64_t *Value) {
    uint64_t Offset;
    // A Base near the top of the 64-bit range would wrap to a small offset that looks valid, so
    // the sum is checked before anything is read.
    if (__builtin_add_overflow(Base, Field.Offset, &Offset) ||
        !ReadLittleEndian(File, FileSize, Offset, Field.Width, Value)) {
      return Fail("%s lies past the end of the file (%zu bytes)", What, FileSize);
    }
    return true;
  }

  // Count entries of EntrySize bytes at Offset, all inside the file.
  bool CheckTable(uint64_t Offset, uint64_t Count, uint64_t EntrySize, const char *What) {
    // Both steps are checked for overflow, as all three numbers may come straight from the file. A
    // table may end exactly at the end of the file: 3 entries of 64 bytes at offset 1000 give End
    // 1192, which a file of 1192 bytes holds.
    uint64_t Bytes, End;
    if (__builtin_mul_overflow(Count, EntrySize, &Bytes) || __builtin_add_overflow(Offset, Bytes, &End) ||
        End > FileSize) {
      return Fail("%s (%" PRIu64 " bytes at offset %" PRIu64 ") lies past the end of the file (%zu bytes)", What,
                  Count * EntrySize, Offset, FileSize);
    }
    return true;
  }
};

bool ReadHeader(READER &Reader, const ELF_TO_PE_MACHINE &Machine, uint64_t *Entry, uint64_t *SectionTable,
                uint64_t *SectionCount, uint64_t *NamesIndex) {
  static const uint8_t Magic[4] = {0x7f, 'E', 'L', 'F'};
  // The signature is tested before the header size, so a short file of another kind is reported as
  // not ELF rather than as a truncated one. The size test in front keeps the comparison inside the
  // file.
  if (Reader.FileSize < 4 || !std::equal(Magic, Magic + 4, Reader.File)) {
    return Reader.Fail("not an ELF file (no \\177ELF signature)");
  }
  if (Reader.FileSize < ELF_HEADER_SIZE) {
    return Reader.Fail("the ELF header is cut short (%zu of 64 bytes)", Reader.FileSize);
  }
  if (Reader.File[4] != ELFCLASS64) {
    return Reader.Fail("ELF class %u, not ELFCLASS64 (2): a 64-bit image is needed", Reader.File[4]);
  }
  if (Reader.File[5] != ELFDATA2LSB) {
    return Reader.Fail("ELF data encoding %u, not ELFDATA2LSB (1): a little-endian image is needed", Reader.File[5]);
  }
  uint64_t Type, FileMachine, Version, EntrySize;
  // The version is stored twice, as byte 6 of the identification and as the e_version field; both
  // must agree with EV_CURRENT.
  if (Reader.File[6] != EV_CURRENT || !Reader.Read(0, E_VERSION, "e_version", &Version) || Version != EV_CURRENT) {
    return Reader.Fail("ELF version is not EV_CURRENT (1)");
  }
  if (!Reader.Read(0, E_TYPE, "e_type", &Type) || !Reader.Read(0, E_MACHINE, "e_machine", &FileMachine) ||
      !Reader.Read(0, E_ENTRY, "e_entry", Entry) || !Reader.Read(0, E_SHOFF, "e_shoff", SectionTable) ||
      !Reader.Read(0, E_SHENTSIZE, "e_shentsize", &EntrySize) ||
      !Reader.Read(0, E_SHNUM, "e_shnum", SectionCount) || !Reader.Read(0, E_SHSTRNDX, "e_shstrndx", NamesIndex)) {
    return false;
  }
  if (Type != ET_DYN && Type != ET_EXEC) {
    return Reader.Fail("ELF type %" PRIu64 " is not an executable (ET_EXEC or ET_DYN)", Type);
  }
  if (FileMachine != Machine.ElfMachine) {
    return Reader.Fail("ELF machine %" PRIu64 " is not %s (%u)", FileMachine, Machine.Name, Machine.ElfMachine);
  }
  // e_shnum 0 means no table or, with e_shoff set, more than 0xff00 sections
  // (the count then in section 0): neither is an image this converter reads.
  if (*SectionTable == 0 || *SectionCount == 0) {
    return Reader.Fail("no section header table (e_shoff %" PRIu64 ", e_shnum %" PRIu64 ")", *SectionTable,
                       *SectionCount);
  }
  if (EntrySize != ELF_SECTION_HEADER_SIZE) {
    return Reader.Fail("e_shentsize is %" PRIu64 ", not 64", EntrySize);
  }
  // ReadElfImage indexes its section list with this value, so it must be below the count. Index 0
  // passes here and is left to the string-table test there.
  if (*NamesIndex >= *SectionCount) {
    return Reader.Fail("e_shstrndx %" PRIu64 " names no section (e_shnum %" PRIu64 ")", *NamesIndex, *SectionCount);
  }
  // The count is a 16-bit field, so the table is at most 65535 * 64 bytes; checking it here means
  // the section list is allocated only for headers the file really holds.
  return Reader.CheckTable(*SectionTable, *SectionCount, ELF_SECTION_HEADER_SIZE, "the section header table");
}

bool ReadSectionHeader(READER &Reader, uint64_t Header, SECTION_HEADER *Section) {
  // The table was checked to lie in the file, so these reads succeed.
  return Reader.Read(Header, SH_NAME, "sh_name", &Section->NameOffset) &&
         Reader.Read(Header, SH_TYPE, "sh_type", &Section->Type) &&
         Reader.Read(Header, SH_FLAGS, "sh_flags", &Section->Flags) &&
         Reader.Read(Header, SH_ADDR, "sh_addr", &Section->Address) &&
         Reader.Read(Header, SH_OFFSET, "sh_offset", &Section->Offset) &&
         Reader.Read(Header, SH_SIZE, "sh_size", &Section->Size) &&
         Reader.Read(Header, SH_ENTSIZE, "sh_entsize", &Section->EntrySize);
}

// The NUL-terminated name at NameOffset in the names section.
bool ReadSectionName(READER &Reader, const SECTION_HEADER &Names, uint64_t NameOffset, std::string *Name) {
  // Relies on the caller having checked that the names section lies inside the file; with that,
  // the pointers below stay within it.
  if (NameOffset >= Names.Size) {
    return Reader.Fail("a section name (offset %" PRIu64 ") lies outside the section names (%" PRIu64 " bytes)",
                       NameOffset, Names.Size);
  }
  const uint8_t *Start = Reader.File + Names.Offset + NameOffset;
  const uint8_t *End = Reader.File + Names.Offset + Names.Size;
  // The search ends with the section, not with the file: in 10 bytes of names, offset 7 looks at
  // bytes 7, 8 and 9 only.
  const uint8_t *Nul = std::find(Start, End, 0);
  if (Nul == End) {
    return Reader.Fail("a section name (offset %" PRIu64 ") runs past the end of the section names", NameOffset);
  }
  Name->assign(reinterpret_cast<const char *>(Start), Nul - Start);
  return true;
}

// Loaded sections are code and data; the dynamic linker's tables and notes
// are not needed once the relocations are in the PE's own table.
bool IsDynamicLinkingTable(uint64_t Type) {
  return Type == SHT_RELA || Type == SHT_REL || Type == SHT_DYNAMIC || Type == SHT_DYNSYM || Type == SHT_STRTAB ||
         Type == SHT_HASH || Type == SHT_GNU_HASH || Type == SHT_NOTE;
}

// A list of accepted types, so that a loaded section of an unknown type stops the conversion
// instead of being dropped unnoticed.
bool IsLoadedData(uint64_t Type) {
  return Type == SHT_PROGBITS || Type == SHT_NOBITS || Type == SHT_INIT_ARRAY || Type == SHT_FINI_ARRAY ||
         Type == SHT_PREINIT_ARRAY;
}

bool AddLoadedSection(READER &Reader, const SECTION_HEADER &Section, ELF_IMAGE *Image) {
  const char *Name = Section.Name.c_str();
  if (!IsLoadedData(Section.Type)) {
    return Reader.Fail("section %s has type 0x%" PRIx64 ", which is neither loadable data nor a dynamic-linking table",
                       Name, Section.Type);
  }
  if (Section.Flags & SHF_TLS) {
    return Reader.Fail("section %s is thread-local storage, which UEFI does not provide", Name);
  }
  bool Writable = (Section.Flags & SHF_WRITE) != 0;
  bool Executable = (Section.Flags & SHF_EXECINSTR) != 0;
  if (Writable && Executable) {
    return Reader.Fail("section %s is both writable and executable", Name);
  }
  uint64_t End;
  // The section's address is taken as its RVA. End may equal the limit: 0x1000 bytes at 0xffffe000
  // end at 0xfffff000 and pass, one byte more is refused. CheckPlacement relies on this bound when
  // it adds address and size again.
  if (__builtin_add_overflow(Section.Address, Section.Size, &End) || End > RVA_LIMIT) {
    return Reader.Fail("section %s (0x%" PRIx64 ", %" PRIu64 " bytes) reaches past the 4 GiB a PE image addresses",
                       Name, Section.Address, Section.Size);
  }
  // A SHT_NOBITS section takes up memory but no file bytes, so its file offset is not checked; the
  // offset is still recorded and means something only when HasData is set.
  bool HasData = Section.Type != SHT_NOBITS;
  if (HasData && !Reader.CheckTable(Section.Offset, Section.Size, 1, ("section " + Section.Name).c_str())) {
    return false;
  }
  // Testing Executable first hides no writable code, because a section with both flags was refused
  // above.
  Image->Sections.push_back({Section.Name,
                             Executable ? ElfSectionCode : Writable ? ElfSectionWritable : ElfSectionReadOnly,
                             Section.Address, Section.Size, HasData, Section.Offset});
  return true;
}

bool AddRelocations(READER &Reader, const SECTION_HEADER &Section, const ELF_TO_PE_MACHINE &Machine,
                    ELF_IMAGE *Image) {
  const char *Name = Section.Name.c_str();
  if (Section.EntrySize != ELF_RELA_SIZE || Section.Size % ELF_RELA_SIZE != 0) {
    return Reader.Fail("relocation section %s has entries of %" PRIu64 " bytes in %" PRIu64 ", not of 24", Name,
                       Section.EntrySize, Section.Size);
  }
  // The size is a multiple of 24 by now, so the division loses nothing and the check covers the
  // whole section. It also proves that Offset + Size, the loop's bound, does not overflow.
  if (!Reader.CheckTable(Section.Offset, Section.Size / ELF_RELA_SIZE, ELF_RELA_SIZE, Name)) {
    return false;
  }
  for (uint64_t Entry = Section.Offset; Entry < Section.Offset + Section.Size; Entry += ELF_RELA_SIZE) {
    uint64_t Offset, Info, Addend;
    if (!Reader.Read(Entry, R_OFFSET, "r_offset", &Offset) || !Reader.Read(Entry, R_INFO, "r_info", &Info) ||
        !Reader.Read(Entry, R_ADDEND, "r_addend", &Addend)) {
      return false;
    }
    // The low half of r_info is the type and the high half the symbol: 0x0000000500000001 is type
    // 1 against symbol 5.
    uint64_t Type = Info & 0xffffffff;
    if (Type == R_NONE) {
      continue;
    }
    // A relative relocation stores load address plus addend and needs no symbol, so a symbol index
    // other than 0 is refused even when the type matches.
    if (Type != Machine.RelativeType || (Info >> 32) != 0) {
      return Reader.Fail("relocation at 0x%" PRIx64 " has type %" PRIu64 " against symbol %" PRIu64
                         ", not %s (%u): only the load address can be applied, build with -fpie "
                         "-fvisibility=hidden",
                         Offset, Type, Info >> 32, Machine.RelativeName, Machine.RelativeType);
    }
    // The target is not checked yet: the section it patches may come later in the table.
    Image->Relocations.push_back({Offset, Addend});
  }
  return true;
}

// Sorted, non-empty sections must not overlap; each relocation must patch 8
// bytes of one section that has data in the file.
bool CheckPlacement(READER &Reader, ELF_IMAGE *Image) {
  std::sort(Image->Sections.begin(), Image->Sections.end(),
            [](const ELF_LOADED_SECTION &A, const ELF_LOADED_SECTION &B) { return A.Address < B.Address; });
  for (size_t Index = 1; Index < Image->Sections.size(); Index++) {
    const ELF_LOADED_SECTION &Before = Image->Sections[Index - 1];
    // With the sections in address order, comparing neighbours is enough to rule out every
    // overlap. Sections may touch: 0x200 bytes at 0x1000 may be followed by one at 0x1200.
    if (Image->Sections[Index].Address < Before.Address + Before.Size) {
      return Reader.Fail("sections %s and %s overlap", Before.Name.c_str(), Image->Sections[Index].Name.c_str());
    }
  }
  std::sort(Image->Relocations.begin(), Image->Relocations.end(),
            [](const ELF_RELATIVE_RELOCATION &A, const ELF_RELATIVE_RELOCATION &B) { return A.Offset < B.Offset; });
  for (size_t Index = 0; Index < Image->Relocations.size(); Index++) {
    uint64_t Offset = Image->Relocations[Index].Offset;
    // Sorted offsets keep the subtraction from wrapping. After 0x2000, an offset of 0x2008 passes
    // and 0x2004 fails; a duplicate gives 0 and fails too.
    if (Index > 0 && Offset - Image->Relocations[Index - 1].Offset < 8) {
      return Reader.Fail("relocations at 0x%" PRIx64 " and 0x%" PRIx64 " overlap",
                         Image->Relocations[Index - 1].Offset, Offset);
    }
    auto Holder = std::find_if(Image->Sections.begin(), Image->Sections.end(), [Offset](const ELF_LOADED_SECTION &S) {
      // The order of the tests matters: each subtraction is guarded by the comparison before it,
      // and Offset + 8, which could overflow, is never formed. In 0x20 bytes at 0x3000 the last
      // offset accepted is 0x3018.
      return S.HasData && Offset >= S.Address && S.Size >= 8 && Offset - S.Address <= S.Size - 8;
    });
    if (Holder == Image->Sections.end()) {
      return Reader.Fail("relocation at 0x%" PRIx64 " lies in no loaded section with data", Offset);
    }
  }
  const uint64_t Entry = Image->Entry;
  // The entry point must fall on a byte of a code section; the address just past its end does not
  // count.
  if (std::none_of(Image->Sections.begin(), Image->Sections.end(), [Entry](const ELF_LOADED_SECTION &S) {
        return S.Kind == ElfSectionCode && Entry >= S.Address && Entry - S.Address < S.Size;
      })) {
    return Reader.Fail("the entry point 0x%" PRIx64 " lies in no executable section", Entry);
  }
  return true;
}

}  // namespace

// On failure Error holds the message and Image may be partly filled, so it should be used only
// after true. Sections are recorded by their offsets into File, not by their bytes.
bool ReadElfImage(const uint8_t *File, size_t FileSize, const ELF_TO_PE_MACHINE &Machine, ELF_IMAGE *Image,
                  std::string *Error) {
  READER Reader = {File, FileSize, Error};
  uint64_t Table, Count, NamesIndex;
  *Image = ELF_IMAGE();
  if (!ReadHeader(Reader, Machine, &Image->Entry, &Table, &Count, &NamesIndex)) {
    return false;
  }
  std::vector<SECTION_HEADER> Sections(Count);
  for (uint64_t Index = 0; Index < Count; Index++) {
    if (!ReadSectionHeader(Reader, Table + Index * ELF_SECTION_HEADER_SIZE, &Sections[Index])) {
      return false;
    }
  }
  const SECTION_HEADER &Names = Sections[NamesIndex];
  if (Names.Type != SHT_STRTAB || !Reader.CheckTable(Names.Offset, Names.Size, 1, "the section names")) {
    // CheckTable has already written its own message, so only the wrong type is reported here.
    return Names.Type != SHT_STRTAB ? Reader.Fail("e_shstrndx %" PRIu64 " is not a string table", NamesIndex) : false;
  }
  for (SECTION_HEADER &Section : Sections) {
    if (!ReadSectionName(Reader, Names, Section.NameOffset, &Section.Name)) {
      return false;
    }
  }
  for (const SECTION_HEADER &Section : Sections) {
    // Sections without SHF_ALLOC, such as debug information, are not part of the loaded image.
    // Empty ones must go too: one lying at an address inside another section would fail the
    // overlap test.
    if (!(Section.Flags & SHF_ALLOC) || Section.Size == 0) {
      continue;
    }
    // Must come before the dynamic-linking test below, which also matches SHT_REL and would skip
    // the section, losing its relocations without a word.
    if (Section.Type == SHT_REL) {
      return Reader.Fail("relocation section %s has no addends (SHT_REL); link for SHT_RELA", Section.Name.c_str());
    }
    if (Section.Type == SHT_RELA) {
      if (!AddRelocations(Reader, Section, Machine, Image)) {
        return false;
      }
    } else if (!IsDynamicLinkingTable(Section.Type) && !AddLoadedSection(Reader, Section, Image)) {
      return false;
    }
  }
  return CheckPlacement(Reader, Image);
}
