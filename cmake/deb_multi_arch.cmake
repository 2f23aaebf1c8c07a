# SPDX-License-Identifier: MIT
# Run by CPack once it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS
# of cmake/package.cmake), with CPACK_PACKAGE_FILES naming them: each
# package named in CPACK_APND_MULTI_ARCH_SAME gets the control field
# "Multi-Arch: same", for which CPack's DEB generator has no variable. The
# package is taken apart with dpkg-deb, the field added to its control
# file, and the package made again from the same files, owned by root as
# before; its md5sums stay right, since no file changes.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  string(REGEX MATCH "^[^_]+" package ${name})
  if(NOT package IN_LIST CPACK_APND_MULTI_ARCH_SAME)
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/multi-arch/${package})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}/multi-arch)
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree}
    RESULT_VARIABLE status TIMEOUT 300)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${deb} failed: ${status}")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  if(control MATCHES "(^|\n)Multi-Arch:")
    message(FATAL_ERROR "${name} has a Multi-Arch field already")
  endif()
  string(STRIP "${control}" control)
  file(WRITE ${tree}/DEBIAN/control "${control}\nMulti-Arch: same\n")
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
    RESULT_VARIABLE status TIMEOUT 300)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${tree} failed: ${status}")
  endif()
  file(REMOVE_RECURSE ${tree})
  message(STATUS "${name}: Multi-Arch: same")
endforeach()
