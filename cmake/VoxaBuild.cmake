# Shared build settings and the helper every subsystem directory uses.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# lld links the big test binaries several times faster than bfd.
include(CheckCXXSourceCompiles)
find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

set(VOXA_WARNINGS -Wall -Wextra)

if(VOXA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Enumerations reach the library from C callers as plain integers and are
    # range-checked where they arrive (the tests pass out-of-range codes on
    # purpose); clang's enum check would report those very checks.
    add_compile_options(-fno-sanitize=enum)
  endif()
elseif(VOXA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VOXA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VOXA_SANITIZE must be empty, 'address' or 'thread'")
endif()

# The shared library is linked with every symbol resolved, except where the
# runtime of an instrumented build lives in the executable: clang links its
# sanitizer and coverage runtimes into programs only, so a shared library
# leaves __asan_*, __tsan_* and __sanitizer_cov_* to the program that loads it.
set(VOXA_NO_UNDEFINED_LINK_OPTION -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (NOT VOXA_SANITIZE STREQUAL "" OR VOXA_BUILD_FUZZERS))
  set(VOXA_NO_UNDEFINED_LINK_OPTION "")
endif()

# Public headers live beside their sources in these directories.
set(VOXA_PUBLIC_INCLUDE_DIRS "${CMAKE_SOURCE_DIR}/port;${CMAKE_SOURCE_DIR}/vcore;${CMAKE_SOURCE_DIR}/alg;${CMAKE_SOURCE_DIR}/zek;${CMAKE_SOURCE_DIR}/zek/zeksf_frmts;${CMAKE_SOURCE_DIR}/zek/zeksf_frmts/generic;${CMAKE_SOURCE_DIR}/frmts;${CMAKE_SOURCE_DIR}/apps"
    CACHE INTERNAL "")

# voxa_add_objects(NAME SOURCES... [LINK libs...] [PCH headers...])
# Makes an object library that goes into libvoxa and into the static archive
# the tests link.
function(voxa_add_objects name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;PCH;INCLUDES" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VOXA_WARNINGS})
  target_compile_definitions(${name} PRIVATE VOXA_BUILDING_LIBRARY)
  target_include_directories(${name} PUBLIC ${VOXA_PUBLIC_INCLUDE_DIRS}
                             PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_INCLUDES})
  if(ARG_LINK)
    # Object libraries take include paths and flags from their dependencies.
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
    set_property(GLOBAL APPEND PROPERTY VOXA_LINK_LIBS ${ARG_LINK})
  endif()
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  endif()
  set_property(GLOBAL APPEND PROPERTY VOXA_OBJECT_LIBS ${name})
endfunction()

# voxa_path_from_libdir(OUT DIR): an installation directory (relative to the
# prefix, or absolute) as the library resolves it at run time: relative to
# the directory it was loaded from, or absolute.
function(voxa_path_from_libdir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  elseif(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  else()
    file(RELATIVE_PATH rel "/prefix/${CMAKE_INSTALL_LIBDIR}" "/prefix/${dir}")
    if(rel STREQUAL "")
      set(rel ".")
    endif()
    set(${out} "${rel}" PARENT_SCOPE)
  endif()
endfunction()

# voxa_add_test(NAME SOURCES...): one GoogleTest binary per subsystem group.
function(voxa_add_test name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${VOXA_WARNINGS})
  target_link_libraries(${name} PRIVATE voxa_test_main voxa_static GTest::gtest GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # The support files in the source tree, for tests of code that finds them.
  target_compile_definitions(${name} PRIVATE
                             VOXA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  # Sanitizer builds run several times slower.
  set(_timeout 120)
  if(VOXA_SANITIZE)
    set(_timeout 600)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES TIMEOUT ${_timeout})
endfunction()

# voxa_group_sources(OUT DIR): the test sources of one group directory.
# -DVOXA_TEST_ONLY=<regex> keeps only the matching ones, for working on one
# module while others are in flux.
function(voxa_group_sources out dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(VOXA_TEST_ONLY AND files)
    list(FILTER files INCLUDE REGEX "${VOXA_TEST_ONLY}")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
