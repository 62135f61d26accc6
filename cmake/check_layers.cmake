# Fails when a source file includes a header of a layer it does not build on. The
# layers form a star around core: lazy, io and connect each build on core alone and
# never include one another; python builds on all of them, and nothing below python
# includes Python's own headers.
#
#   cmake -DSRC=<source folder holding core/, lazy/, ...> -P check_layers.cmake
if(SRC)
  get_filename_component(SRC "${SRC}" ABSOLUTE)
endif()
if(NOT SRC)
  message(FATAL_ERROR "check_layers.cmake needs -DSRC=<folder>")
endif()

# layer=what it must not include (alternatives of a regular expression)
set(_rules
  "core=lazy/|io/|connect/|python/|Python\\.h"
  "lazy=io/|connect/|python/|Python\\.h"
  "io=lazy/|connect/|python/|Python\\.h"
  "connect=lazy/|io/|python/|Python\\.h")

set(_bad "")
foreach(_rule IN LISTS _rules)
  string(FIND "${_rule}" "=" _eq)
  string(SUBSTRING "${_rule}" 0 ${_eq} _layer)
  math(EXPR _from "${_eq} + 1")
  string(SUBSTRING "${_rule}" ${_from} -1 _above)
  file(GLOB_RECURSE _files "${SRC}/${_layer}/*.cc" "${SRC}/${_layer}/*.cpp"
       "${SRC}/${_layer}/*.hpp" "${SRC}/${_layer}/*.h")
  foreach(_file IN LISTS _files)
    file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${_above})")
    file(RELATIVE_PATH _rel "${SRC}" "${_file}")
    foreach(_line IN LISTS _lines)
      string(APPEND _bad "  ${_rel}: ${_line}\n")
    endforeach()
  endforeach()
endforeach()

if(_bad)
  message(FATAL_ERROR
    "layers form a star around core (core <- lazy, io, connect <- python); "
    "these includes reach a layer their own does not build on:\n${_bad}")
endif()
