# Builds morvik.1 with help2man from the built tool: the top-level help and
# version, then each subcommand's own help as a section of its own.
# The command list is read from `morvik --help` itself.
# Called at build time: cmake -DMORVIK=... -DHELP2MAN=... -DSTATIC=... -DOUT=... -P make_man_page.cmake
include("${CMAKE_CURRENT_LIST_DIR}/tool_help.cmake")
morvik_help_commands("${MORVIK}" commands)
set(include_file "${OUT}.h2m")
file(READ "${STATIC}" text)
string(APPEND text "\n[COMMANDS]\n")
foreach(command IN LISTS commands)
  morvik_help_text("${MORVIK}" help ${command})
  # roff: backslashes doubled, lines starting with a dot or quote escaped.
  string(REPLACE "\\" "\\\\" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"morvik ${command}\"\n.nf\n${help}\n.fi\n")
endforeach()
file(WRITE "${include_file}" "${text}")
execute_process(COMMAND "${HELP2MAN}" --no-info --section=1
                        "--name=pitch tracks, semitone spectra and plots of sound files"
                        "--include=${include_file}" "--output=${OUT}" "${MORVIK}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${result}")
endif()
