# SPDX-License-Identifier: MIT
# The version block of a program file, from the project's version a.b.c.d (parts it lacks are 0).
# Writes NAMEVersionBlock.cpp into the calling folder's build folder, which defines the block and
# NAMEVersionBlockAddress(), and sets OUT_VAR to the file's path.
function(tolvane_version_block name out_var)
  string(REPLACE "." ";" parts "${TOLVANE_FILE_VERSION}")
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    list(LENGTH parts count)
  endwhile()
  list(GET parts 0 TOLVANE_VERSION_A)
  list(GET parts 1 TOLVANE_VERSION_B)
  list(GET parts 2 TOLVANE_VERSION_C)
  list(GET parts 3 TOLVANE_VERSION_D)
  set(VERSION_BLOCK_NAME "${name}")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}VersionBlock.cpp")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionBlock.cpp.in" "${file}" @ONLY)
  set(${out_var} "${file}" PARENT_SCOPE)
endfunction()
