// What the converter takes from an ELF file: the sections loaded at run time,
// the entry point and the relative relocations, every field read with a
// bound checked first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Machines.h"

enum ELF_SECTION_KIND { ElfSectionCode, ElfSectionReadOnly, ElfSectionWritable };

struct ELF_LOADED_SECTION {
  std::string Name;
  ELF_SECTION_KIND Kind;
  uint64_t Address;     // the image is linked at 0, so this is its RVA
  uint64_t Size;
  bool HasData;         // false for SHT_NOBITS (zero-filled at load)
  uint64_t FileOffset;  // of its Size bytes, checked to lie in the file
};

struct ELF_RELATIVE_RELOCATION {
  uint64_t Offset;  // where the 64-bit address lies
  uint64_t Addend;  // its value relative to the image's start
};

struct ELF_IMAGE {
  uint64_t Entry;
  std::vector<ELF_LOADED_SECTION> Sections;         // by address, none empty, none overlapping
  std::vector<ELF_RELATIVE_RELOCATION> Relocations;  // by offset, each inside a section with data
};

// Reads a little-endian 64-bit position-independent ELF executable of Machine.
// False with one line in Error (without the file's name) for anything else.
bool ReadElfImage(const uint8_t *File, size_t FileSize, const ELF_TO_PE_MACHINE &Machine, ELF_IMAGE *Image,
                  std::string *Error);
