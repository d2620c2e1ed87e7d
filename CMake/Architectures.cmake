# The UEFI architectures Orvane is built for: one row each, and everything
# else (the image function, the SSE check, install, signing, the suites'
# image list, build/Architectures.json for the Python tests and the README
# check) walks these rows. Adding an architecture is one row here plus, when
# it has firmware to run on, its rows in EndToEnd/cases.py's PLATFORMS.
#
# orvane_architecture(NAME
#   TITLE text               the machine, as the README's and the manual page's tables name it
#   TARGET triple            clang's target (its object format picks the route)
#   ROUTE COFF|ELF           COFF: lld-link writes the PE image; ELF: ld.lld
#                            links an ELF, which POST_LINK turns into the PE image
#   [LINK_FLAGS flag...]     lld-link's /machine:... (COFF) or ld.lld's flags (ELF)
#   PE_MACHINE 0x....        the image's COFF machine field, as UEFI names it
#                            (checked on the built image)
#   [POST_LINK command...]   run after the link on <LINKED> (the linker's output)
#                            to write <IMAGE> (<PE_MACHINE>: the row's); none:
#                            the linker writes the image
#   [POST_LINK_DEPENDS file...]  what POST_LINK reads besides <LINKED>
#   [GENERAL_FLAGS flag...]  compile flags of every object but the vector ones
#   [VECTOR_FLAGS flag...]   compile flags of the vector conversion objects
#   [VECTOR_PATHS path...]   conversion paths the image holds besides portable
#   [VECTOR_STATE name VECTOR_REGISTERS pattern]  a vector state firmware may leave
#                            off: no instruction matching pattern (in llvm-objdump's
#                            text) outside the vector objects (none without VECTOR_PATHS)
#   STATUS_BITS 64|32)       the width of UINTN, and so of a status
#
# NAME is UEFI's short name: the image is Orvane<NAME>.efi (Orvane.efi for
# X64, as it always was) and the removable-media name is \EFI\BOOT\BOOT<NAME>.EFI.
function(orvane_architecture Name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TITLE;TARGET;ROUTE;PE_MACHINE;STATUS_BITS;VECTOR_STATE;VECTOR_REGISTERS"
                        "LINK_FLAGS;POST_LINK;POST_LINK_DEPENDS;GENERAL_FLAGS;VECTOR_FLAGS;VECTOR_PATHS")
  foreach(Required TITLE TARGET ROUTE PE_MACHINE STATUS_BITS)
    if(NOT DEFINED ARG_${Required})
      message(FATAL_ERROR "orvane_architecture(${Name}): ${Required} is missing")
    endif()
  endforeach()
  if(NOT ARG_ROUTE MATCHES "^(COFF|ELF)$" OR (ARG_ROUTE STREQUAL "ELF" AND NOT ARG_POST_LINK))
    message(FATAL_ERROR "orvane_architecture(${Name}): ROUTE is COFF, or ELF with a POST_LINK that makes the PE image")
  endif()
  foreach(Field TITLE TARGET ROUTE PE_MACHINE STATUS_BITS VECTOR_STATE VECTOR_REGISTERS LINK_FLAGS POST_LINK POST_LINK_DEPENDS
                GENERAL_FLAGS VECTOR_FLAGS VECTOR_PATHS)
    set(ORVANE_FIRMWARE_${Name}_${Field} "${ARG_${Field}}" PARENT_SCOPE)
  endforeach()
  set(ORVANE_FIRMWARE_ROWS ${ORVANE_FIRMWARE_ROWS} ${Name} PARENT_SCOPE)
endfunction()

set(ORVANE_FIRMWARE_ROWS)

# x86 firmware may leave SSE off (U-Boot 2023.01 leaves CR4.OSFXSR clear, and
# an SSE instruction then faults), so every x86 object is built with the
# general registers only, except the vector conversion paths: those run only
# after the processor facts show SSE on. x86-64 has SSE2 as its baseline;
# IA32 gets it for the vector objects alone. An XMM, YMM or ZMM register, or
# MXCSR, names SSE state.
set(X86VectorState VECTOR_STATE Sse VECTOR_REGISTERS "%[xyz]mm[0-9]|mxcsr")
orvane_architecture(X64 TITLE "x86-64"
  TARGET x86_64-unknown-windows ROUTE COFF LINK_FLAGS /machine:x64 PE_MACHINE 0x8664
  GENERAL_FLAGS -mno-red-zone -mgeneral-regs-only VECTOR_FLAGS -mno-red-zone
  VECTOR_PATHS sse2 ssse3 avx2 avx512 ${X86VectorState} STATUS_BITS 64)
# UEFI runs AArch64 with FP/SIMD enabled, so its objects need no such split.
orvane_architecture(AA64 TITLE "AArch64"
  TARGET aarch64-unknown-windows ROUTE COFF LINK_FLAGS /machine:arm64 PE_MACHINE 0xAA64
  VECTOR_PATHS neon STATUS_BITS 64)
