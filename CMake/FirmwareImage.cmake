# Firmware images (EFI applications for x86-64, AArch64 and IA32), built with
# clang and lld-link through custom commands so that the host's compiler, flags
# and sanitizers never touch them. Every firmware compile flag is here.
find_program(ORVANE_FIRMWARE_CXX NAMES clang++ clang REQUIRED)
find_program(ORVANE_FIRMWARE_LINK NAMES lld-link REQUIRED)

# The Windows targets give the PE object formats and the calling conventions
# UEFI uses (ms_abi on x86-64, cdecl on IA32, AAPCS on AArch64);
# -fno-ms-compatibility -fno-ms-extensions keep the GNU dialect the host build
# compiles (in MSVC mode <immintrin.h> declares no AVX2 intrinsics unless AVX2
# is the baseline).
set(ORVANE_FIRMWARE_CXX_FLAGS
  -fno-ms-compatibility -fno-ms-extensions
  -std=c++17 -O2 -Wall -Wextra
  -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-stack-protector -fshort-wchar
  -DORVANE_VECTOR_PATHS=$<IF:$<BOOL:${ORVANE_VECTOR_PATHS}>,1,0> -DORVANE_FIRMWARE_IMAGE=1)
# No __chkstk is provided: a stack frame of 4 KiB or more fails the link. Nor
# is any compiler helper (IA32's __aulldiv and the like for 64-bit division):
# with /nodefaultlib a call to one is an undefined symbol, and the link fails
# naming it and the object that calls it.
# /Brepro: no time stamp, so the same sources give the same image.
set(ORVANE_FIRMWARE_LINK_FLAGS /subsystem:efi_application /entry:efi_main /nodefaultlib /nologo /Brepro)

# The architectures, by UEFI's short name (the one in the removable-media file
# name \EFI\BOOT\BOOTX64.EFI): clang's target, lld-link's machine, and the
# flags of the general objects and of the vector objects. x86 firmware may
# leave SSE off (U-Boot 2023.01 leaves CR4.OSFXSR clear, and an SSE
# instruction then faults), so every x86 object is built with the general
# registers only, except the vector conversion paths (VECTOR_SOURCES below):
# those run only after the processor facts show SSE on. x86-64 has SSE2 as
# its baseline; IA32 gets it for the vector objects alone. UEFI runs AArch64
# with FP/SIMD enabled, so its objects need no such split.
set(ORVANE_FIRMWARE_X64_TARGET x86_64-unknown-windows)
set(ORVANE_FIRMWARE_X64_MACHINE x64)
set(ORVANE_FIRMWARE_X64_GENERAL_FLAGS -mno-red-zone -mgeneral-regs-only)
set(ORVANE_FIRMWARE_X64_VECTOR_FLAGS -mno-red-zone)
set(ORVANE_FIRMWARE_AA64_TARGET aarch64-unknown-windows)
set(ORVANE_FIRMWARE_AA64_MACHINE arm64)
set(ORVANE_FIRMWARE_AA64_GENERAL_FLAGS)
set(ORVANE_FIRMWARE_AA64_VECTOR_FLAGS)
set(ORVANE_FIRMWARE_IA32_TARGET i686-unknown-windows)
set(ORVANE_FIRMWARE_IA32_MACHINE x86)
set(ORVANE_FIRMWARE_IA32_GENERAL_FLAGS -mgeneral-regs-only)
set(ORVANE_FIRMWARE_IA32_VECTOR_FLAGS -msse2)

# x64 is always built (build/Orvane.efi); each other architecture is built when
# the compiler can target it, else skipped with one line.
set(ORVANE_FIRMWARE_ARCHITECTURES X64)
foreach(Arch AA64 IA32)
  set(Probe ${CMAKE_BINARY_DIR}/CMakeFiles/OrvaneFirmware${Arch}Probe.obj)
  execute_process(
    COMMAND ${ORVANE_FIRMWARE_CXX} --target=${ORVANE_FIRMWARE_${Arch}_TARGET} -ffreestanding -x c++ -c - -o ${Probe}
    INPUT_FILE /dev/null RESULT_VARIABLE Failed OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE ${Probe})
  if(Failed)
    message(STATUS "Orvane firmware image ${Arch} (Orvane${Arch}.efi): skipped, ${ORVANE_FIRMWARE_CXX} cannot target ${ORVANE_FIRMWARE_${Arch}_TARGET}")
  else()
    message(STATUS "Orvane firmware image ${Arch} (Orvane${Arch}.efi): built")
    list(APPEND ORVANE_FIRMWARE_ARCHITECTURES ${Arch})
  endif()
endforeach()

