# Firmware images (EFI applications, one per row of Architectures.cmake), built
# with clang and lld-link (or ld.lld and orvane-elf-to-pe, ElfToPe/) through
# custom commands so that the host's compiler, flags and sanitizers never
# touch them. Every firmware compile flag is here or in an architecture's row.
find_program(ORVANE_FIRMWARE_CXX NAMES clang++ clang REQUIRED)
find_program(ORVANE_FIRMWARE_LINK NAMES lld-link REQUIRED)

# The Windows targets give the PE object formats and the calling conventions
# UEFI uses (ms_abi on x86-64, cdecl on IA32, AAPCS on AArch64 and ARM);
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

# orvane_efi_image(VARIABLE NAME ARCH): where NAME's image for ARCH is built:
# NAME.efi for x64 (as it always was), NAME<ARCH>.efi beside it for the others.
function(orvane_efi_image Variable Name Arch)
  if(Arch STREQUAL "X64")
    set(${Variable} ${PROJECT_BINARY_DIR}/${Name}.efi PARENT_SCOPE)
  else()
    set(${Variable} ${PROJECT_BINARY_DIR}/${Name}${Arch}.efi PARENT_SCOPE)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake)
# ld.lld for the ELF route, when a row takes it.
find_program(ORVANE_FIRMWARE_ELF_LINK NAMES ld.lld)
# One architecture may be built with another clang and ld.lld than the rest
# (LoongArch64 with Debian 13's, which Scripts/test-debian13.sh fetches):
# ORVANE_FIRMWARE_<ARCH>_CXX and ORVANE_FIRMWARE_<ARCH>_ELF_LINK, when set.
foreach(Arch ${ORVANE_FIRMWARE_ROWS})
  foreach(Tool CXX ELF_LINK)
    set(ORVANE_FIRMWARE_${Arch}_${Tool}_PROGRAM ${ORVANE_FIRMWARE_${Tool}})
    if(ORVANE_FIRMWARE_${Arch}_${Tool})
      set(ORVANE_FIRMWARE_${Arch}_${Tool}_PROGRAM ${ORVANE_FIRMWARE_${Arch}_${Tool}})
    endif()
  endforeach()
endforeach()

# Every architecture is built when the compiler can target it (and its route's
# tools are here), else skipped with one line; x64 is always built.
set(ORVANE_FIRMWARE_ARCHITECTURES)
set(ArchitectureJson)
foreach(Arch ${ORVANE_FIRMWARE_ROWS})
  orvane_efi_image(Image Orvane ${Arch})
  get_filename_component(ImageName ${Image} NAME)
  set(Probe ${CMAKE_BINARY_DIR}/CMakeFiles/OrvaneFirmware${Arch}Probe.obj)
  execute_process(
    COMMAND ${ORVANE_FIRMWARE_${Arch}_CXX_PROGRAM} --target=${ORVANE_FIRMWARE_${Arch}_TARGET} ${ORVANE_FIRMWARE_${Arch}_GENERAL_FLAGS}
            -ffreestanding -x c++ -c - -o ${Probe}
    INPUT_FILE /dev/null RESULT_VARIABLE Failed OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE ${Probe})
  set(PostLinkProgram)
  if(ORVANE_FIRMWARE_${Arch}_POST_LINK)
    list(GET ORVANE_FIRMWARE_${Arch}_POST_LINK 0 PostLinkProgram)
  endif()
  set(Built FALSE)
  if(Failed)
    set(Why "${ORVANE_FIRMWARE_${Arch}_CXX_PROGRAM} cannot target ${ORVANE_FIRMWARE_${Arch}_TARGET}")
  elseif(ORVANE_FIRMWARE_${Arch}_ROUTE STREQUAL "ELF" AND NOT ORVANE_FIRMWARE_${Arch}_ELF_LINK_PROGRAM)
    set(Why "ld.lld is missing")
  elseif(PostLinkProgram AND IS_ABSOLUTE "${PostLinkProgram}" AND NOT EXISTS "${PostLinkProgram}")
    set(Why "${PostLinkProgram} is missing")
  else()
    set(Built TRUE)
  endif()
  if(Built)
    message(STATUS "Orvane firmware image ${Arch} (${ImageName}): built")
    list(APPEND ORVANE_FIRMWARE_ARCHITECTURES ${Arch})
  elseif(Arch STREQUAL "X64")
    message(FATAL_ERROR "Orvane firmware image X64 (${ImageName}): ${Why}")
  else()
    message(STATUS "Orvane firmware image ${Arch} (${ImageName}): skipped, ${Why}")
  endif()
  set(Paths portable ${ORVANE_FIRMWARE_${Arch}_VECTOR_PATHS})
  string(REPLACE ";" "\", \"" Paths "${Paths}")
  string(TOLOWER ${Built} Built)
  list(APPEND ArchitectureJson "  {\"name\": \"${Arch}\", \"title\": \"${ORVANE_FIRMWARE_${Arch}_TITLE}\", \"target\": \"${ORVANE_FIRMWARE_${Arch}_TARGET}\", \"image\": \"${ImageName}\", \"removable\": \"BOOT${Arch}.EFI\", \"pe_machine\": \"${ORVANE_FIRMWARE_${Arch}_PE_MACHINE}\", \"status_bits\": ${ORVANE_FIRMWARE_${Arch}_STATUS_BITS}, \"paths\": [\"${Paths}\"], \"built\": ${Built}}")