orvane_architecture(IA32 TITLE "IA32"
  TARGET i686-unknown-windows ROUTE COFF LINK_FLAGS /machine:x86 PE_MACHINE 0x14C
  GENERAL_FLAGS -mgeneral-regs-only VECTOR_FLAGS -msse2
  VECTOR_PATHS sse2 ssse3 avx2 avx512 ${X86VectorState} STATUS_BITS 32)
# 32-bit ARM runs Thumb-2 code. -mfpu=none: no VFP or NEON instruction at all
# (AAVMF32 stops with an undefined-instruction exception at one; the target
# refuses -mfloat-abi=soft); -mno-movt: no MOVW/MOVT pairs, whose relocation
# U-Boot cannot apply; -mcpu=cortex-a15 has hardware division, so no __rt_udiv.
# lld-link writes machine 0x1C4 (ARMNT), which AAVMF32 refuses; UEFI's ARM
# machine is 0x1C2 (Thumb mixed), set after the link.
set(ArmFlags -mcpu=cortex-a15 -mfpu=none -mno-movt)
orvane_architecture(ARM TITLE "ARM"
  TARGET thumbv7-unknown-windows ROUTE COFF LINK_FLAGS /machine:arm PE_MACHINE 0x1C2
  GENERAL_FLAGS ${ArmFlags} VECTOR_FLAGS ${ArmFlags}
  POST_LINK /usr/bin/python3 ${PROJECT_SOURCE_DIR}/Platform/Firmware/pe_machine.py
            set 0x1C4 0x1C2 <LINKED> <IMAGE>
  POST_LINK_DEPENDS ${PROJECT_SOURCE_DIR}/Platform/Firmware/pe_machine.py
  VECTOR_STATE Vfp VECTOR_REGISTERS "^v|\\b[sdq][0-9]+\\b|fpscr|fpexc"
  STATUS_BITS 32)
# LLVM links RISC-V as ELF only: a position-independent executable whose
# relocations are all relative (-fpie -fvisibility=hidden), PC-relative
# addressing anywhere in memory (medany), no linker relaxation; linked
# without an interpreter and RELRO (UEFI makes nothing read-only after
# relocating) in the layout of ElfToPe/Image.ld, then made a PE image by
# orvane-elf-to-pe. No vector path: the V extension is not in UEFI's
# baseline.
set(ORVANE_ELF_ROUTE_LINK_FLAGS -pie --no-dynamic-linker -z norelro --gc-sections
    -T ${PROJECT_SOURCE_DIR}/ElfToPe/Image.ld)
set(ORVANE_ELF_ROUTE_POST_LINK orvane-elf-to-pe --machine <PE_MACHINE> <LINKED> <IMAGE>)
set(ORVANE_ELF_ROUTE_POST_LINK_DEPENDS orvane-elf-to-pe ${PROJECT_SOURCE_DIR}/ElfToPe/Image.ld)
set(RiscV64Flags -march=rv64imac -mabi=lp64 -mcmodel=medany -mno-relax -fpie -fvisibility=hidden)
orvane_architecture(RISCV64 TITLE "RISC-V 64"
  TARGET riscv64-unknown-elf ROUTE ELF LINK_FLAGS ${ORVANE_ELF_ROUTE_LINK_FLAGS} PE_MACHINE 0x5064
  POST_LINK ${ORVANE_ELF_ROUTE_POST_LINK} POST_LINK_DEPENDS ${ORVANE_ELF_ROUTE_POST_LINK_DEPENDS}
  GENERAL_FLAGS ${RiscV64Flags} VECTOR_FLAGS ${RiscV64Flags} STATUS_BITS 64)
# LoongArch64: the same route and layout (Image.ld's PHDRS matter here: lld's
# default program headers would not give the converter page-aligned
# sections). -mabi=lp64s: no floating-point registers, which the firmware
# need not have enabled; the triple's gnusf environment names that ABI too
# (with loongarch64-unknown-elf, which implies lp64d, LLVM warns at every
# object; the code is the same). Debian 12's clang 14 cannot target it;
# Debian 13's clang 19 can (ORVANE_FIRMWARE_LOONGARCH64_CXX,
# Scripts/test-debian13.sh).
set(LoongArch64Flags -march=loongarch64 -mabi=lp64s -fpie -fvisibility=hidden)
orvane_architecture(LOONGARCH64 TITLE "LoongArch64"
  TARGET loongarch64-unknown-none-gnusf ROUTE ELF LINK_FLAGS ${ORVANE_ELF_ROUTE_LINK_FLAGS} PE_MACHINE 0x6264
  POST_LINK ${ORVANE_ELF_ROUTE_POST_LINK} POST_LINK_DEPENDS ${ORVANE_ELF_ROUTE_POST_LINK_DEPENDS}
  GENERAL_FLAGS ${LoongArch64Flags} VECTOR_FLAGS ${LoongArch64Flags} STATUS_BITS 64)
