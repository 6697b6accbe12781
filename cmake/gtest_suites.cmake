# Included by CTest before it runs the tests (a TEST_INCLUDE_FILES script; see dravel_tests in
# component.cmake): one CTest test per test suite of a GoogleTest executable, named
# <executable>.<suite> and run as `<executable> --gtest_filter=<suite>.*`. A process per suite, not
# per case: a test process of the sanitizer build takes about a CPU-second to start and end
# (registering its globals, the leak check's scan at exit), which per case was most of the cost
# of the unit tests. The list is read from the executable again only when it was built anew.
# Inputs: _suites_exe, _suites_name, _suites_cache.
if(NOT EXISTS "${_suites_exe}")
  add_test("${_suites_name}_NOT_BUILT" "${_suites_name}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${_suites_cache}" OR "${_suites_exe}" IS_NEWER_THAN "${_suites_cache}")
  execute_process(COMMAND "${_suites_exe}" --gtest_list_tests
                  OUTPUT_VARIABLE _suites_listing RESULT_VARIABLE _suites_result TIMEOUT 120)
  if(NOT _suites_result EQUAL 0)
    message(FATAL_ERROR "${_suites_exe} --gtest_list_tests failed (${_suites_result}):\n${_suites_listing}")
  endif()
  # The parameters' descriptions after "#" may hold anything, brackets too, which would bind the
  # lines of a CMake list together: only the names are kept.
  string(REGEX REPLACE "#[^\n]*" "" _suites_listing "${_suites_listing}")
  string(REGEX REPLACE "[][;]" "_" _suites_listing "${_suites_listing}")
  string(REPLACE "\n" ";" _suites_lines "${_suites_listing}")
  set(_suites_text "")
  set(_suites_current "")
  set(_suites_cases 0)
  # A suite's line is "Name." (a typed one "Name/0.  # TypeParam = ..."), its cases' lines are
  # indented below it.
  macro(_suites_flush)
    if(NOT _suites_current STREQUAL "")
      # Each case had two minutes of its own; the suite has them all, to at most half an hour.
      math(EXPR _suites_limit "120 * ${_suites_cases}")
      if(_suites_limit GREATER 1800)
        set(_suites_limit 1800)
      endif()
      string(APPEND _suites_text
             "add_test([=[${_suites_name}.${_suites_current}]=] [=[${_suites_exe}]=] "
             "[=[--gtest_filter=${_suites_current}.*]=])\n"
             "set_tests_properties([=[${_suites_name}.${_suites_current}]=] PROPERTIES "
             "TIMEOUT ${_suites_limit})\n")
    endif()
  endmacro()
  foreach(_suites_line IN LISTS _suites_lines)
    if(_suites_line MATCHES "^  ")
      math(EXPR _suites_cases "${_suites_cases} + 1")
    elseif(_suites_line MATCHES "^([^ #]+)\\.")
      _suites_flush()
      set(_suites_current "${CMAKE_MATCH_1}")
      set(_suites_cases 0)
    endif()
  endforeach()
  _suites_flush()
  file(WRITE "${_suites_cache}" "${_suites_text}")
endif()
include("${_suites_cache}")
