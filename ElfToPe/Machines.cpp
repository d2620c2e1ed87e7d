#include "Machines.h"

// Each architecture's e_machine value and relative-relocation number as its
// ELF files carry them, and the machine value its PE images carry.
static const ELF_TO_PE_MACHINE mMachines[] = {
  {0x5064, 243, 3, "RISC-V 64", "R_RISCV_RELATIVE"},
  {0x6264, 258, 3, "LoongArch64", "R_LARCH_RELATIVE"},
};

const ELF_TO_PE_MACHINE *FindElfToPeMachine(uint16_t Machine) {
  for (const ELF_TO_PE_MACHINE &Row : mMachines) {
    if (Row.PeMachine == Machine) {
      return &Row;
    }
  }
  return nullptr;
}
