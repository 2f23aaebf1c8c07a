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
foreach(parent_snapshot_number RANGE 0 999)
  string(LENGTH "000${parent_snapshot_number}" parent_snapshot_length)
  math(EXPR parent_snapshot_length "${parent_snapshot_length} - 4")
  string(SUBSTRING "000${parent_snapshot_number}" ${parent_snapshot_length} 4 parent_snapshot_number)
  if(NOT POLICY CMP${parent_snapshot_number})
    continue()
  endif()
  cmake_policy(GET CMP${parent_snapshot_number} parent_snapshot_setting)
  string(APPEND parent_snapshot_text "policy CMP${parent_snapshot_number}=${parent_snapshot_setting}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/${parent_snapshot_file} "${parent_snapshot_text}")