# orvane_efi_image(VARIABLE NAME ARCH): where NAME's image for ARCH is built:
# NAME.efi for x64 (as it always was), NAME<ARCH>.efi beside it for the others.
function(orvane_efi_image Variable Name Arch)
  if(Arch STREQUAL "X64")
    set(${Variable} ${PROJECT_BINARY_DIR}/${Name}.efi PARENT_SCOPE)
  else()
    set(${Variable} ${PROJECT_BINARY_DIR}/${Name}${Arch}.efi PARENT_SCOPE)
  endif()
endfunction()

# The platform layer every image links: start-up (in a shell and outside one), C library, Print, status names.
set(ORVANE_FIRMWARE_PLATFORM_SOURCES
  ${PROJECT_SOURCE_DIR}/Platform/Firmware/EfiMain.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Boot.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/EfiStatusName.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Format.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Memory.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Print.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Start.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Stdio.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Utf.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/VolumeFiles.cpp)

# orvane_add_efi_application(NAME SOURCES src... [VECTOR_SOURCES src...] INCLUDES dir...):
# NAME's image for each architecture built here (orvane_efi_image names it)
# from the sources and the platform layer, built by the default target; on x86
# VECTOR_SOURCES are the ones compiled with SSE2 (their functions may add wider
# targets by attribute), all others without SSE. orvane_add_sse_checks() below
# adds the test of that for every x86 image.
function(orvane_add_efi_application Name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;VECTOR_SOURCES;INCLUDES")
  set(Includes -I${PROJECT_SOURCE_DIR}/Platform/Include)
  foreach(Dir ${ARG_INCLUDES})
    list(APPEND Includes -I${Dir})
  endforeach()
  foreach(Arch ${ORVANE_FIRMWARE_ARCHITECTURES})
    orvane_efi_image(Image ${Name} ${Arch})
    get_filename_component(ImageName ${Image} NAME)
    get_filename_component(Stem ${Image} NAME_WE)
    set(Target --target=${ORVANE_FIRMWARE_${Arch}_TARGET})
    set(Objects)
    set(VectorObjects)
    foreach(Source ${ARG_VECTOR_SOURCES} ${ARG_SOURCES} ${ORVANE_FIRMWARE_PLATFORM_SOURCES})
      # Objects mirror the source tree, so two sources with one base name never
      # share an object; the folders are made here, since only Ninja makes an
      # output's folder itself.
      file(RELATIVE_PATH Relative ${PROJECT_SOURCE_DIR} ${Source})
      string(REGEX REPLACE "\\.[^./]*$" ".obj" Relative ${Relative})
      set(Object ${CMAKE_CURRENT_BINARY_DIR}/${Stem}.firmware/${Relative})
      get_filename_component(ObjectDir ${Object} DIRECTORY)
      file(MAKE_DIRECTORY ${ObjectDir})
      get_filename_component(Base ${Source} NAME)
      if(Source IN_LIST ARG_VECTOR_SOURCES)
        set(Flags ${ORVANE_FIRMWARE_${Arch}_VECTOR_FLAGS})
        list(APPEND VectorObjects ${Object})
      else()
        set(Flags ${ORVANE_FIRMWARE_${Arch}_GENERAL_FLAGS})
      endif()
      add_custom_command(
        OUTPUT ${Object}
        COMMAND ${ORVANE_FIRMWARE_CXX} ${Target} ${ORVANE_FIRMWARE_CXX_FLAGS} ${Flags} ${Includes}
                -MD -MF ${Object}.d -c ${Source} -o ${Object}
        DEPENDS ${Source}
        DEPFILE ${Object}.d
        COMMENT "Compiling ${Base} for ${ImageName}"
        COMMAND_EXPAND_LISTS
        VERBATIM)
      list(APPEND Objects ${Object})
    endforeach()
    # The map (lld's own format: every function's address and object) is
    # what the SSE check reads.
    set(Map ${CMAKE_CURRENT_BINARY_DIR}/${Stem}.firmware/${Stem}.map)
    add_custom_command(
      OUTPUT ${Image} ${Map}
      COMMAND ${ORVANE_FIRMWARE_LINK} ${ORVANE_FIRMWARE_LINK_FLAGS} /machine:${ORVANE_FIRMWARE_${Arch}_MACHINE}
              /lldmap:${Map} /out:${Image} ${Objects}
      DEPENDS ${Objects}
      COMMENT "Linking ${ImageName}"
      VERBATIM)
    add_custom_target(${Stem}Efi ALL DEPENDS ${Image})
    if(NOT Arch STREQUAL "AA64")
      set_property(GLOBAL APPEND PROPERTY ORVANE_EFI_X86_IMAGES ${Stem})
      set_property(GLOBAL PROPERTY ORVANE_EFI_${Stem}_SSE_CHECK
        --image ${Image} --map ${Map} --vector-objects ${VectorObjects} --objects ${Objects})
    endif()
  endforeach()
endfunction()

# Signing for Secure Boot: with ORVANE_SIGNING_KEY and ORVANE_SIGNING_CERT
# (PEM, the key without a passphrase) the build also makes NAME.signed.efi
# with sbsign and checks it with sbverify --cert (sign-image.sh). Relative
# paths given with -D are taken from the folder cmake was started in.
set(ORVANE_SIGNING_KEY "" CACHE FILEPATH "Private key (PEM, no passphrase) that signs Orvane.signed.efi")
set(ORVANE_SIGNING_CERT "" CACHE FILEPATH "Certificate (PEM) of ORVANE_SIGNING_KEY")
set(ORVANE_SIGN_IMAGE ${PROJECT_SOURCE_DIR}/Platform/Firmware/sign-image.sh)
if(ORVANE_SIGNING_KEY OR ORVANE_SIGNING_CERT)
  if(NOT ORVANE_SIGNING_KEY OR NOT ORVANE_SIGNING_CERT)
    message(FATAL_ERROR "ORVANE_SIGNING_KEY and ORVANE_SIGNING_CERT are given together")
  endif()
  foreach(Tool sbsign sbverify openssl)
    string(TOUPPER ${Tool} Variable)
    find_program(ORVANE_${Variable} ${Tool} REQUIRED)
  endforeach()
endif()

# orvane_sign_efi_application(NAME): for each of NAME's images X.efi, X.signed.efi
# beside it, built by the default target; nothing without a signing key.
function(orvane_sign_efi_application Name)
  if(NOT ORVANE_SIGNING_KEY)
    return()
  endif()
  set(Inputs ${ORVANE_SIGN_IMAGE})
  # A key or certificate that is missing is reported by the signing step
  # itself, in its one line, not by the build tool.
  foreach(File ${ORVANE_SIGNING_KEY} ${ORVANE_SIGNING_CERT})
    if(EXISTS ${File})
      list(APPEND Inputs ${File})
    endif()
  endforeach()
  foreach(Arch ${ORVANE_FIRMWARE_ARCHITECTURES})
    orvane_efi_image(Image ${Name} ${Arch})
    get_filename_component(Stem ${Image} NAME_WE)
    set(Signed ${PROJECT_BINARY_DIR}/${Stem}.signed.efi)
    add_custom_command(
      OUTPUT ${Signed}
      COMMAND bash ${ORVANE_SIGN_IMAGE} ${ORVANE_SIGNING_KEY} ${ORVANE_SIGNING_CERT} ${Image} ${Signed}
      DEPENDS ${Image} ${Inputs}
      COMMENT "Signing ${Stem}.efi"
      VERBATIM)
    add_custom_target(${Stem}SignedEfi ALL DEPENDS ${Signed})
  endforeach()
endfunction()

# orvane_add_helper_check(): a test that an IA32 image calling a compiler helper
# for 64-bit division fails to link (check_helpers.py), with the image's own
# compile and link commands.
function(orvane_add_helper_check)
  if(NOT "IA32" IN_LIST ORVANE_FIRMWARE_ARCHITECTURES)
    return()
  endif()
  add_test(NAME FirmwareImage.IA32.HelperCallsFailTheLink
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/Platform/Firmware/check_helpers.py
            --compile ${ORVANE_FIRMWARE_CXX} --target=${ORVANE_FIRMWARE_IA32_TARGET} ${ORVANE_FIRMWARE_CXX_FLAGS}
                      ${ORVANE_FIRMWARE_IA32_GENERAL_FLAGS}
            --link ${ORVANE_FIRMWARE_LINK} ${ORVANE_FIRMWARE_LINK_FLAGS} /machine:${ORVANE_FIRMWARE_IA32_MACHINE}
    COMMAND_EXPAND_LISTS)
endfunction()

# orvane_add_sse_checks(OBJDUMP NM): for every x86 image (x64 and IA32) made so
# far, a test that finds no SSE instruction outside its vector sources
# (check_sse.py), with llvm-objdump and llvm-nm.
function(orvane_add_sse_checks Objdump Nm)
  get_property(Names GLOBAL PROPERTY ORVANE_EFI_X86_IMAGES)
  foreach(Name ${Names})
    get_property(Arguments GLOBAL PROPERTY ORVANE_EFI_${Name}_SSE_CHECK)
    add_test(NAME FirmwareImage.${Name}.SseOnlyInVectorPaths
      COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/Platform/Firmware/check_sse.py
              --objdump ${Objdump} --nm ${Nm} ${Arguments})
  endforeach()
endfunction()
