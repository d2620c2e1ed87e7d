# Firmware images (PE32+ EFI applications for x86-64), built with clang and
# lld-link through custom commands so that the host's compiler, flags and
# sanitizers never touch them. Every firmware compile flag is here.
find_program(ORVANE_FIRMWARE_CXX NAMES clang++ clang REQUIRED)
find_program(ORVANE_FIRMWARE_LINK NAMES lld-link REQUIRED)

# The Windows target gives the PE32+ object format and the ms_abi calls UEFI
# uses; -fno-ms-compatibility -fno-ms-extensions keep the GNU dialect the host
# build compiles (in MSVC mode <immintrin.h> declares no AVX2 intrinsics unless
# AVX2 is the baseline).
set(ORVANE_FIRMWARE_CXX_FLAGS
  --target=x86_64-unknown-windows -fno-ms-compatibility -fno-ms-extensions
  -std=c++17 -O2 -Wall -Wextra
  -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-stack-protector -mno-red-zone -fshort-wchar
  -DORVANE_VECTOR_PATHS=$<IF:$<BOOL:${ORVANE_VECTOR_PATHS}>,1,0> -DORVANE_FIRMWARE_IMAGE=1)
# Firmware may leave SSE off (U-Boot 2023.01 leaves CR4.OSFXSR clear, and an
# SSE instruction then faults), so every object is built with the general
# registers only, except the vector conversion paths (VECTOR_SOURCES below):
# those run only after the translation has seen OSFXSR set.
set(ORVANE_FIRMWARE_GENERAL_REGISTERS_ONLY -mgeneral-regs-only)
# No __chkstk is provided: a stack frame of 4 KiB or more fails the link.
# /Brepro: no time stamp, so the same sources give the same image.
set(ORVANE_FIRMWARE_LINK_FLAGS /subsystem:efi_application /entry:efi_main /nodefaultlib /nologo /Brepro)

# The platform layer every image links: start-up, C library, Print, status names.
set(ORVANE_FIRMWARE_PLATFORM_SOURCES
  ${PROJECT_SOURCE_DIR}/Platform/Firmware/EfiMain.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/EfiStatusName.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Format.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Memory.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Print.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Start.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Stdio.cpp
  ${PROJECT_SOURCE_DIR}/Platform/Common/Utf.cpp)

