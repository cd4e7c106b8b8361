# morvik.dll as Windows hosts load it: named morvik.dll, the seven exports of
# exports/morvik.def under their plain names, the compiler's runtime linked
# in (only system DLLs are imported), and a reproducible image.
set_target_properties(morvik PROPERTIES PREFIX "" OUTPUT_NAME morvik)
if(MINGW)
  # The 32-bit host may call with a stack aligned to 4 bytes only.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(morvik_core PRIVATE -mstackrealign)
    target_compile_options(morvik_alloc PRIVATE -mstackrealign)
  endif()
  target_link_options(morvik PRIVATE
    -static -static-libgcc -static-libstdc++
    "LINKER:--image-base=0x6d6b0000"   # fixed base: no address depends on the build
    "LINKER:--no-insert-timestamp"     # no time stamp in the PE header
    "LINKER:--enable-stdcall-fixup"
    "LINKER:--exclude-all-symbols"     # the .def file alone names the exports
    "LINKER:-Map=${CMAKE_CURRENT_BINARY_DIR}/morvik.dll.map"  # what was linked in, for the tests
    -s)
  # sqrt is the SSE2 instruction; without errno, no call into the C
  # library's sqrt (x87 on 32-bit) remains for negative arguments either.
  # (After -fno-fast-math, which would switch errno back on.)
  target_compile_options(morvik_numerics INTERFACE -fno-math-errno)
  # Build paths must not reach the image.
  target_compile_options(morvik_core PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
  target_compile_options(morvik_alloc PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
endif()
