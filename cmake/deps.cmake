# Dependency targets with one name in both builds. The cross build takes header-only libraries
# from a staging folder of links, never from /usr/include itself (glibc headers would shadow the
# mingw CRT), and finds no Debian package config (those point at Linux libraries).
if(WIN32)
  set(DRAVEL_STAGING ${CMAKE_BINARY_DIR}/staging/include)
  file(MAKE_DIRECTORY ${DRAVEL_STAGING})
  foreach(dir nlohmann fmt spdlog boost)
    if(NOT EXISTS ${DRAVEL_STAGING}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${DRAVEL_STAGING}/${dir} SYMBOLIC)
    endif()
  endforeach()

  add_library(dravel_dep_headers INTERFACE)
  target_include_directories(dravel_dep_headers SYSTEM INTERFACE ${DRAVEL_STAGING})
  # Asio picks its threads, mutexes and events by whether <pthread.h> (which libstdc++ of the
  # posix thread model pulls in) came before its own headers: win_* in one translation unit and
  # posix_* in another give its classes two layouts in one program, and the heap is corrupted
  # wherever the two meet. One choice for every translation unit.
  target_compile_definitions(dravel_dep_headers INTERFACE
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
    FMT_HEADER_ONLY BOOST_ALL_NO_LIB BOOST_ASIO_HAS_PTHREADS=1)
  add_library(dravel::json ALIAS dravel_dep_headers)
  add_library(dravel::fmt ALIAS dravel_dep_headers)
  add_library(dravel_spdlog INTERFACE)
  target_link_libraries(dravel_spdlog INTERFACE dravel_dep_headers)
  add_library(dravel::spdlog ALIAS dravel_spdlog)
  add_library(dravel_boost INTERFACE)
  target_link_libraries(dravel_boost INTERFACE dravel_dep_headers ws2_32 mswsock)
  add_library(dravel::boost ALIAS dravel_boost)

  # GCC bug 110572: with -std=c++23 and a static libstdc++, an out-of-line type_info::operator==
  # is defined twice. Link a copy of libstdc++.a in which that one symbol is weak.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                  OUTPUT_VARIABLE _stdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(_fixdir ${CMAKE_BINARY_DIR}/stdcxx-fix)
  if(NOT EXISTS ${_fixdir}/libstdc++.a)
    file(MAKE_DIRECTORY ${_fixdir})
    execute_process(COMMAND x86_64-w64-mingw32-objcopy --weaken-symbol=_ZNKSt9type_infoeqERKS_
                            ${_stdcxx} ${_fixdir}/libstdc++.a COMMAND_ERROR_IS_FATAL ANY)
  endif()
  add_link_options(-L${_fixdir})

  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  # Each test under Wine with a watchdog that prints its threads' stacks when it hangs.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/cmake/wine-test.sh;${CMAKE_BINARY_DIR}/wineprefix")
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(fmt REQUIRED)
  find_package(spdlog REQUIRED)
  find_package(Boost 1.81.0 REQUIRED CONFIG)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  add_library(dravel::json ALIAS nlohmann_json::nlohmann_json)
  add_library(dravel::fmt ALIAS fmt::fmt)
  add_library(dravel::spdlog ALIAS spdlog::spdlog)
  add_library(dravel_boost INTERFACE)
  target_link_libraries(dravel_boost INTERFACE Boost::headers Threads::Threads)
  add_library(dravel::boost ALIAS dravel_boost)
endif()

# The libraries of the shared core in one target, for the fuzz project around this one (the
# imported targets above are not visible there).
add_library(dravel_core_deps INTERFACE)
target_link_libraries(dravel_core_deps INTERFACE dravel::json dravel::fmt dravel::spdlog dravel::boost)

# dravel::sqlite -- SQLite, thread-safe build. Natively Debian's libsqlite3; the cross build
# compiles the amalgamation that scripts/setup.d/sqlite-mingw.sh builds from Debian's source
# package (Debian ships no mingw SQLite).
if(WIN32)
  set(DRAVEL_SQLITE_AMALGAMATION /var/cache/dravel/sqlite-amalgamation CACHE PATH
      "Folder holding sqlite3.c and sqlite3.h for the cross build")
  if(NOT EXISTS ${DRAVEL_SQLITE_AMALGAMATION}/sqlite3.c)
    message(FATAL_ERROR "No SQLite amalgamation in ${DRAVEL_SQLITE_AMALGAMATION}: run scripts/setup")
  endif()
  add_library(dravel_sqlite STATIC ${DRAVEL_SQLITE_AMALGAMATION}/sqlite3.c)
  target_include_directories(dravel_sqlite SYSTEM PUBLIC ${DRAVEL_SQLITE_AMALGAMATION})
  target_compile_definitions(dravel_sqlite PRIVATE SQLITE_THREADSAFE=1)
  # Third-party code: its warnings are not ours to fix, and -Werror must not trip on them.
  target_compile_options(dravel_sqlite PRIVATE -w)
  add_library(dravel::sqlite ALIAS dravel_sqlite)
else()
  find_package(SQLite3 REQUIRED)
  add_library(dravel::sqlite ALIAS SQLite::SQLite3)
endif()

# dravel::brotlidec -- the Brotli decoder of the embedded pages. Natively Debian's libbrotlidec;
# the cross build compiles the decoder's sources that scripts/setup.d/brotli-mingw.sh unpacks
# from Debian's source package.
if(WIN32)
  set(DRAVEL_BROTLI_SOURCE /var/cache/dravel/brotli-decoder CACHE PATH
      "Folder holding the Brotli decoder's c/ sources for the cross build")
  if(NOT EXISTS ${DRAVEL_BROTLI_SOURCE}/c/include/brotli/decode.h)
    message(FATAL_ERROR "No Brotli decoder sources in ${DRAVEL_BROTLI_SOURCE}: run scripts/setup")
  endif()
  file(GLOB _brotli_srcs ${DRAVEL_BROTLI_SOURCE}/c/common/*.c ${DRAVEL_BROTLI_SOURCE}/c/dec/*.c)
  add_library(dravel_brotlidec STATIC ${_brotli_srcs})
  target_include_directories(dravel_brotlidec SYSTEM PUBLIC ${DRAVEL_BROTLI_SOURCE}/c/include)
  target_compile_options(dravel_brotlidec PRIVATE -w)
  add_library(dravel::brotlidec ALIAS dravel_brotlidec)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  add_library(dravel::brotlidec ALIAS PkgConfig::BROTLIDEC)
endif()
