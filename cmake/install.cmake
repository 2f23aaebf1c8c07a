# SPDX-License-Identifier: MIT
# Install rules: the command, the two static libraries with their headers, a
# CMake package (find_package(subprog) gives subprog::subprog and
# subprog::core), a pkg-config file for each (subprog, subprog-core) and the
# man page. Every destination comes from GNUInstallDirs, so that
# `cmake --install build --prefix P` lays out a relocatable tree under P.
#
# What is installed is listed once, below: adding an archive, a pkg-config
# file or a man page is adding one word to its list. The Debian package
# (cmake/package.cmake) is made from these same rules.
include(CMakePackageConfigHelpers)

# The archives: CMake targets, exported as subprog::<EXPORT_NAME>.
set(subprog_install_archives subprog_core subprog)
# The pkg-config files: cmake/NAME.pc.in, installed as NAME.pc.
set(subprog_install_pc_files subprog subprog-core)
# The man pages: doc/NAME.SECTION.
set(apnd_install_man_pages apnd.1)

set(subprog_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/subprog)
set(subprog_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

option(APND_DEBIAN_PACKAGE
  "Install as the Debian package lays it out, and set up CPack to make it (make package)" OFF)

# apnd_gzipped(SOURCE DIR TARGET OUT): DIR/NAME.gz made from SOURCE by
# TARGET (part of every build), compressed as Debian installs man pages and
# changelogs (gzip -9n: no name or time stamp inside, so the same file gives
# the same bytes); OUT gets its path.
function(apnd_gzipped source dir target out)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
    COMMAND gzip -9nf ${dir}/${name}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${dir}/${name}.gz)
  set(${out} ${dir}/${name}.gz PARENT_SCOPE)
endfunction()

# apnd_install_man_page(SOURCE DESTINATION): the page as it is; for the
# Debian package compressed (apnd_gzipped).
function(apnd_install_man_page source destination)
  if(NOT APND_DEBIAN_PACKAGE)
    install(FILES ${source} DESTINATION ${destination} COMPONENT apnd)
    return()
  endif()
  get_filename_component(name ${source} NAME)
  apnd_gzipped(${source} ${PROJECT_BINARY_DIR}/man man_${name} page)
  install(FILES ${page} DESTINATION ${destination} COMPONENT apnd)
endfunction()

# -- the command --------------------------------------------------------------

install(TARGETS apnd
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT apnd)

# The command goes in stripped: its debug information is most of its size
# in the default RelWithDebInfo build, and stays with the build tree's apnd
# for the debugger. Stripped once more by `cmake --install --strip`,
# harmlessly.
if(CMAKE_STRIP)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(apnd_installed_command "${CMAKE_INSTALL_BINDIR}/apnd")
  else()
    set(apnd_installed_command "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/apnd")
  endif()
  install(CODE "
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}${apnd_installed_command}\"
                    RESULT_VARIABLE apnd_strip_status)
    if(NOT apnd_strip_status EQUAL 0)
      message(FATAL_ERROR \"stripping \$ENV{DESTDIR}${apnd_installed_command} failed\")
    endif()"
    COMPONENT apnd)
else()
  message(STATUS "apnd: no strip program found; the command installs with its symbols")
endif()

foreach(page IN LISTS apnd_install_man_pages)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  apnd_install_man_page(${PROJECT_SOURCE_DIR}/doc/${page}
    ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# -- the library ----------------------------------------------------------------

install(TARGETS ${subprog_install_archives}
  EXPORT subprogTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  COMPONENT subprog
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/subprog
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT subprog
  FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h")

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

# The .pc files find the prefix from their own place (${pcfiledir}), so the
# installed tree can be moved. The relative path from the .pc directory back
# to the prefix is computed here, since LIBDIR may have several levels.
file(RELATIVE_PATH subprog_pc_to_prefix
  ${CMAKE_INSTALL_PREFIX}/${subprog_pc_dir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" subprog_pc_to_prefix "${subprog_pc_to_prefix}")
# The subprog module's wrapped calls, as its CMake target has them.
set(subprog_pc_wrap "-Wl,${subprog_wrap_options}")
foreach(pc IN LISTS subprog_install_pc_files)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
    DESTINATION ${subprog_pc_dir}
    COMPONENT subprog)
endforeach()

if(APND_DEBIAN_PACKAGE)
  include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
endif()
