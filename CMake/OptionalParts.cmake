# Optional parts of the build (tests, host tools, benchmarks). Each part has an
# option, ON by default, and comes on when everything it needs is found;
# configure prints one line per part saying whether it is built and, if not,
# what is missing. A part the user set ON (with -D or in the cache) whose needs
# are missing fails configure with that line; one set OFF is skipped.
#
# orvane_optional_part(OPTION TITLE
#   [PARTS option...]             other parts it needs
#   [PACKAGES name...]            find_package(name)
#   [PROGRAMS VAR=name...]        find_program(VAR name); VAR=/dir/name searches /dir only
#   [HEADERS VAR=path...]         find_path(VAR path)
#   [FILES VAR=/dir/name...]      find_file(VAR name) in /dir only
#   [PKG_CONFIG VAR=module...]    pkg-config's module, as the target PkgConfig::VAR
#   [PYTHON_MODULES module...])   importable by /usr/bin/python3
# Sets OPTION to ON or OFF for the rest of the configure. The options stay out
# of the cache unless the user sets them, so a part comes on by itself once what
# it needs is installed.
function(orvane_optional_part Option Title)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "PARTS;PACKAGES;PROGRAMS;HEADERS;FILES;PKG_CONFIG;PYTHON_MODULES")
  if(DEFINED CACHE{${Option}} AND NOT $CACHE{${Option}})
    message(STATUS "Orvane ${Title}: skipped, ${Option} is OFF")
    set(${Option} OFF PARENT_SCOPE)
    return()
  endif()

  set(Missing)
  foreach(Part ${ARG_PARTS})
    if(NOT ${Part})
      list(APPEND Missing "${Part} (a part that is off)")
    endif()
  endforeach()
  foreach(Package ${ARG_PACKAGES})
    find_package(${Package} QUIET)
    if(NOT ${Package}_FOUND)
      list(APPEND Missing "${Package} (CMake package)")
    endif()
  endforeach()
  foreach(Entry ${ARG_PROGRAMS} ${ARG_HEADERS} ${ARG_FILES})
    string(FIND "${Entry}" "=" Equals)
    string(SUBSTRING "${Entry}" 0 ${Equals} Variable)
    math(EXPR Equals "${Equals} + 1")
    string(SUBSTRING "${Entry}" ${Equals} -1 Name)
    if(IS_ABSOLUTE "${Name}")
      get_filename_component(Where "${Name}" DIRECTORY)
      get_filename_component(Name "${Name}" NAME)
      set(Where PATHS ${Where} NO_DEFAULT_PATH)
    else()
      set(Where)
    endif()
    if(Entry IN_LIST ARG_PROGRAMS)
      find_program(${Variable} ${Name} ${Where})
      set(Kind program)
    elseif(Entry IN_LIST ARG_HEADERS)
      find_path(${Variable} ${Name} ${Where})
      set(Kind header)
    else()
      find_file(${Variable} ${Name} ${Where})
      set(Kind file)
    endif()
    if(NOT ${Variable})
      list(APPEND Missing "${Name} (${Kind})")
    endif()
  endforeach()
  if(ARG_PKG_CONFIG)
    find_package(PkgConfig QUIET)
  endif()
  foreach(Entry ${ARG_PKG_CONFIG})
    string(REPLACE "=" ";" Entry "${Entry}")
    list(GET Entry 0 Variable)
    list(GET Entry 1 Module)
    if(PKG_CONFIG_FOUND)
      pkg_check_modules(${Variable} QUIET IMPORTED_TARGET GLOBAL ${Module})
    endif()
    if(NOT ${Variable}_FOUND)
      list(APPEND Missing "${Module} (pkg-config module)")
    endif()
  endforeach()
  foreach(Module ${ARG_PYTHON_MODULES})
    execute_process(COMMAND /usr/bin/python3 -c "import ${Module}"
                    RESULT_VARIABLE Failed OUTPUT_QUIET ERROR_QUIET)
    if(Failed)
      list(APPEND Missing "${Module} (Python module)")
    endif()
  endforeach()

  if(NOT Missing)
    message(STATUS "Orvane ${Title}: built")
    set(${Option} ON PARENT_SCOPE)
    return()
  endif()
  list(JOIN Missing ", " Missing)
  if(DEFINED CACHE{${Option}})
    # The leading blank keeps CMake from wrapping the line.
    message(FATAL_ERROR " Orvane ${Title}: ${Option} is ON but missing ${Missing}")
  endif()
  message(STATUS "Orvane ${Title}: skipped, missing ${Missing}")
  set(${Option} OFF PARENT_SCOPE)
endfunction()
