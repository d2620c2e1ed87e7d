// The architectures the converter knows: how each names itself in the PE
// header, in the ELF header and in its relative relocation.
#pragma once

#include <cstdint>

struct ELF_TO_PE_MACHINE {
  uint16_t PeMachine;      // IMAGE_FILE_MACHINE_*
  uint16_t ElfMachine;     // e_machine
  uint32_t RelativeType;   // the relocation type meaning "add the load address"
  const char *Name;
  const char *RelativeName;
};

// The row whose PeMachine is Machine; nullptr for one not in the table.
const ELF_TO_PE_MACHINE *FindElfToPeMachine(uint16_t Machine);
