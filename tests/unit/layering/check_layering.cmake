# The folders of src/ form a one-way stack: an include may point down the
# stack or stay in its own folder, never up or sideways.
#
#   app                  everything below: the composition root, the window glue, main
#   update               discovery, io, base
#   discovery            io, base
#   ui, persist, io      base (ui may also use io's connection kind, for the file filter)
#   base                 nothing of ours
#
# Usage: cmake -DSRC=<src folder> [-DREPORT_ONLY=ON] -P check_layering.cmake
# Every include that breaks the stack is listed; the run fails on any unless
# REPORT_ONLY is on.
if(NOT SRC)
  message(FATAL_ERROR "SRC must name the source folder")
endif()

set(below_app app update discovery io ui persist base)
set(below_update update discovery io base)
set(below_discovery discovery io base)
set(below_io io base)
set(below_ui ui base)
set(below_persist persist base)
set(below_base base)
# Single headers a folder may use beyond its stack.
set(also_ui io/connection.h)

file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(broken 0)
set(checked 0)
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(folder STREQUAL source)
    continue() # a file at the top of src/
  endif()
  if(NOT DEFINED below_${folder})
    message("${source}: the folder ${folder}/ has no place in the stack")
    math(EXPR broken "${broken} + 1")
    continue()
  endif()
  file(STRINGS ${SRC}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" target "${header}")
    if(NOT target STREQUAL folder)
      math(EXPR checked "${checked} + 1")
    endif()
    list(FIND below_${folder} ${target} allowed)
    if(allowed EQUAL -1 AND DEFINED also_${folder})
      list(FIND also_${folder} ${header} allowed)
    endif()
    if(allowed EQUAL -1 AND EXISTS ${SRC}/${target})
      message("${source}: includes ${header} (${folder}/ may use: ${below_${folder}} ${also_${folder}})")
      math(EXPR broken "${broken} + 1")
    endif()
  endforeach()
endforeach()

message("${broken} of ${checked} includes between folders break the stack")
if(broken GREATER 0 AND NOT REPORT_ONLY)
  message(FATAL_ERROR "includes point up or sideways")
endif()
