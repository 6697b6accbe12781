# Compilations go through ccache when it is there. It caches those that use a precompiled header
# only when told not to look for macros and time macros the header may hide (the precompiled
# headers are libraries' headers, which use neither) and, for GCC, when the preprocessor marks
# where the header was taken; a precompiled header newer than the compilation is no reason to
# skip the cache either.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(ccache env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${ccache})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ccache})
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
endif()
