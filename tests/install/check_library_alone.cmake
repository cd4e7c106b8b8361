# The library configures and builds where nothing but a compiler and CMake
# is found: GoogleTest, CLI11 and pkg-config hidden, the tests and the tool
# left out with a message that names what is missing. Run with -DSOURCE=,
# -DBINARY= (a scratch directory), -DGENERATOR= and -DCXX=, -DCC=.
cmake_minimum_required(VERSION 3.16)
file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
          -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DMORVIK_BUILD_EXAMPLES=OFF
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${out}\n${err}")
endif()
foreach(expected "not building the tests, missing: GoogleTest" "not building the tool, missing: pkg-config")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure output does not say \"${expected}\":\n${out}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}" --parallel 4 --target morvik morvik_static morvik_track
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the library alone does not build:\n${out}\n${err}")
endif()
if(EXISTS "${BINARY}/CTestTestfile.cmake")
  file(READ "${BINARY}/CTestTestfile.cmake" tests)
  if(tests MATCHES "add_test|subdirs")
    message(FATAL_ERROR "tests were configured although GoogleTest is hidden")
  endif()
endif()
file(REMOVE_RECURSE "${BINARY}")
message(STATUS "the library builds alone")
