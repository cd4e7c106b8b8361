cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
# Fails if the library's objects (OBJECTS, separated by |) call a function of
# the C library's math (the results would depend on the platform), or, with
# X87=ON (32-bit), contain x87 instructions other than the loads and stores
# of doubles that the cdecl convention needs to return a double in st(0):
# those copy bits exactly under any precision control. All arithmetic must
# be SSE2.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(allowed fldl fstpl fldz fstp fld1 fxch)
foreach(obj IN LISTS objects)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${obj} OUTPUT_VARIABLE dis RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d ${obj} failed")
  endif()
  execute_process(COMMAND ${OBJDUMP} -t ${obj} OUTPUT_VARIABLE symbols)
  # LIBM_ALLOWED: a pattern of objects that may call it (bounds with room to spare, no output value).
  if(LIBM_ALLOWED AND obj MATCHES "${LIBM_ALLOWED}")
  elseif(symbols MATCHES "[ \t]_?_?(sqrt|pow|exp|exp2|log|log2|log10|sin|cos|tan|atan|atan2|fmod|floor|ceil|round|lround|lrint|ldexp|frexp)[fl]?\n")
    message(FATAL_ERROR "${obj} refers to the C library's ${CMAKE_MATCH_1}")
  endif()
  if(NOT X87)
    continue()
  endif()
  string(REPLACE "\n" ";" lines "${dis}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9a-f]+:[\t ]+(f[a-z0-9]*)[\t ]*(.*)$")
      set(op "${CMAKE_MATCH_1}")
      if(op STREQUAL "fstp" AND NOT CMAKE_MATCH_2 MATCHES "^%st")
        message(FATAL_ERROR "${obj}: x87 store of extended precision: ${line}")
      endif()
      if(NOT op IN_LIST allowed)
        message(FATAL_ERROR "${obj}: x87 instruction ${op}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
list(LENGTH objects count)
message(STATUS "${count} objects: no C library math, no x87 arithmetic (X87=${X87})")
