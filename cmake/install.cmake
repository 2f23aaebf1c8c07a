# SPDX-License-Identifier: MIT
# Install rules (APND_INSTALL): the command, the two static libraries with
# their headers, a CMake package (find_package(subprog) gives
# subprog::subprog and subprog::core), a pkg-config file for each (subprog,
# subprog-core) and the man pages. Every destination comes from
# GNUInstallDirs, so that `cmake --install build --prefix P` lays out a
# relocatable tree under P.
#
# Each rule belongs to one of two components, which are the two Debian
# packages (cmake/package.cmake): `apnd`, the command and its pages, and
# `subprog`, the library's development files (libsubprog-dev). What is
# installed is listed once, below: adding an archive, a pkg-config file or
# an example is adding one word to its list, a man page is adding the file.
include(CMakePackageConfigHelpers)

# The archives: CMake targets, exported as subprog::<EXPORT_NAME>.
set(subprog_install_archives subprog_core subprog)
# The pkg-config files: cmake/NAME.pc.in, installed as NAME.pc.
set(subprog_install_pc_files subprog subprog-core)
# The man pages: every doc/NAME.SECTION, in the component of its section
# (commands with the command, library calls with the library).
file(GLOB apnd_install_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.[1-9])
set(apnd_man_section_1 apnd)
set(apnd_man_section_3 subprog)
# The library's examples: files of the source tree, installed as they are
# into the library's doc folder, under examples/, with the Makefile that
# builds them against the installed library (it names each program too).
set(subprog_install_examples
  examples/README.md examples/Makefile
  examples/menu.c examples/mover.c examples/popup.cpp examples/cp437.c examples/utf8.cpp
  examples/showcase.cpp)

set(subprog_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/subprog)
set(subprog_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

option(APND_DEBIAN_PACKAGE
  "Install as the Debian packages lay it out, and set up CPack to make them (make package)" OFF)

# The doc folder of each component: Debian's are named after the packages.
if(APND_DEBIAN_PACKAGE)
  set(apnd_package_apnd apnd)
  set(apnd_package_subprog libsubprog-dev)
  set(apnd_doc_dir_apnd ${CMAKE_INSTALL_DATAROOTDIR}/doc/${apnd_package_apnd})
  set(apnd_doc_dir_subprog ${CMAKE_INSTALL_DATAROOTDIR}/doc/${apnd_package_subprog})
else()
  set(apnd_doc_dir_apnd ${CMAKE_INSTALL_DATAROOTDIR}/doc/apnd)
  set(apnd_doc_dir_subprog ${CMAKE_INSTALL_DATAROOTDIR}/doc/subprog)
endif()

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

# apnd_install_man_page(SOURCE DESTINATION COMPONENT): the page as it is;
# for the Debian package compressed (apnd_gzipped).
function(apnd_install_man_page source destination component)
  if(NOT APND_DEBIAN_PACKAGE)
    install(FILES ${source} DESTINATION ${destination} COMPONENT ${component})
    return()
  endif()
  get_filename_component(name ${source} NAME)
  apnd_gzipped(${source} ${PROJECT_BINARY_DIR}/man man_${name} page)
  install(FILES ${page} DESTINATION ${destination} COMPONENT ${component})
endfunction()

# -- the command --------------------------------------------------------------

if(TARGET apnd)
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
endif()

# -- the man pages --------------------------------------------------------------

foreach(page IN LISTS apnd_install_man_pages)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${name})
  set(component ${apnd_man_section_${section}})
  if(NOT component)
    message(FATAL_ERROR "doc/${name}: no component for man section ${section}: "
      "name one with set(apnd_man_section_${section} ...) in cmake/install.cmake")
  endif()
  # The command's pages go with the command, when there is one.
  if(component STREQUAL "apnd" AND NOT TARGET apnd)
    continue()
  endif()
  apnd_install_man_page(${page} ${CMAKE_INSTALL_MANDIR}/man${section} ${component})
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

foreach(example IN LISTS subprog_install_examples)
  install(FILES ${PROJECT_SOURCE_DIR}/${example}
    DESTINATION ${apnd_doc_dir_subprog}/examples
    COMPONENT subprog)
endforeach()

# The .pc files, made in two forms. Under the prefix /usr (the Debian
# package, or an install into /usr) with plain paths, which pkg-config
# leaves out as the system's own: `pkg-config --cflags subprog` gives no -I
# at all there. Under any other prefix relative to their own place
# (${pcfiledir}), so that the installed tree can be moved; the relative
# path from the .pc folder back to the prefix is computed here, since
# LIBDIR may have several levels. The form is chosen at install time, by
# the prefix installed to, so `cmake --install build --prefix P` gets the
# right one whatever prefix was configured. Neither names a language
# standard: the program's own -std (C++20 or later) stands.
file(RELATIVE_PATH subprog_pc_to_prefix
  ${CMAKE_INSTALL_PREFIX}/${subprog_pc_dir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" subprog_pc_to_prefix "${subprog_pc_to_prefix}")
# The subprog module's wrapped calls, as its CMake target has them.
set(subprog_pc_wrap "-Wl,${subprog_wrap_options}")
set(subprog_pc_files)
foreach(form IN ITEMS relocatable usr)
  if(form STREQUAL "usr")
    set(subprog_pc_prefix /usr)
  else()
    set(subprog_pc_prefix "\${pcfiledir}/${subprog_pc_to_prefix}")
  endif()
  foreach(pc IN LISTS subprog_install_pc_files)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in
      ${PROJECT_BINARY_DIR}/pkgconfig/${form}/${pc}.pc @ONLY)
  endforeach()
endforeach()
foreach(pc IN LISTS subprog_install_pc_files)
  string(APPEND subprog_pc_files
    " \"${PROJECT_BINARY_DIR}/pkgconfig/\${subprog_pc_form}/${pc}.pc\"")
endforeach()
if(IS_ABSOLUTE "${subprog_pc_dir}")
  set(subprog_pc_destination "${subprog_pc_dir}")
else()
  set(subprog_pc_destination "\${CMAKE_INSTALL_PREFIX}/${subprog_pc_dir}")
endif()
install(CODE "
  string(REGEX REPLACE \"/+$\" \"\" subprog_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(subprog_pc_prefix STREQUAL \"/usr\")
    set(subprog_pc_form usr)
  else()
    set(subprog_pc_form relocatable)
  endif()
  file(INSTALL DESTINATION \"${subprog_pc_destination}\" TYPE FILE FILES${subprog_pc_files})"
  COMPONENT subprog)

if(APND_DEBIAN_PACKAGE)
  include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
endif()
