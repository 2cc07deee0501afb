# One static library per area, built from the sources of its folder, with its
# tests in the "tests" folder beside it.

# zorbel_library(<target> [INCLUDE <dir>] [LINK <libs...>] [FOLDERS <dirs...>])
# An area without sources yet is an interface library, so that its users link.
# FOLDERS: an area spread over several sub-folders takes its sources from those.
function(zorbel_library target)
  cmake_parse_arguments(ARG "" "INCLUDE" "LINK;FOLDERS" ${ARGN})
  set(_patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_FOLDERS)
    list(TRANSFORM ARG_FOLDERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE _patterns)
    list(TRANSFORM _patterns APPEND /*.cpp)
  endif()
  file(GLOB _sources CONFIGURE_DEPENDS ${_patterns})
  if(_sources)
    add_library(${target} STATIC ${_sources})
    set(_scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(_scope INTERFACE)
  endif()
  target_link_libraries(${target} ${_scope} ${ARG_LINK})
  if(ARG_INCLUDE)
    target_include_directories(${target} ${_scope} ${ARG_INCLUDE})
  endif()
endfunction()

# zorbel_tests(<target> LABEL <label> [DIR <folder>] [LINK <libs...>])
# Builds every *.cpp of the current folder's "tests" folder (or of DIR) into one
# test program.
function(zorbel_tests target)
  cmake_parse_arguments(ARG "" "LABEL;DIR" "LINK" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR tests)
  endif()
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${target} ${_sources})
  target_link_libraries(${target} PRIVATE ${ARG_LINK} zorbel_testmain GTest::gmock Threads::Threads)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300)
endfunction()
