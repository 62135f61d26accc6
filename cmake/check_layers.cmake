# Fails when a source file includes a header of a layer above its own. Layers point
# one way: core <- lazy <- io, connect <- python, and nothing below python includes
# Python's own headers.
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
  "io=python/|Python\\.h"
  "connect=python/|Python\\.h")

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
    "layers must point one way (core <- lazy <- io, connect <- python); "
    "these includes point back up:\n${_bad}")
endif()
