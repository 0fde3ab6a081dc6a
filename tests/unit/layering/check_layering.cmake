# Which folder may include which, over the whole tree.
#
# The three top folders stand apart: the tool (src/) loads the driver
# libraries at run time and includes neither our VISA library (visa/) nor the
# lab (simlab/); the library stands on its own; the lab may use the library,
# never the tool. An include is placed by what it names: a quoted include in
# the includer's own folder first, else every file of the tree whose path ends
# with the included name (includes such as <xdr.h> come through a target's
# include folders). It breaks the rule when every such file lies in a folder
# the includer may not use. Names that match no file of ours (system and
# Debian headers) are not ours to check. Build files break it too when they
# name a forbidden folder's sources.
#
# Within src/ the folders form a one-way stack: an include may point down the
# stack or stay in its own folder, never up or sideways.
#
#   app                  everything below: the composition root, the window glue, main
#   update               discovery, io, base
#   discovery            io, base
#   ui, persist, io      base (ui may also use io's connection kind, for the file filter)
#   base                 nothing of ours
#
# Usage: cmake -DROOT=<source tree> [-DREPORT_ONLY=ON] -P check_layering.cmake
# Every include that breaks a rule is listed; the run fails on any unless
# REPORT_ONLY is on.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT must name the source tree")
endif()
set(SRC ${ROOT}/src)

set(areas src visa simlab)
set(may_use_src src)
set(may_use_visa visa)
set(may_use_simlab simlab visa)

set(below_app app update discovery io ui persist base)
set(below_update update discovery io base)
set(below_discovery discovery io base)
set(below_io io base)
set(below_ui ui base)
set(below_persist persist base)
set(below_base base)
# Single headers a folder may use beyond its stack.
set(also_ui io/connection.h)

set(broken 0)
set(checked 0)

# Every file of the three areas, and the headers by their last name part.
set(files)
foreach(area ${areas})
  file(GLOB_RECURSE area_files RELATIVE ${ROOT} ${ROOT}/${area}/*.h ${ROOT}/${area}/*.hpp
    ${ROOT}/${area}/*.c ${ROOT}/${area}/*.cpp)
  list(APPEND files ${area_files})
endforeach()
foreach(file ${files})
  get_filename_component(name ${file} NAME)
  string(MAKE_C_IDENTIFIER "${name}" key)
  list(APPEND named_${key} ${file})
endforeach()

# The area of a path inside ROOT ("" outside the three).
function(area_of path out)
  string(REGEX MATCH "^[^/]+" top "${path}")
  list(FIND areas "${top}" at)
  if(at EQUAL -1)
    set(top "")
  endif()
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

foreach(file ${files})
  area_of(${file} area)
  string(REPLACE ";" " " may_use "${may_use_${area}}")
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*" "\\1;\\2" parsed "${line}")
    list(GET parsed 0 quote)
    list(GET parsed 1 header)
    # Where the include lands: the includer's own folder for a quoted name
    # that is there, else any file of ours whose path ends with the name.
    set(places)
    if(quote STREQUAL "\"" AND EXISTS ${ROOT}/${dir}/${header})
      get_filename_component(place ${ROOT}/${dir}/${header} ABSOLUTE)
      file(RELATIVE_PATH place ${ROOT} ${place})
      set(places ${place})
    else()
      get_filename_component(name ${header} NAME)
      string(MAKE_C_IDENTIFIER "${name}" key)
      foreach(candidate ${named_${key}})
        if(candidate STREQUAL header OR candidate MATCHES "/${header}$")
          list(APPEND places ${candidate})
        endif()
      endforeach()
    endif()
    if(NOT places)
      continue() # not ours
    endif()
    set(allowed OFF)
    set(landing "")
    foreach(place ${places})
      area_of(${place} target)
      list(APPEND landing ${target})
      list(FIND may_use_${area} "${target}" at)
      if(NOT at EQUAL -1)
        set(allowed ON)
      endif()
    endforeach()
    list(REMOVE_DUPLICATES landing)
    if(NOT landing STREQUAL area)
      math(EXPR checked "${checked} + 1")
    endif()
    if(NOT allowed)
      string(REPLACE ";" ", " landing "${landing}")
      message("${file}: includes ${header} from ${landing}/ (${area}/ may use: ${may_use})")
      math(EXPR broken "${broken} + 1")
    endif()
  endforeach()
endforeach()

# Build files: an area names no sources of a folder it may not use.
foreach(area ${areas})
  file(GLOB_RECURSE build_files RELATIVE ${ROOT} ${ROOT}/${area}/CMakeLists.txt ${ROOT}/${area}/*.cmake)
  string(REPLACE ";" " " may_use "${may_use_${area}}")
  foreach(build_file ${build_files})
    foreach(other ${areas})
      list(FIND may_use_${area} ${other} at)
      if(NOT at EQUAL -1)
        continue()
      endif()
      file(STRINGS ${ROOT}/${build_file} uses REGEX "(SOURCE_DIR}|\\.\\.)/${other}(/|[ \t)\"]|$)")
      foreach(line ${uses})
        string(STRIP "${line}" line)
        message("${build_file}: names ${other}/ (${area}/ may use: ${may_use}): ${line}")
        math(EXPR broken "${broken} + 1")
      endforeach()
    endforeach()
  endforeach()
endforeach()

# The stack inside src/.
file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(folder STREQUAL source)
    continue() # a file at the top of src/
  endif()
  if(NOT DEFINED below_${folder})
    message("src/${source}: the folder ${folder}/ has no place in the stack")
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
      string(REPLACE ";" " " may_use "${below_${folder}};${also_${folder}}")
      message("src/${source}: includes ${header} (${folder}/ may use: ${may_use})")
      math(EXPR broken "${broken} + 1")
    endif()
  endforeach()
endforeach()

message("${broken} of ${checked} includes between folders break the layers")
if(broken GREATER 0 AND NOT REPORT_ONLY)
  message(FATAL_ERROR "includes point up or sideways")
endif()
