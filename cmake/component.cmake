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

# Sources that keep to themselves in a unity build: each route file names its table ROUTES.
function(_dravel_unity_alone)
  set(alone ${ARGN})
  list(FILTER alone INCLUDE REGEX "(_routes|/router)\\.cpp$")
  if(alone)
    set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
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
  _dravel_unity_alone(${srcs})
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

# dravel_tests(<executable> DIR <tests dir> [EXCLUDE <subdir>...] DEPS <target>...)
# Natively every test case is its own CTest test; under Wine the executable runs once as a whole,
# which spares a Wine start per case. An excluded folder holds sources that other executables use
# too: they are built once, into a library of their own among the DEPS.
function(dravel_tests name)
  cmake_parse_arguments(T "" "DIR" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/fixtures/")
  foreach(ex ${T_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${T_DIR}/${ex}/")
  endforeach()
  _dravel_filter_platform(srcs)
  _dravel_unity_alone(${srcs})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # Test files each name their own helpers and keymaps alike: one translation unit each.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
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

