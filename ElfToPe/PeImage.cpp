/*
 * Turns a parsed ELF image into the bytes of a PE32+ EFI application in memory. BuildPeImage runs
 * the steps in a fixed order: GroupSections copies the ELF data into PE sections, ApplyRelocations
 * patches those copies and returns the base relocation table, the table becomes the last section,
 * file offsets are assigned, and the headers and data are written out. The vector of PE_SECTION
 * carries the state from step to step. A refusal puts one line in Error and comes before the
 * output vector is touched.
 */
#include "PeImage.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "LittleEndian.h"

namespace {

// PE/COFF layout: an MS-DOS header whose e_lfanew points just past it, the
// signature, the COFF file header, the PE32+ optional header with all 16
// data directories, the section table.
constexpr size_t DOS_HEADER_SIZE = 64;
constexpr size_t DOS_E_LFANEW = 0x3c;
constexpr size_t COFF_HEADER = DOS_HEADER_SIZE + 4;
constexpr size_t COFF_HEADER_SIZE = 20;
constexpr size_t OPTIONAL_HEADER = COFF_HEADER + COFF_HEADER_SIZE;
constexpr size_t DATA_DIRECTORIES = 16;
constexpr size_t OPTIONAL_HEADER_SIZE = 112 + 8 * DATA_DIRECTORIES;
// 64 + 4 + 20 + 240 = 328, so with 40 bytes a row four sections still end at 488, inside the first
// 0x200 bytes, while a fifth pushes the headers to 0x400.
constexpr size_t SECTION_TABLE = OPTIONAL_HEADER + OPTIONAL_HEADER_SIZE;
constexpr size_t SECTION_HEADER_SIZE = 40;
constexpr size_t BASE_RELOCATION_DIRECTORY = 5;

constexpr uint16_t IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;
constexpr uint16_t IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020;
constexpr uint16_t PE32_PLUS_MAGIC = 0x20b;
constexpr uint16_t IMAGE_SUBSYSTEM_EFI_APPLICATION = 10;
constexpr uint16_t IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040;
constexpr uint16_t IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100;
constexpr uint32_t IMAGE_SCN_CNT_CODE = 0x00000020;
constexpr uint32_t IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040;
constexpr uint32_t IMAGE_SCN_MEM_DISCARDABLE = 0x02000000;
constexpr uint32_t IMAGE_SCN_MEM_EXECUTE = 0x20000000;
constexpr uint32_t IMAGE_SCN_MEM_READ = 0x40000000;
constexpr uint32_t IMAGE_SCN_MEM_WRITE = 0x80000000;
constexpr uint16_t IMAGE_REL_BASED_ABSOLUTE = 0;
constexpr uint16_t IMAGE_REL_BASED_DIR64 = 10;
constexpr uint32_t PAGE_SIZE = 0x1000;
// The converter's input is at most 1 GiB; sections spread over the address
// space could still ask for 4 GiB of zeros between them.
constexpr uint64_t RAW_DATA_LIMIT = 1 << 30;

// Each kind's PE section: its name and characteristics.
struct SECTION_KIND_ROW {
  const char *Name;
  uint32_t Characteristics;
};
// Indexed by ELF_SECTION_KIND, so the rows must stay in the enum's order. Code elsewhere compares
// the rows' addresses to tell kinds apart, not their names.
const SECTION_KIND_ROW mKinds[] = {
  /* ElfSectionCode */ {".text", IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ},
  /* ElfSectionReadOnly */ {".rdata", IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ},
  /* ElfSectionWritable */ {".data", IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE},
};
const SECTION_KIND_ROW mRelocationKind = {
  ".reloc", IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_DISCARDABLE | IMAGE_SCN_MEM_READ};

// Data never grows longer than VirtualSize. RawOffset stays 0 until BuildPeImage has the final
// list of sections and lays out the file.
struct PE_SECTION {
  const SECTION_KIND_ROW *Kind;
  uint32_t VirtualAddress;
  uint32_t VirtualSize;
  std::vector<uint8_t> Data;  // the bytes from the file; the rest of VirtualSize is zero
  uint32_t RawOffset;
};

// Values below 4 GiB only (the ELF reader keeps every section under it).
uint32_t AlignUp(uint64_t Value, uint32_t Alignment) {
  // A multiple stays as it is and 0 stays 0: with alignment 0x200, 0x200 gives 0x200 and 0x201
  // gives 0x400.
  return static_cast<uint32_t>((Value + Alignment - 1) / Alignment * Alignment);
}

bool Fail(std::string *Error, const std::string &Line) {
  *Error = Line;
  return false;
}

std::string Hex(uint64_t Value) {
  char Text[24];
  snprintf(Text, sizeof Text, "0x%" PRIx64, Value);
  return Text;
}

// Runs of ELF sections of one kind become one PE section each. Sections must
// lie in ascending, adjacent order, each a multiple of the section alignment:
// a run starts aligned and a section's VirtualSize reaches the next one.
bool GroupSections(const uint8_t *File, const ELF_IMAGE &Elf, std::vector<PE_SECTION> *Sections,
                   std::string *Error) {
  uint64_t RawTotal = 0;
  for (const ELF_LOADED_SECTION &Section : Elf.Sections) {
    const SECTION_KIND_ROW *Kind = &mKinds[Section.Kind];
    // Only the kind of the previous section matters, so a kind that comes back after another one
    // starts a second PE section with the same name.
    if (Sections->empty() || Sections->back().Kind != Kind) {
      if (Section.Address % PE_SECTION_ALIGNMENT != 0) {
        return Fail(Error, "section " + Section.Name + " at " + Hex(Section.Address) +
                               " begins a PE section but is not aligned to " + Hex(PE_SECTION_ALIGNMENT) +
                               " (align it in the linker script)");
      }
      if (!Sections->empty()) {
        // Stretches the finished run over the gap up to the new one. Both starts are aligned, so
        // the size becomes a multiple of the section alignment and no hole is left between the
        // two.
        Sections->back().VirtualSize = static_cast<uint32_t>(Section.Address) - Sections->back().VirtualAddress;
      }
      Sections->push_back({Kind, static_cast<uint32_t>(Section.Address), 0, {}, 0});
    }
    PE_SECTION &Pe = Sections->back();
    uint32_t Start = static_cast<uint32_t>(Section.Address) - Pe.VirtualAddress;
    Pe.VirtualSize = Start + static_cast<uint32_t>(Section.Size);
    if (Section.HasData) {
      // Counts the growth of Data, not Section.Size, because gaps and zero-filled sections lying
      // before this one become real bytes in the file. With 0x100 bytes of data, 0x200 zero-filled
      // and then 0x10 of data, the last step adds 0x210. A zero-filled section at the end of a run
      // adds nothing. The check comes before the resize, so the limit also bounds the memory used.
      RawTotal += Pe.VirtualSize - Pe.Data.size();
      if (RawTotal > RAW_DATA_LIMIT) {
        return Fail(Error, "the sections' data up to " + Section.Name + " would make a PE file of more than 1 GiB");
      }
      Pe.Data.resize(Pe.VirtualSize);
      memcpy(Pe.Data.data() + Start, File + Section.FileOffset, Section.Size);
    }
  }
  return true;
}

// Each relocation's place holds PE_IMAGE_BASE + addend, and the table lists
// it: a block per 4 KiB page, its entries padded to a 4-byte multiple.
std::vector<uint8_t> ApplyRelocations(const ELF_IMAGE &Elf, std::vector<PE_SECTION> *Sections) {
  std::vector<uint8_t> Table;
  size_t Block = 0;
  uint32_t BlockPage = 0;
  // Completes the block that begins at Block, whose size is known only once its last entry is in.
  // Entries take 2 bytes, so one padding entry is enough: a single relocation makes 8 + 2 = 10
  // bytes, padded to 12. The padding counts in the block's size.
  auto CloseBlock = [&]() {
    if (Table.empty()) {
      return;
    }
    if ((Table.size() - Block) % 4 != 0) {
      Table.resize(Table.size() + 2);
      PutLittleEndian(Table, Table.size() - 2, 2, IMAGE_REL_BASED_ABSOLUTE);
    }
    PutLittleEndian(Table, Block + 4, 4, Table.size() - Block);
  };
  for (const ELF_RELATIVE_RELOCATION &Relocation : Elf.Relocations) {
    uint32_t Rva = static_cast<uint32_t>(Relocation.Offset);
    for (PE_SECTION &Section : *Sections) {
      // Bounded by Data and not by VirtualSize, since the zero-filled tail has no bytes here to
      // patch.
      if (Rva >= Section.VirtualAddress && Rva - Section.VirtualAddress < Section.Data.size()) {
        PutLittleEndian(Section.Data, Rva - Section.VirtualAddress, 8, PE_IMAGE_BASE + Relocation.Addend);
      }
    }
    uint32_t Page = Rva & ~(PAGE_SIZE - 1);
    // Relies on the relocations being sorted by offset; unsorted ones would open several blocks
    // for the same page.
    if (Table.empty() || Page != BlockPage) {
      CloseBlock();
      Block = Table.size();
      BlockPage = Page;
      Table.resize(Table.size() + 8);
      PutLittleEndian(Table, Block, 4, Page);
    }
    Table.resize(Table.size() + 2);
    // The type goes in the top 4 bits and the offset within the page in the low 12: RVA 0x3008
    // gives 0xa008 in the block of page 0x3000.
    PutLittleEndian(Table, Table.size() - 2, 2, (IMAGE_REL_BASED_DIR64 << 12) | (Rva & (PAGE_SIZE - 1)));
  }
  CloseBlock();
  return Table;
}

// Writes only the fields that are not zero, so Pe must arrive zero-filled and at its full size,
// with each RawOffset already set. A RelocationIndex equal to the number of sections means there
// is no relocation table, and its directory entry stays zero.
void PutHeaders(const ELF_IMAGE &Elf, uint16_t PeMachine, const std::vector<PE_SECTION> &Sections,
                uint32_t HeadersSize, size_t RelocationIndex, std::vector<uint8_t> *Pe) {
  std::vector<uint8_t> &Out = *Pe;
  Out[0] = 'M';
  Out[1] = 'Z';
  PutLittleEndian(Out, DOS_E_LFANEW, 4, DOS_HEADER_SIZE);
  memcpy(&Out[DOS_HEADER_SIZE], "PE\0\0", 4);

  PutLittleEndian(Out, COFF_HEADER + 0, 2, PeMachine);
  PutLittleEndian(Out, COFF_HEADER + 2, 2, Sections.size());
  PutLittleEndian(Out, COFF_HEADER + 16, 2, OPTIONAL_HEADER_SIZE);
  PutLittleEndian(Out, COFF_HEADER + 18, 2, IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE);

  uint32_t CodeSize = 0, DataSize = 0, BaseOfCode = 0;
  for (const PE_SECTION &Section : Sections) {
    uint32_t Raw = AlignUp(Section.Data.size(), PE_FILE_ALIGNMENT);
    if (Section.Kind == &mKinds[ElfSectionCode]) {
      // CodeSize is still 0 until a code section with file bytes has been counted, so later code
      // sections do not move the base.
      BaseOfCode = CodeSize == 0 ? Section.VirtualAddress : BaseOfCode;
      CodeSize += Raw;
    } else {
      DataSize += Raw;
    }
  }
  const PE_SECTION &Last = Sections.back();
  const size_t O = OPTIONAL_HEADER;
  PutLittleEndian(Out, O + 0, 2, PE32_PLUS_MAGIC);
  PutLittleEndian(Out, O + 4, 4, CodeSize);
  PutLittleEndian(Out, O + 8, 4, DataSize);
  PutLittleEndian(Out, O + 16, 4, Elf.Entry);
  PutLittleEndian(Out, O + 20, 4, BaseOfCode);
  PutLittleEndian(Out, O + 24, 8, PE_IMAGE_BASE);
  PutLittleEndian(Out, O + 32, 4, PE_SECTION_ALIGNMENT);
  PutLittleEndian(Out, O + 36, 4, PE_FILE_ALIGNMENT);
  // The last section's VirtualSize need not be a multiple of the alignment, so the image size is
  // rounded up here: an end at 0x5018 gives 0x6000.
  PutLittleEndian(Out, O + 56, 4, AlignUp(uint64_t(Last.VirtualAddress) + Last.VirtualSize, PE_SECTION_ALIGNMENT));
  PutLittleEndian(Out, O + 60, 4, HeadersSize);
  PutLittleEndian(Out, O + 68, 2, IMAGE_SUBSYSTEM_EFI_APPLICATION);
  PutLittleEndian(Out, O + 70, 2, IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
  PutLittleEndian(Out, O + 72, 8, 0x100000);  // stack reserve and commit, heap reserve and commit:
  PutLittleEndian(Out, O + 80, 8, 0x1000);    // UEFI ignores them, the values are the usual ones
  PutLittleEndian(Out, O + 88, 8, 0x100000);
  PutLittleEndian(Out, O + 96, 8, 0x1000);
  PutLittleEndian(Out, O + 108, 4, DATA_DIRECTORIES);
  if (RelocationIndex < Sections.size()) {
    const PE_SECTION &Relocations = Sections[RelocationIndex];
    PutLittleEndian(Out, O + 112 + 8 * BASE_RELOCATION_DIRECTORY, 4, Relocations.VirtualAddress);
    PutLittleEndian(Out, O + 116 + 8 * BASE_RELOCATION_DIRECTORY, 4, Relocations.VirtualSize);
  }

  for (size_t Index = 0; Index < Sections.size(); Index++) {
    const PE_SECTION &Section = Sections[Index];
    size_t S = SECTION_TABLE + Index * SECTION_HEADER_SIZE;
    // The name field is 8 bytes; the names in use are shorter, and the zeros already in Out pad
    // them.
    memcpy(&Out[S], Section.Kind->Name, strlen(Section.Kind->Name));
    PutLittleEndian(Out, S + 8, 4, Section.VirtualSize);
    PutLittleEndian(Out, S + 12, 4, Section.VirtualAddress);
    PutLittleEndian(Out, S + 16, 4, AlignUp(Section.Data.size(), PE_FILE_ALIGNMENT));
    PutLittleEndian(Out, S + 20, 4, Section.Data.empty() ? 0 : Section.RawOffset);
    PutLittleEndian(Out, S + 36, 4, Section.Kind->Characteristics);
  }
}

}  // namespace

bool BuildPeImage(const uint8_t *File, const ELF_IMAGE &Elf, uint16_t PeMachine, std::vector<uint8_t> *Pe,
                  std::string *Error) {
  std::vector<PE_SECTION> Sections;
  if (!GroupSections(File, Elf, &Sections, Error)) {
    return false;
  }
  // Stops one short of the 16-bit count's maximum, which leaves room for the .reloc section added
  // below.
  if (Sections.size() >= 0xffff) {
    return Fail(Error, "more sections than a PE header holds");
  }
  std::vector<uint8_t> Table = ApplyRelocations(Elf, &Sections);
  // The index .reloc will have if it is added; otherwise it stays one past the end.
  size_t RelocationIndex = Sections.size();
  if (!Table.empty()) {
    const PE_SECTION &Last = Sections.back();
    uint64_t Start = AlignUp(uint64_t(Last.VirtualAddress) + Last.VirtualSize, PE_SECTION_ALIGNMENT);
    // Keeps a whole section alignment free below 4 GiB, so that rounding up the image size in
    // PutHeaders cannot wrap to 0.
    if (Start + Table.size() > 0xffffffffull - PE_SECTION_ALIGNMENT) {
      return Fail(Error, "the base relocations do not fit below 4 GiB");
    }
    // Braced initialisers are evaluated left to right, so the size is read before Table is moved
    // from. The push may reallocate the vector, after which Last must not be used.
    Sections.push_back({&mRelocationKind, static_cast<uint32_t>(Start), static_cast<uint32_t>(Table.size()),
                        std::move(Table), 0});
  }
  uint32_t HeadersSize = AlignUp(SECTION_TABLE + Sections.size() * SECTION_HEADER_SIZE, PE_FILE_ALIGNMENT);
  // The headers are mapped from RVA 0, so the first section has to start at or after their end.
  // The check waits until here because .reloc adds a row to the section table.
  if (Sections.front().VirtualAddress < HeadersSize) {
    return Fail(Error, "section " + Elf.Sections.front().Name + " at " + Hex(Sections.front().VirtualAddress) +
                           " overlaps the PE headers (start it at " + Hex(PE_SECTION_ALIGNMENT) + " or above)");
  }
  uint64_t FileSize = HeadersSize;
  for (PE_SECTION &Section : Sections) {
    // FileSize starts aligned and grows by aligned amounts, so each offset is a multiple of the
    // file alignment. The check at the end of each round keeps the next round's cast from losing
    // bits.
    Section.RawOffset = static_cast<uint32_t>(FileSize);
    FileSize += AlignUp(Section.Data.size(), PE_FILE_ALIGNMENT);
    if (FileSize > 0xffffffffull) {
      return Fail(Error, "the PE file would be larger than 4 GiB");
    }
  }
  // The zeros also serve as the padding after each section's data.
  Pe->assign(FileSize, 0);
  PutHeaders(Elf, PeMachine, Sections, HeadersSize, RelocationIndex, Pe);
  for (const PE_SECTION &Section : Sections) {
    if (!Section.Data.empty()) {
      memcpy(Pe->data() + Section.RawOffset, Section.Data.data(), Section.Data.size());
    }
  }
  return true;
}
