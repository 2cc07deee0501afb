# The add-in never links or includes runtime/. At the end of configuring, every
# target a library reaches through its link libraries is listed with its source
# folder and include folders; the test "<target>_free_of_runtime" fails when
# one of them lies under runtime/ or an add-in source includes a runtime path.

set(_WEXMAR_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/checknoruntime.cmake)

function(_wexmar_collect target out_var)
  set(_seen ${${out_var}})
  if(NOT TARGET ${target} OR "${target}" IN_LIST _seen)
    return()
  endif()
  list(APPEND _seen ${target})
  set(${out_var} ${_seen} PARENT_SCOPE)
  get_target_property(_type ${target} TYPE)
  set(_props INTERFACE_LINK_LIBRARIES)
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND _props LINK_LIBRARIES)
  endif()
  foreach(_prop ${_props})
    get_target_property(_libs ${target} ${_prop})
    if(NOT _libs)
      continue()
    endif()
    foreach(_lib ${_libs})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _lib "${_lib}")
      _wexmar_collect(${_lib} _seen)
    endforeach()
  endforeach()
  set(${out_var} ${_seen} PARENT_SCOPE)
endfunction()

function(_wexmar_write_reach target list_file)
  set(_reached "")
  _wexmar_collect(${target} _reached)
  set(_lines "")
  foreach(_t ${_reached})
    get_target_property(_imported ${_t} IMPORTED)
    if(NOT _imported)
      get_target_property(_dir ${_t} SOURCE_DIR)
      string(APPEND _lines "target ${_t} ${_dir}\n")
    endif()
    foreach(_prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(_type ${_t} TYPE)
      if(_prop STREQUAL "INCLUDE_DIRECTORIES" AND _type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      get_target_property(_incs ${_t} ${_prop})
      if(_incs)
        foreach(_inc ${_incs})
          string(APPEND _lines "include ${_t} ${_inc}\n")
        endforeach()
      endif()
    endforeach()
  endforeach()
  file(WRITE ${list_file} "${_lines}")
endfunction()

# wexmar_check_no_runtime(<target>)
function(wexmar_check_no_runtime target)
  set(_list ${CMAKE_BINARY_DIR}/${target}_reach.txt)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _wexmar_write_reach ${target} \"${_list}\")")
  add_test(NAME ${target}_free_of_runtime
    COMMAND ${CMAKE_COMMAND} -DREACH=${_list} -DFORBIDDEN=${CMAKE_SOURCE_DIR}/runtime
            -DSOURCES=${CMAKE_CURRENT_SOURCE_DIR} -P ${_WEXMAR_CHECK_SCRIPT})
  set_tests_properties(${target}_free_of_runtime PROPERTIES LABELS addin)
  # The check itself must fail on a list that reaches runtime/.
  add_test(NAME ${target}_runtime_check_fails_on_runtime
    COMMAND ${CMAKE_COMMAND} -DREACH=${CMAKE_CURRENT_SOURCE_DIR}/cmake/tests/reach_with_runtime.txt
            -DFORBIDDEN=/src/runtime -DSOURCES=${CMAKE_CURRENT_SOURCE_DIR}/cmake/tests
            -P ${_WEXMAR_CHECK_SCRIPT})
  set_tests_properties(${target}_runtime_check_fails_on_runtime PROPERTIES LABELS addin WILL_FAIL TRUE)
endfunction()