endforeach()
# The rows for the Python tests (install, signing, the README's tables).
string(REPLACE ";" ",\n" ArchitectureJson "${ArchitectureJson}")
file(WRITE ${PROJECT_BINARY_DIR}/Architectures.json "[\n${ArchitectureJson}\n]\n")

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

# orvane_add_efi_application(NAME SOURCES src... [VECTOR_SOURCES src...] INCLUDES dir...
#                            [DEFINES NAME=VALUE...]):
# NAME's image for each architecture built here (orvane_efi_image names it)
# from the sources and the platform layer, built by the default target; on x86
# VECTOR_SOURCES are the ones compiled with SSE2 (their functions may add wider
# targets by attribute), all others without SSE. orvane_add_image_checks() below
# adds the test of that for every x86 image.
function(orvane_add_efi_application Name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;VECTOR_SOURCES;INCLUDES;DEFINES")
  set(Includes -I${PROJECT_SOURCE_DIR}/Platform/Include)
  foreach(Define ${ARG_DEFINES})
    list(APPEND Includes -D${Define})
  endforeach()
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
        COMMAND ${ORVANE_FIRMWARE_${Arch}_CXX_PROGRAM} ${Target} ${ORVANE_FIRMWARE_CXX_FLAGS} ${Flags} ${Includes}
                -MD -MF ${Object}.d -c ${Source} -o ${Object}
        DEPENDS ${Source}
        DEPFILE ${Object}.d
        COMMENT "Compiling ${Base} for ${ImageName}"
        COMMAND_EXPAND_LISTS
        VERBATIM)
      list(APPEND Objects ${Object})
    endforeach()
    # The map (lld's own format: every function's address and object) is
    # what the SSE check reads. A row with a post-link step links to
    # LINKED and makes the image from it.
    set(Map ${CMAKE_CURRENT_BINARY_DIR}/${Stem}.firmware/${Stem}.map)
    set(PostLink ${ORVANE_FIRMWARE_${Arch}_POST_LINK})
    if(ORVANE_FIRMWARE_${Arch}_ROUTE STREQUAL "ELF")
      set(Linked ${CMAKE_CURRENT_BINARY_DIR}/${Stem}.firmware/${Stem}.elf)
      set(Link ${ORVANE_FIRMWARE_${Arch}_ELF_LINK_PROGRAM} ${ORVANE_FIRMWARE_${Arch}_LINK_FLAGS} -Map=${Map} -o ${Linked})
    else()
      set(Linked ${Image})
      if(PostLink)
        set(Linked ${CMAKE_CURRENT_BINARY_DIR}/${Stem}.firmware/${Stem}.linked.efi)
      endif()
      set(Link ${ORVANE_FIRMWARE_LINK} ${ORVANE_FIRMWARE_LINK_FLAGS} ${ORVANE_FIRMWARE_${Arch}_LINK_FLAGS}
               /lldmap:${Map} /out:${Linked})
    endif()
    set(PostLinkCommand)
    if(PostLink)
      string(REPLACE "<LINKED>" "${Linked}" PostLink "${PostLink}")
      string(REPLACE "<IMAGE>" "${Image}" PostLink "${PostLink}")
      string(REPLACE "<PE_MACHINE>" "${ORVANE_FIRMWARE_${Arch}_PE_MACHINE}" PostLink "${PostLink}")
      set(PostLinkCommand COMMAND ${PostLink})
    endif()
    add_custom_command(
      OUTPUT ${Image} ${Map}
      COMMAND ${Link} ${Objects}
      ${PostLinkCommand}
      DEPENDS ${Objects} ${ORVANE_FIRMWARE_${Arch}_POST_LINK_DEPENDS}
      COMMENT "Linking ${ImageName}"
      VERBATIM)
    add_custom_target(${Stem}Efi ALL DEPENDS ${Image})
    set_property(GLOBAL APPEND PROPERTY ORVANE_EFI_IMAGES "${Arch}:${Image}")
    if(ORVANE_FIRMWARE_${Arch}_ROUTE STREQUAL "ELF")
      # The ELF stays beside the objects: the converter's test reads it.
      set_property(GLOBAL APPEND PROPERTY ORVANE_EFI_ELF_IMAGES "${Arch}:${Image}:${Linked}")
    endif()
    # llvm-objdump reads the linker's own output (it knows no machine 0x1C2).
    if(ORVANE_FIRMWARE_${Arch}_VECTOR_STATE)
      if(NOT ORVANE_FIRMWARE_${Arch}_VECTOR_PATHS)
        set(VectorObjects)
      endif()
      set_property(GLOBAL APPEND PROPERTY ORVANE_EFI_STATE_CHECKED_IMAGES ${Stem})
      set_property(GLOBAL PROPERTY ORVANE_EFI_${Stem}_STATE_CHECK
        ${ORVANE_FIRMWARE_${Arch}_VECTOR_STATE}
        --state ${ORVANE_FIRMWARE_${Arch}_VECTOR_STATE} --registers ${ORVANE_FIRMWARE_${Arch}_VECTOR_REGISTERS}
        --image ${Linked} --map ${Map} --vector-objects ${VectorObjects} --objects ${Objects})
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
      # The step keeps an earlier signed image when it fails; in the build
      # folder that one is stale (another key, an older image), so it goes first.
      COMMAND ${CMAKE_COMMAND} -E rm -f ${Signed}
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
            --link ${ORVANE_FIRMWARE_LINK} ${ORVANE_FIRMWARE_LINK_FLAGS} ${ORVANE_FIRMWARE_IA32_LINK_FLAGS}
    COMMAND_EXPAND_LISTS)
