# The sanitizer build carries the leak checker's suppressions (lsan.supp)
# inside every program it makes. A suppressions file named in LSAN_OPTIONS is
# read only when a leak must be judged, at the program's exit, and by whoever
# runs the program: a program started as another user (the tests do that with
# setpriv) could not read it from a tree under a folder only its owner may
# enter, and the leak checker ended such a program with status 1. Built in,
# the list is found wherever the tree lives and whoever runs the program.
# Included at the end of the top-level CMakeLists.txt, once every program exists.

set(_supp_file "${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_supp_file}")
file(STRINGS "${_supp_file}" _supp_lines)
set(TINDRA_LSAN_SUPPRESSIONS "")
foreach(_line IN LISTS _supp_lines)
  string(STRIP "${_line}" _line)
  if(_line AND NOT _line MATCHES "^#")
    string(APPEND TINDRA_LSAN_SUPPRESSIONS "${_line}\\n")
  endif()
endforeach()
set(_supp_source "${CMAKE_BINARY_DIR}/sanitizer/lsan_suppressions.cpp")
configure_file("${CMAKE_CURRENT_LIST_DIR}/lsan_suppressions.cpp.in" "${_supp_source}" @ONLY)

# Every program of the build, in every folder.
function(tindra_collect_executables dir out)
  set(found "")
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tindra_collect_executables("${sub}" more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

tindra_collect_executables("${CMAKE_SOURCE_DIR}" _programs)
foreach(_program IN LISTS _programs)
  target_sources(${_program} PRIVATE "${_supp_source}")
endforeach()
