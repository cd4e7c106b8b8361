# Runs cross-built Windows programs under wine: no debug output, no display,
# and a prefix of its own under the build directory (created on first use).
find_program(MORVIK_WINE wine)
if(MORVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
      WINEDLLOVERRIDES=mscoree,mshtml= --unset=DISPLAY --unset=WAYLAND_DISPLAY ${MORVIK_WINE})
endif()
