# debian/control read by cpack's settings, so the packages cpack makes have
# the fields dpkg-buildpackage gives them. The fields hold no ';' (a CMake
# list's separator).
file(READ ${PROJECT_SOURCE_DIR}/debian/control OrvaneDebianControl)

# orvane_debian_packages(VARIABLE): the binary packages, in their order.
function(orvane_debian_packages Variable)
  string(REGEX MATCHALL "(^|\n)Package: [^\n]+" Lines "${OrvaneDebianControl}")
  set(Packages)
  foreach(Line ${Lines})
    string(REGEX REPLACE ".*Package: " "" Package "${Line}")
    list(APPEND Packages ${Package})
  endforeach()
  set(${Variable} ${Packages} PARENT_SCOPE)
endfunction()

# orvane_debian_field(VARIABLE PACKAGE FIELD): FIELD of PACKAGE's paragraph
# (of the source's for PACKAGE ""), empty when the paragraph has none. A
# continuation line loses its leading blank, and a " ." line is empty, as
# cpack wants a description (it puts them back).
function(orvane_debian_field Variable Package Field)
  set(Control "\n${OrvaneDebianControl}\n\n")
  if(NOT Package STREQUAL "")
    string(FIND "${Control}" "\nPackage: ${Package}\n" At)
    if(At EQUAL -1)
      message(FATAL_ERROR "debian/control has no package ${Package}")
    endif()
    string(SUBSTRING "${Control}" ${At} -1 Control)
  endif()
  string(SUBSTRING "${Control}" 1 -1 Control)
  string(FIND "${Control}" "\n\n" End)
  string(SUBSTRING "${Control}" 0 ${End} Paragraph)
  set(Paragraph "\n${Paragraph}")
  set(Value "")
  if("${Paragraph}\n" MATCHES "\n${Field}: ([^\n]*(\n[ \t][^\n]*)*)\n")
    set(Value "${CMAKE_MATCH_1}")
    string(REPLACE "\n .\n" "\n\n" Value "${Value}")
    string(REPLACE "\n " "\n" Value "${Value}")
  endif()
  set(${Variable} "${Value}" PARENT_SCOPE)
endfunction()
