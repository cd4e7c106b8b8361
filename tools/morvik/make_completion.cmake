# Builds the bash completion from the built tool's help texts: its commands,
# each command's options and the options that take a value of their own are
# filled into the template; the words some options take stay in the template.
# Called at build time: cmake -DMORVIK=... -DTEMPLATE=... -DOUT=... -P make_completion.cmake
include("${CMAKE_CURRENT_LIST_DIR}/tool_help.cmake")
morvik_help_commands("${MORVIK}" commands)
set(option_cases "")
set(all_taking "")
foreach(command IN LISTS commands)
  morvik_help_options("${MORVIK}" ${command} options taking)
  list(REMOVE_ITEM options -h)
  string(REPLACE ";" " " words "${options}")
  string(APPEND option_cases "            ${command}) options=\"${words}\" ;;\n")
  list(APPEND all_taking ${taking})
endforeach()
list(REMOVE_DUPLICATES all_taking)
list(SORT all_taking)
string(REPLACE ";" " " MORVIK_COMMANDS "${commands}")
string(REPLACE ";" " | " MORVIK_VALUE_OPTIONS "${all_taking}")
string(STRIP "${option_cases}" MORVIK_OPTION_CASES)
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
