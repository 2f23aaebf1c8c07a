# SPDX-License-Identifier: MIT
# The Debian packages (make package): CPack's DEB generator over the install
# rules of cmake/install.cmake, one package a component, in a tree of its
# own configured with
#
#   -DAPND_DEBIAN_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr
#
# (scripts/package.sh does it), so that GNUInstallDirs gives Debian's
# places. As Debian ships a command and a static library, from one source
# package `apnd`:
#
#   apnd            the command in /usr/bin, its man page (compressed) in
#                   /usr/share/man/man1, and the lintian override for the
#                   static command
#   libsubprog-dev  the archives, the CMake package and the pkg-config
#                   files under /usr/lib/<multiarch>/, the headers in
#                   /usr/include/subprog, the section 3 man pages and the
#                   examples when there are any
#
# and in each one's /usr/share/doc/PACKAGE the copyright file and the
# changelog, which this adds to the install.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package installs under /usr: configure with "
    "-DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does)")
endif()
if(NOT TARGET apnd)
  message(FATAL_ERROR "The Debian packages hold the command: configure with "
    "APND_BUILD_COMMAND=ON (scripts/package.sh does)")
endif()

set(apnd_deb_source apnd)
set(APND_PACKAGE_MAINTAINER "apnd developers <apnd@example.org>" CACHE STRING
  "The Maintainer field of the Debian packages: NAME <ADDRESS>")

# The changelog, whose newest entry must be this version: a new version
# needs a new entry before it can be packaged. Its package name is the
# source package's, in both packages.
set(apnd_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${apnd_changelog} apnd_changelog_top LIMIT_COUNT 1)
if(NOT apnd_changelog_top MATCHES "^${apnd_deb_source} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not "
    "${apnd_deb_source} version ${PROJECT_VERSION}: ${apnd_changelog_top}")
endif()
apnd_gzipped(${apnd_changelog} ${PROJECT_BINARY_DIR}/packaging deb_changelog apnd_changelog_gz)
foreach(component IN ITEMS apnd subprog)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${apnd_changelog_gz}
    DESTINATION ${apnd_doc_dir_${component}}
    COMPONENT ${component})
endforeach()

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
    RENAME ${apnd_package_apnd}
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

# What a program built against the archives needs, stated as Debian's
# static-library -dev packages state it: the C library's development files
# and those of the C++ standard library the archives were compiled
# against, the package that holds the libstdc++ this compiler links.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
  OUTPUT_VARIABLE apnd_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE apnd_status TIMEOUT 60)
if(apnd_status EQUAL 0 AND IS_ABSOLUTE "${apnd_libstdcxx}")
  execute_process(COMMAND dpkg-query --search ${apnd_libstdcxx}
    OUTPUT_VARIABLE apnd_libstdcxx_owner OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE apnd_status TIMEOUT 60)
endif()
string(REGEX MATCH "^libstdc\\+\\+-[0-9]+-dev" apnd_libstdcxx_dev "${apnd_libstdcxx_owner}")
if(NOT apnd_libstdcxx_dev)
  message(FATAL_ERROR "No Debian package found for ${CMAKE_CXX_COMPILER}'s libstdc++ "
    "(${apnd_libstdcxx}: ${apnd_libstdcxx_owner})")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL apnd subprog)
set(CPACK_PACKAGE_NAME ${apnd_deb_source})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The install runs with the prefix /usr itself and the package's tree as
# DESTDIR, so that the rules that look at the prefix (the form of the .pc
# files) see the one the files are for.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${APND_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_APND_PACKAGE_NAME ${apnd_package_apnd})
set(CPACK_DEBIAN_APND_PACKAGE_SECTION utils)
# The command's shared libraries, if any (none when it is linked statically,
# the C library and the C++ runtime otherwise), from dpkg-shlibdeps.
set(CPACK_DEBIAN_APND_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_APND_DESCRIPTION [=[
append one DOS text file to another
apnd appends the text of a DOS text file to another one: it reads the
source in DOS text mode (CR bytes dropped, the text ends at the first
Ctrl-Z) and writes the destination in DOS text mode (each LF as CR LF), so
that the result is again a well-formed DOS text file.]=])

set(CPACK_DEBIAN_SUBPROG_PACKAGE_NAME ${apnd_package_subprog})
set(CPACK_DEBIAN_SUBPROG_PACKAGE_SOURCE ${apnd_deb_source})
set(CPACK_DEBIAN_SUBPROG_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_SUBPROG_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_SUBPROG_PACKAGE_DEPENDS "libc6-dev | libc-dev, ${apnd_libstdcxx_dev}")
set(CPACK_DEBIAN_SUBPROG_DESCRIPTION [=[
C++20 library of DOS-style console routines - development files
subprog is a static C++20 library of DOS-style console routines: a
DOS-style text console on the terminal, key-wait prompts, DOS text-mode
file streams, pseudo-random generators, an angle printer and small numeric
routines.

This package contains the development files: the static archives, the
headers, a CMake package and the pkg-config files subprog and
subprog-core.]=])
# Its files lie in the multiarch library folder or are the same for every
# architecture: Multi-Arch: same, which CPack has no variable for, is added
# to the package once it is made (cmake/deb_multi_arch.cmake).
set(CPACK_APND_MULTI_ARCH_SAME ${apnd_package_subprog})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_multi_arch.cmake)

# Each description above begins with its own synopsis. CPack puts
# CPACK_PACKAGE_DESCRIPTION_SUMMARY, which defaults to the project's
# DESCRIPTION, in front of every component's description unless it is
# left at CPack's own placeholder: the project's DESCRIPTION is hidden from
# CPack here for that.
block()
  set(CMAKE_PROJECT_DESCRIPTION "")
  include(CPack)
endblock()
