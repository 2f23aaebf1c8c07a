# Install rules: the command, the two static libraries with their headers, a
# CMake package (find_package(subprog) gives subprog::subprog and
# subprog::core), a pkg-config file for each (subprog, subprog-core) and the
# man page. Every destination comes from GNUInstallDirs, so that
# `cmake --install build --prefix P` lays out a relocatable tree under P.
include(CMakePackageConfigHelpers)

set(subprog_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/subprog)

install(TARGETS apnd
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT apnd)

install(TARGETS subprog_core subprog
  EXPORT subprogTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  COMPONENT subprog
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/subprog
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT subprog
  FILES_MATCHING PATTERN "*.hpp")

install(EXPORT subprogTargets
  NAMESPACE subprog::
  DESTINATION ${subprog_cmake_dir}
  COMPONENT subprog)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/subprogConfig.cmake.in
  ${PROJECT_BINARY_DIR}/subprogConfig.cmake
  INSTALL_DESTINATION ${subprog_cmake_dir})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/subprogConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/subprogConfig.cmake
    ${PROJECT_BINARY_DIR}/subprogConfigVersion.cmake
  DESTINATION ${subprog_cmake_dir}
  COMPONENT subprog)

# The .pc file finds the prefix from its own place (${pcfiledir}), so the
# installed tree can be moved. The relative path from the .pc directory back
# to the prefix is computed here, since LIBDIR may have several levels.
set(subprog_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH subprog_pc_to_prefix
  ${CMAKE_INSTALL_PREFIX}/${subprog_pc_dir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" subprog_pc_to_prefix "${subprog_pc_to_prefix}")
# The subprog module's wrapped calls, as its CMake target has them.
set(subprog_pc_wrap "-Wl,${subprog_wrap_options}")
foreach(pc subprog subprog-core)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
    DESTINATION ${subprog_pc_dir}
    COMPONENT subprog)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/doc/apnd.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT apnd)
