# cmake -DLIBRARY=<shared library> -P checkexports.cmake
# Fails unless the library's defined dynamic symbols are exactly the four
# entry points of an in-process server.
execute_process(COMMAND nm -D --defined-only --format=just-symbols ${LIBRARY}
  OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "\n$" "" _out "${_out}")
string(REPLACE "\n" ";" _symbols "${_out}")
# Version nodes are not symbols of the library's code.
list(FILTER _symbols EXCLUDE REGEX "^(VERS_|GLIBC_|$)")
list(SORT _symbols)
set(_expected DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
if(NOT _symbols STREQUAL _expected)
  message(FATAL_ERROR "exported: ${_symbols}\nexpected: ${_expected}")
endif()
message(STATUS "exports: ${_symbols}")
