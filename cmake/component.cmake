# One static library and one test executable per component. Sources are found by globbing, so a
# new .cpp needs no CMake edit. Files under a posix/ folder build only natively, files under a
# win32/ folder only in the Windows cross build.
include(GoogleTest)

function(_dravel_filter_platform var)
  set(files ${${var}})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "/posix/")
  else()
    list(FILTER files EXCLUDE REGEX "/win32/")
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# dravel_component(<target> DIR <dir> [EXCLUDE <subdir>...] [DEPS <target>...])
function(dravel_component target)
  cmake_parse_arguments(C "" "DIR" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${C_DIR}/*.cpp ${C_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  foreach(ex ${C_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${C_DIR}/${ex}/")
  endforeach()
  _dravel_filter_platform(srcs)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${C_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${C_DEPS})
  endif()
endfunction()

# dravel_tests(<executable> DIR <tests dir> DEPS <target>...)
# Natively every test case is its own CTest test; under Wine the executable runs once as a whole,
# which spares a Wine start per case.
function(dravel_tests name)
  cmake_parse_arguments(T "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/fixtures/")
  _dravel_filter_platform(srcs)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_DEPS} dravel_test_support GTest::gmock GTest::gtest_main)
  set(fixtures ${T_DIR}/fixtures)
  if(WIN32)
    set(fixtures "Z:${fixtures}")
  endif()
  target_compile_definitions(${name} PRIVATE DRAVEL_FIXTURES_DIR="${fixtures}"
                                             DRAVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    # A Wine prefix of its own: its own wineserver, so its own desktop, keyboard hooks, injected
    # input and clipboard viewer chain, and the executables run side by side. The watchdog in
    # wine-test.sh ends a hung one and prints where it hangs.
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
      "${PROJECT_SOURCE_DIR}/cmake/wine-test.sh;${CMAKE_BINARY_DIR}/wineprefix-${name}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "${name}." PROPERTIES TIMEOUT 120)
  endif()
endfunction()
