# Fails if the DLL's link map (MAP) shows any part of the C++ runtime or of
# the exception unwinder linked in: the library is built without exceptions,
# and with none of that machinery in the image nothing can be thrown out of
# an exported function.
file(READ ${MAP} map)
if(map MATCHES "(libstdc\\+\\+[^ \n]*\\.a\\([^)]*\\))")
  message(FATAL_ERROR "the C++ runtime is linked in: ${CMAKE_MATCH_1}")
endif()
if(map MATCHES "(libgcc_eh[^ \n]*\\.a\\([^)]*\\))")
  message(FATAL_ERROR "the exception unwinder is linked in: ${CMAKE_MATCH_1}")
endif()
foreach(symbol __cxa_throw __cxa_begin_catch _Unwind_RaiseException __gxx_personality_v0 __gxx_personality_seh0 __gxx_personality_sj0)
  if(map MATCHES "[ _]${symbol}[ \n]")
    message(FATAL_ERROR "${symbol} is part of the DLL")
  endif()
endforeach()
message(STATUS "no C++ runtime and no unwinder in the DLL")
