# Configures and builds the two libraries with every optional part switched off,
# then checks that the configure step looked up none of the dependencies of
# those parts: each lookup leaves its result in the cache, found or not.
file(REMOVE_RECURSE ${WORK_DIR})

set(switches
  -DSCD_BUILD_CLI=OFF -DSCD_BUILD_TESTS=OFF -DSCD_BUILD_EXAMPLES=OFF
  -DSCD_BUILD_JAVA=OFF -DSCD_BUILD_BENCHMARKS=OFF -DSCD_BUILD_FUZZERS=OFF)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${switches}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the library alone failed:\n${out}\n${err}")
endif()

# Cache entries that FindPkgConfig/pkg_check_modules (FFmpeg), the config
# files of CLI11, nlohmann_json, GTest and benchmark, FindGTest, FindPNG,
# find_program(valgrind), the JDK's (FindJNI, FindJava, the javac lookup)
# and Python's create.
file(STRINGS ${WORK_DIR}/CMakeCache.txt entries REGEX "^[A-Za-z_][A-Za-z0-9_]*:")
set(looked_up "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "^[A-Za-z0-9_]+" name "${entry}")
  if(name MATCHES "^(PKG_CONFIG_|__pkg_config|FFMPEG_|CLI11_|nlohmann_json_|GTEST_|GTest_|GMOCK_|benchmark_|PNG_|ZLIB_|VALGRIND|JAVA_|JNI_|Java_|SCD_JAVAC|Python3_|_Python3_|pybind11_)")
    list(APPEND looked_up ${name})
  endif()
endforeach()
if(looked_up)
  message(FATAL_ERROR "configuring the library alone looked up: ${looked_up}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target scd scd_analysis_shared
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the library alone failed:\n${out}\n${err}")
endif()
