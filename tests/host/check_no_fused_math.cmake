# Fails if the library's code contains a fused multiply-add or -subtract
# (one rounding where the library's arithmetic has two). aarch64 compilers
# fuse a * b + c by default, so this shows that -ffp-contract=off reached
# every object; on x86-64 it shows that no kernel was built for FMA.
# OBJECTS: the library's objects, separated by "|"; LIBRARY: the shared
# library linked from them; OBJDUMP: the target's objdump.
string(REPLACE "|" ";" objects "${OBJECTS}")
# aarch64: fmadd fmsub fnmadd fnmsub (scalar), fmla fmls fmlal fmlsl (vector),
# bfmlal, fcmla. x86: vfmadd* vfmsub* vfnmadd* vfnmsub* vfmaddsub* vfmsubadd*
# (FMA3 and FMA4).
set(fused "^(b?fn?m(add|sub)|b?fml[as]l?[bt2]?|fcmla|vfn?m(add|sub)[a-z0-9]*)$")
# Plain multiplications, counted to show that the disassembly was read.
set(plain "^(fmul|v?mul[sp]d)$")
set(problems "")
set(multiplies 0)
foreach(file IN LISTS objects LIBRARY)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${file} OUTPUT_VARIABLE dis RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d ${file} failed")
  endif()
  get_filename_component(name "${file}" NAME)
  string(REPLACE "\n" ";" lines "${dis}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^ *[0-9a-f]+:[\t ]+([a-z0-9]+)")
      continue()
    endif()
    set(op "${CMAKE_MATCH_1}")
    if(op MATCHES "${fused}")
      list(APPEND problems "${name}: ${line}")
    elseif(op MATCHES "${plain}")
      math(EXPR multiplies "${multiplies} + 1")
    endif()
  endforeach()
endforeach()
if(problems)
  string(REPLACE ";" "\n  " problems "${problems}")
  message(FATAL_ERROR "fused multiply-add in the library:\n  ${problems}")
endif()
if(multiplies EQUAL 0)
  message(FATAL_ERROR "no floating-point multiplication found: was the disassembly read?")
endif()
message(STATUS "${multiplies} floating-point multiplications, none fused")