# orvane_add_efi_application(NAME SOURCES src... [VECTOR_SOURCES src...] INCLUDES dir...):
# ${PROJECT_BINARY_DIR}/NAME.efi from the sources and the platform layer,
# built by the default target; VECTOR_SOURCES are the ones compiled with the
# processor's SSE2 baseline (their functions may add wider targets by
# attribute), all others without SSE. orvane_add_sse_checks() below adds the
# test of that for every image.
function(orvane_add_efi_application Name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;VECTOR_SOURCES;INCLUDES")
  set(Includes -I${PROJECT_SOURCE_DIR}/Platform/Include)
  foreach(Dir ${ARG_INCLUDES})
    list(APPEND Includes -I${Dir})
  endforeach()
  set(Objects)
  set(VectorObjects)
  foreach(Source ${ARG_VECTOR_SOURCES} ${ARG_SOURCES} ${ORVANE_FIRMWARE_PLATFORM_SOURCES})
    # Objects mirror the source tree, so two sources with one base name never
    # share an object; the folders are made here, since only Ninja makes an
    # output's folder itself.
    file(RELATIVE_PATH Relative ${PROJECT_SOURCE_DIR} ${Source})
    string(REGEX REPLACE "\\.[^./]*$" ".obj" Relative ${Relative})
    set(Object ${CMAKE_CURRENT_BINARY_DIR}/${Name}.firmware/${Relative})
    get_filename_component(ObjectDir ${Object} DIRECTORY)
    file(MAKE_DIRECTORY ${ObjectDir})
    get_filename_component(Base ${Source} NAME)
    if(Source IN_LIST ARG_VECTOR_SOURCES)
      set(Registers)
      list(APPEND VectorObjects ${Object})
    else()
      set(Registers ${ORVANE_FIRMWARE_GENERAL_REGISTERS_ONLY})
    endif()
    add_custom_command(
      OUTPUT ${Object}
      COMMAND ${ORVANE_FIRMWARE_CXX} ${ORVANE_FIRMWARE_CXX_FLAGS} ${Registers} ${Includes}
              -MD -MF ${Object}.d -c ${Source} -o ${Object}
      DEPENDS ${Source}
      DEPFILE ${Object}.d
      COMMENT "Compiling ${Base} for the firmware image"
      COMMAND_EXPAND_LISTS
      VERBATIM)
    list(APPEND Objects ${Object})
  endforeach()
  set(Image ${PROJECT_BINARY_DIR}/${Name}.efi)
  # The map (lld's own format: every function's address and object) is
  # what the SSE check reads.
  set(Map ${CMAKE_CURRENT_BINARY_DIR}/${Name}.firmware/${Name}.map)
  add_custom_command(
    OUTPUT ${Image} ${Map}
    COMMAND ${ORVANE_FIRMWARE_LINK} ${ORVANE_FIRMWARE_LINK_FLAGS} /lldmap:${Map} /out:${Image} ${Objects}
    DEPENDS ${Objects}
    COMMENT "Linking ${Name}.efi"
    VERBATIM)
  add_custom_target(${Name}Efi ALL DEPENDS ${Image})
  set_property(GLOBAL APPEND PROPERTY ORVANE_EFI_APPLICATIONS ${Name})
  set_property(GLOBAL PROPERTY ORVANE_EFI_${Name}_SSE_CHECK
    --image ${Image} --map ${Map} --vector-objects ${VectorObjects} --objects ${Objects})
endfunction()

# Signing for Secure Boot: with ORVANE_SIGNING_KEY and ORVANE_SIGNING_CERT
# (PEM, the key without a passphrase) the build also makes NAME.signed.efi
# with sbsign and checks it with sbverify --cert (sign-image.sh). Relative
# paths given with -D are taken from the folder cmake was started in.
set(ORVANE_SIGNING_KEY "" CACHE FILEPATH "Private key (PEM, no passphrase) that signs Orvane.signed.efi")
set(ORVANE_SIGNING_CERT "" CACHE FILEPATH "Certificate (PEM) of ORVANE_SIGNING_KEY")
set(ORVANE_SIGN_IMAGE ${CMAKE_CURRENT_LIST_DIR}/sign-image.sh)
if(ORVANE_SIGNING_KEY OR ORVANE_SIGNING_CERT)
  if(NOT ORVANE_SIGNING_KEY OR NOT ORVANE_SIGNING_CERT)
    message(FATAL_ERROR "ORVANE_SIGNING_KEY and ORVANE_SIGNING_CERT are given together")
  endif()
  foreach(Tool sbsign sbverify openssl)
    string(TOUPPER ${Tool} Variable)
    find_program(ORVANE_${Variable} ${Tool} REQUIRED)
  endforeach()
endif()

# orvane_sign_efi_application(NAME): ${PROJECT_BINARY_DIR}/NAME.signed.efi
# from NAME.efi, built by the default target; nothing without a signing key.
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
  set(Image ${PROJECT_BINARY_DIR}/${Name}.efi)
  set(Signed ${PROJECT_BINARY_DIR}/${Name}.signed.efi)
  add_custom_command(
    OUTPUT ${Signed}
    COMMAND bash ${ORVANE_SIGN_IMAGE} ${ORVANE_SIGNING_KEY} ${ORVANE_SIGNING_CERT} ${Image} ${Signed}
    DEPENDS ${Image} ${Inputs}
    COMMENT "Signing ${Name}.efi"
    VERBATIM)
  add_custom_target(${Name}SignedEfi ALL DEPENDS ${Signed})
endfunction()

# orvane_add_sse_checks(OBJDUMP NM): for every image made so far, a test that
# finds no SSE instruction outside its vector sources (check_sse.py), with
# llvm-objdump and llvm-nm.
function(orvane_add_sse_checks Objdump Nm)
  get_property(Names GLOBAL PROPERTY ORVANE_EFI_APPLICATIONS)
  foreach(Name ${Names})
    get_property(Arguments GLOBAL PROPERTY ORVANE_EFI_${Name}_SSE_CHECK)
    add_test(NAME FirmwareImage.${Name}.SseOnlyInVectorPaths
      COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/Platform/Firmware/check_sse.py
              --objdump ${Objdump} --nm ${Nm} ${Arguments})
  endforeach()
endfunction()
