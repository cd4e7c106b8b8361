# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu:
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# The tests run under user-mode qemu (CMAKE_CROSSCOMPILING_EMULATOR), which
# finds the target's C library and loader under /usr/aarch64-linux-gnu.
# Debian ships no GoogleTest for aarch64 on an x86 host: the tests build it
# from Debian's sources (/usr/src/googletest) with the cross compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(MORVIK_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(MORVIK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVIK_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
