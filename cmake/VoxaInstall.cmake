# The pkg-config file and the CMake package of the installed library.
# Included from the top-level CMakeLists.txt once the library target exists;
# _links holds what the library links privately.

include(CMakePackageConfigHelpers)

# Private requirements of the pkg-config file: the pkg-config modules of the
# Debian dependencies, then plain libraries. They matter to static linking
# and to the headers' include paths only; the shared library brings its own.
set(_pc_requires "")
set(_pc_libs "")
foreach(lib IN LISTS _links)
  if(lib MATCHES "^PkgConfig::(.+)$")
    # The module names the check was given, from the cache so that checks
    # made in subdirectories are seen too.
    set(_args "${__pkg_config_arguments_${CMAKE_MATCH_1}}")
    list(FILTER _args EXCLUDE REGEX
         "^(REQUIRED|QUIET|IMPORTED_TARGET|GLOBAL|NO_CMAKE_PATH|NO_CMAKE_ENVIRONMENT_PATH)$")
    list(APPEND _pc_requires ${_args})
  elseif(lib STREQUAL "ZLIB::ZLIB")
    list(APPEND _pc_requires zlib)
  elseif(lib STREQUAL "TIFF::TIFF")
    list(APPEND _pc_requires libtiff-4)
  elseif(lib STREQUAL "Threads::Threads")
    list(APPEND _pc_libs -pthread)
  elseif(TARGET "${lib}")
    # Another imported target: its file, when it has one.
    get_target_property(_loc "${lib}" IMPORTED_LOCATION)
    if(_loc)
      get_filename_component(_name "${_loc}" NAME_WE)
      string(REGEX REPLACE "^lib" "" _name "${_name}")
      list(APPEND _pc_libs "-l${_name}")
    endif()
  elseif(IS_ABSOLUTE "${lib}")
    get_filename_component(_name "${lib}" NAME_WE)
    string(REGEX REPLACE "^lib" "" _name "${_name}")
    list(APPEND _pc_libs "-l${_name}")
  elseif(lib MATCHES "^-")
    list(APPEND _pc_libs "${lib}")
  elseif(lib)
    list(APPEND _pc_libs "-l${lib}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _pc_requires)
list(REMOVE_DUPLICATES _pc_libs)
list(JOIN _pc_requires " " VOXA_PC_REQUIRES_PRIVATE)
list(JOIN _pc_libs " " VOXA_PC_LIBS_PRIVATE)

# The file finds its prefix from its own place, so a tree installed with
# "cmake --install --prefix P" or moved afterwards stays consistent.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VOXA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" _pc_to_prefix "${_pc_to_prefix}")
  set(VOXA_PC_PREFIX "\${pcfiledir}/${_pc_to_prefix}")
endif()
foreach(var LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${var}}")
    set(VOXA_PC_${var} "${CMAKE_INSTALL_${var}}")
  else()
    set(VOXA_PC_${var} "\${prefix}/${CMAKE_INSTALL_${var}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/libvoxa.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/libvoxa.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/libvoxa.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# find_package(libvoxa CONFIG) gives the imported target libvoxa::voxa.
set(VOXA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/libvoxa)
install(EXPORT libvoxaTargets NAMESPACE libvoxa::
        DESTINATION ${VOXA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/libvoxaConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/libvoxaConfig.cmake
                              INSTALL_DESTINATION ${VOXA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/libvoxaConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/libvoxaConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/libvoxaConfigVersion.cmake
        DESTINATION ${VOXA_CMAKE_DIR})
