# SPDX-License-Identifier: MIT
# The Debian package of the command and the library (make package): CPack's
# DEB generator over the install rules of cmake/install.cmake, in a tree of
# its own configured with
#
#   -DAPND_DEBIAN_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr
#
# (scripts/package.sh does it), so that GNUInstallDirs gives Debian's
# places: the command in /usr/bin, its man page (compressed) in
# /usr/share/man/man1, the archives, the CMake package and the pkg-config
# files under /usr/lib/<multiarch>/, the headers in /usr/include/subprog.
# What this adds to the install: the copyright file and the lintian
# override for the static command.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package installs under /usr: configure with "
    "-DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does)")
endif()

set(apnd_deb_name apnd)
set(APND_PACKAGE_MAINTAINER "apnd developers <apnd@example.org>" CACHE STRING
  "The Maintainer field of the Debian package: NAME <ADDRESS>")

set(apnd_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${apnd_deb_name})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${apnd_doc_dir}
  COMPONENT apnd)

# The changelog, whose newest entry must be this version: a new version
# needs a new entry before it can be packaged.
set(apnd_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${apnd_changelog} apnd_changelog_top LIMIT_COUNT 1)
if(NOT apnd_changelog_top MATCHES "^${apnd_deb_name} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version "
    "${PROJECT_VERSION}: ${apnd_changelog_top}")
endif()
apnd_gzipped(${apnd_changelog} ${PROJECT_BINARY_DIR}/packaging deb_changelog apnd_changelog_gz)
install(FILES ${apnd_changelog_gz} DESTINATION ${apnd_doc_dir} COMPONENT apnd)

# The lintian override for the static command, under the tag its link
# draws (cmake/static_link.cmake chose the link); none for a shared one.
if(APND_STATIC AND APND_LINKS_STATIC_PIE)
  set(apnd_static_tag shared-library-lacks-prerequisites)
elseif(APND_STATIC AND APND_LINKS_STATIC)
  set(apnd_static_tag statically-linked-binary)
endif()
if(DEFINED apnd_static_tag)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/apnd.lintian-overrides.in
    ${PROJECT_BINARY_DIR}/packaging/apnd.lintian-overrides @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/apnd.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME ${apnd_deb_name}
    COMPONENT apnd)
endif()

# The archives without their debug information and the compiler's notes,
# as Debian ships static libraries (dh_strip does the same), and with no
# time stamps or owners inside.
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "The Debian package needs a strip program")
endif()
foreach(archive IN LISTS subprog_install_archives)
  install(CODE "
    set(archive \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${archive}>\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                            --remove-section=.note --enable-deterministic-archives \"\${archive}\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"stripping \${archive} failed\")
    endif()"
    COMPONENT subprog)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${apnd_deb_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "append DOS text files; console routine library")
set(CPACK_PACKAGE_DESCRIPTION [=[
apnd appends the text of a DOS text file to another one: it reads the
source in DOS text mode (CR bytes dropped, the text ends at the first
Ctrl-Z) and writes the destination in DOS text mode (each LF as CR LF), so
that the result is again a well-formed DOS text file.

The package also holds subprog, the static C++20 routine library beside
it: a DOS-style text console on the terminal, key-wait prompts, DOS
text-mode file streams, pseudo-random generators, an angle printer and
small numeric routines, with its headers, a CMake package and pkg-config
files.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${APND_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The command's shared libraries, if any (none when it is linked statically,
# the C library and the C++ runtime otherwise), from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Building against the library takes a C++20 compiler and its runtime; the
# command needs neither.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "g++ (>= 4:12) | clang (>= 1:14), pkg-config")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
