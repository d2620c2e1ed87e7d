// The PE32+ EFI application made from an ELF image: its loaded sections
// grouped into PE sections by kind, its relative relocations applied for
// PE_IMAGE_BASE and listed as DIR64 base relocations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ElfImage.h"

// The address the image is prepared for; any 64 KiB multiple would do, since
// the firmware relocates it. Not 0, so that a loader which skipped the
// relocations would be seen at once.
constexpr uint64_t PE_IMAGE_BASE = 0x10000000;
constexpr uint32_t PE_SECTION_ALIGNMENT = 0x1000;
constexpr uint32_t PE_FILE_ALIGNMENT = 0x200;

// The PE file for Elf (read from File) with PeMachine in its header. False
// with one line in Error for a layout PE cannot express.
bool BuildPeImage(const uint8_t *File, const ELF_IMAGE &Elf, uint16_t PeMachine, std::vector<uint8_t> *Pe,
                  std::string *Error);