endfunction()

# orvane_add_image_checks(OBJDUMP NM): for every image of a row with a
# VECTOR_STATE made so far, a test that finds no instruction of that state
# outside its vector sources (check_vector_state.py), with llvm-objdump and
# llvm-nm; and for every image, that its machine field is its row's.
function(orvane_add_image_checks Objdump Nm)
  get_property(Names GLOBAL PROPERTY ORVANE_EFI_STATE_CHECKED_IMAGES)
  foreach(Name ${Names})
    get_property(Arguments GLOBAL PROPERTY ORVANE_EFI_${Name}_STATE_CHECK)
    list(POP_FRONT Arguments State)
    add_test(NAME FirmwareImage.${Name}.${State}OnlyInVectorPaths
      COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/Platform/Firmware/check_vector_state.py
              --objdump ${Objdump} --nm ${Nm} ${Arguments})
  endforeach()
  get_property(Images GLOBAL PROPERTY ORVANE_EFI_IMAGES)
  foreach(Entry ${Images})
    string(REPLACE ":" ";" Entry ${Entry})
    list(GET Entry 0 Arch)
    list(GET Entry 1 Image)
    get_filename_component(Stem ${Image} NAME_WE)
    add_test(NAME FirmwareImage.${Stem}.MachineType
      COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/Platform/Firmware/pe_machine.py
              check ${ORVANE_FIRMWARE_${Arch}_PE_MACHINE} ${Image})
    # An image another compiler made (Scripts/test-debian13.sh's LoongArch64)
    # is that suite's.
    if(ORVANE_FIRMWARE_${Arch}_CXX)
      set_tests_properties(FirmwareImage.${Stem}.MachineType PROPERTIES LABELS debian13)
    endif()
  endforeach()
endfunction()
