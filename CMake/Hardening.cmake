# Host programs are built hardened as Debian builds its packages (its
# dpkg-buildflags): stack protector and clash protection, control-flow
# protection, read-only relocations bound at start, position-independent
# executables, and _FORTIFY_SOURCE's checked string and memory functions where
# the optimizer can see the sizes (not in Debug builds, where glibc warns that
# it needs optimization, nor under the sanitizers, which check those calls
# themselves). The firmware image has its own flags (FirmwareImage.cmake).
include(CheckCXXCompilerFlag)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
foreach(Flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "ORVANE_HAS${Flag}" Known)
  check_cxx_compiler_flag(${Flag} ${Known})
  if(${Known})
    add_compile_options(${Flag})
  endif()
endforeach()
if(NOT ORVANE_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
