# A DLL as Windows hosts load it: named <target>.dll, the exports of its .def
# file under their plain names, the compiler's runtime linked in (only system
# DLLs, and for the companion morvik.dll, are imported), and a reproducible
# image at a fixed base of its own. The object libraries are the ones the DLL
# is linked from. Included from the top-level CMakeLists.txt, which applies it
# to morvik.dll; track/CMakeLists.txt applies it to morvik_track.dll.
function(morvik_windows_dll target image_base)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target})
  if(NOT MINGW)
    return()
  endif()
  foreach(objlib IN LISTS ARGN)
    # The 32-bit host may call with a stack aligned to 4 bytes only.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_compile_options(${objlib} PRIVATE -mstackrealign)
    endif()
    # Build paths must not reach the image.
    target_compile_options(${objlib} PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
  endforeach()
  target_link_options(${target} PRIVATE
    -static -static-libgcc -static-libstdc++
    "LINKER:--image-base=${image_base}"  # fixed base: no address depends on the build
    "LINKER:--no-insert-timestamp"       # no time stamp in the PE header
    "LINKER:--enable-stdcall-fixup"
    "LINKER:--exclude-all-symbols"       # the .def file alone names the exports
    "LINKER:-Map=${PROJECT_BINARY_DIR}/${target}.dll.map"  # what was linked in, for the tests
    -s)
endfunction()

morvik_windows_dll(morvik 0x6d6b0000 morvik_core morvik_alloc)
if(MINGW)
  # sqrt is the SSE2 instruction; without errno, no call into the C
  # library's sqrt (x87 on 32-bit) remains for negative arguments either.
  # (After -fno-fast-math, which would switch errno back on.)
  target_compile_options(morvik_numerics INTERFACE -fno-math-errno)
endif()
