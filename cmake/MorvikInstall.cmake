# Install rules and package files: the headers, the core's and the
# companion's libraries, a CMake package (imported targets morvik::morvik,
# morvik::morvik_static, morvik::morvik_track, morvik::morvik_track_static)
# and the pkg-config files morvik.pc and morvik_track.pc. Included from the
# top-level CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MORVIK_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/morvik"
    CACHE STRING "Where morvikConfig.cmake goes, relative to the install prefix")
set(MORVIK_INSTALL_VAMPDIR "lib/vamp" CACHE STRING
    "Where the Vamp plugin goes, relative to the install prefix (a directory Vamp hosts search)")
set(MORVIK_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
    CACHE STRING "Where morvik.pc goes, relative to the install prefix")

# The static library is C++ code: a consumer that links it with a C linker
# needs the C++ runtime and libm. Declare them so that C projects link it
# like any C library (harmless when the C++ driver links anyway).
set(MORVIK_RUNTIME_LIBS "")
if(NOT MSVC)
  if(APPLE OR CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
    set(MORVIK_RUNTIME_LIBS c++)
  else()
    set(MORVIK_RUNTIME_LIBS stdc++)
  endif()
  if(NOT APPLE)
    list(APPEND MORVIK_RUNTIME_LIBS m)
  endif()
endif()
target_link_libraries(morvik_static INTERFACE ${MORVIK_RUNTIME_LIBS})
set_target_properties(morvik_static PROPERTIES EXPORT_NAME morvik_static)
set_target_properties(morvik PROPERTIES EXPORT_NAME morvik)
set_target_properties(morvik_track PROPERTIES EXPORT_NAME morvik_track)
set_target_properties(morvik_track_static PROPERTIES EXPORT_NAME morvik_track_static)

install(TARGETS morvik morvik_static morvik_track morvik_track_static EXPORT morvikTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The targets name <prefix>/include for consumers; add the other directory
# only when the header goes elsewhere.
if(NOT CMAKE_INSTALL_INCLUDEDIR STREQUAL "include")
  foreach(target morvik morvik_static morvik_track morvik_track_static)
    target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  endforeach()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/morvik.h ${PROJECT_SOURCE_DIR}/track/include/morvik_track.h
              ${PROJECT_BINARY_DIR}/include/morvik_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT morvikTargets NAMESPACE morvik:: FILE morvikTargets.cmake
        DESTINATION ${MORVIK_INSTALL_CMAKEDIR})
set(MORVIK_VAMP_MODULE "morvik-vamp${CMAKE_SHARED_MODULE_SUFFIX}")
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/morvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/morvikConfig.cmake INSTALL_DESTINATION ${MORVIK_INSTALL_CMAKEDIR}
  PATH_VARS MORVIK_INSTALL_VAMPDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morvikConfig.cmake ${PROJECT_BINARY_DIR}/morvikConfigVersion.cmake
        DESTINATION ${MORVIK_INSTALL_CMAKEDIR})

# morvik.pc finds its prefix from its own location (${pcfiledir}), so the
# tree can be installed with `cmake --install --prefix` anywhere and moved.
set(MORVIK_PC_LIBS_PRIVATE "")
foreach(lib IN LISTS MORVIK_RUNTIME_LIBS)
  string(APPEND MORVIK_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
string(STRIP "${MORVIK_PC_LIBS_PRIVATE}" MORVIK_PC_LIBS_PRIVATE)
if(IS_ABSOLUTE "${MORVIK_INSTALL_PKGCONFIGDIR}")
  set(MORVIK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix "/root/${MORVIK_INSTALL_PKGCONFIGDIR}" "/root")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(MORVIK_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(MORVIK_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(MORVIK_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/morvik.pc.in ${PROJECT_BINARY_DIR}/morvik.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/morvik_track.pc.in ${PROJECT_BINARY_DIR}/morvik_track.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morvik.pc ${PROJECT_BINARY_DIR}/morvik_track.pc
        DESTINATION ${MORVIK_INSTALL_PKGCONFIGDIR})
