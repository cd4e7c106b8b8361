# morvik_track.dll as Windows hosts load it, like morvik.dll: named
# morvik_track.dll, the exports of track/exports/morvik_track.def under
# their plain names, the compiler's runtime linked in (only system DLLs and
# morvik.dll are imported), and a reproducible image. Included from
# track/CMakeLists.txt.
set_target_properties(morvik_track PROPERTIES PREFIX "" OUTPUT_NAME morvik_track)
if(MINGW)
  # The 32-bit host may call with a stack aligned to 4 bytes only.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(morvik_track_objects PRIVATE -mstackrealign)
    target_compile_options(morvik_track_alloc PRIVATE -mstackrealign)
  endif()
  target_link_options(morvik_track PRIVATE
    -static -static-libgcc -static-libstdc++
    "LINKER:--image-base=0x6d740000"   # fixed base, apart from morvik.dll's
    "LINKER:--no-insert-timestamp"
    "LINKER:--enable-stdcall-fixup"
    "LINKER:--exclude-all-symbols"     # the .def file alone names the exports
    "LINKER:-Map=${PROJECT_BINARY_DIR}/morvik_track.dll.map"
    -s)
  target_compile_options(morvik_track_objects PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
  target_compile_options(morvik_track_alloc PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
endif()
