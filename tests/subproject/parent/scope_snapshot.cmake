# SPDX-License-Identifier: MIT
# Included by the parent project: writes what its scope holds to
# ${CMAKE_BINARY_DIR}/${parent_snapshot_file}, one line an item, sorted:
# "variable NAME=VALUE" for every variable of the scope (this file's own,
# parent_snapshot_*, and those that name the file being read left out), and
# "policy CMPNNNN=SETTING" for every policy this CMake knows. Read where it
# is included: include() reads the policies of the scope it is called from.
get_cmake_property(parent_snapshot_names VARIABLES)
list(SORT parent_snapshot_names)
set(parent_snapshot_text "")
foreach(parent_snapshot_name IN LISTS parent_snapshot_names)
  if(parent_snapshot_name MATCHES "^(parent_snapshot_|CMAKE_CURRENT_LIST_|CMAKE_PARENT_LIST_FILE$)")
    continue()
  endif()
  string(REPLACE "\n" "\\n" parent_snapshot_value "${${parent_snapshot_name}}")
  string(APPEND parent_snapshot_text "variable ${parent_snapshot_name}=${parent_snapshot_value}\n")
endforeach()
# CMP0000 to CMP0999: the number's last four digits.
foreach(parent_snapshot_number RANGE 10000 10999)
  string(SUBSTRING ${parent_snapshot_number} 1 4 parent_snapshot_digits)
  set(parent_snapshot_policy CMP${parent_snapshot_digits})
  if(NOT POLICY ${parent_snapshot_policy})
    continue()
  endif()
  cmake_policy(GET ${parent_snapshot_policy} parent_snapshot_setting)
  string(APPEND parent_snapshot_text
    "policy ${parent_snapshot_policy}=${parent_snapshot_setting}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/${parent_snapshot_file} "${parent_snapshot_text}")
