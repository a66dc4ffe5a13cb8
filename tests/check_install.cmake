# Installs the build tree into a scratch prefix, runs the installed tool on
# a video file, then builds and runs a small consumer twice: through
# find_package(scd) and through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RunChecked.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The installed tool decodes a container through its FFmpeg module, which
# it finds in the package's private library directory by its run path.
if(EXISTS ${prefix}/bin/scdetect)
  unset(ENV{LD_LIBRARY_PATH})
  run(${prefix}/bin/scdetect -q -f csv ${SAMPLE})
  if(NOT last_output MATCHES ",cut,1,75,")
    message(FATAL_ERROR "the installed scdetect printed: ${last_output}")
  endif()
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer)
if(NOT last_output MATCHES "cut at frame 8")
  message(FATAL_ERROR "find_package consumer printed: ${last_output}")
endif()
run(${WORK_DIR}/cmake-build/analysis_consumer)
if(NOT last_output STREQUAL "cut at frame 20\n")
  message(FATAL_ERROR "find_package analysis consumer printed: ${last_output}")
endif()

file(GLOB pc_dirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pc_dirs}")
run(pkg-config --modversion scd)
string(STRIP "${last_output}" version)
if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "pkg-config version of scd is '${version}'")
endif()
set(version_defines -DPACKAGE_MAJOR=${CMAKE_MATCH_1} -DPACKAGE_MINOR=${CMAKE_MATCH_2}
  -DPACKAGE_PATCH=${CMAKE_MATCH_3})
run(pkg-config --cflags --libs scd)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(cc ${CONSUMER_DIR}/consumer.c ${version_defines} ${flags} -o ${WORK_DIR}/pc-consumer)
foreach(f IN LISTS flags)
  if(f MATCHES "^-L(.*)")
    set(ENV{LD_LIBRARY_PATH} "${CMAKE_MATCH_1}")
  endif()
endforeach()
run(${WORK_DIR}/pc-consumer)
if(NOT last_output MATCHES "cut at frame 8")
  message(FATAL_ERROR "pkg-config consumer printed: ${last_output}")
endif()

# The analysis' package names the detector's, and its version is the same.
run(pkg-config --modversion scd_analysis)
string(STRIP "${last_output}" analysis_version)
if(NOT analysis_version STREQUAL version)
  message(FATAL_ERROR "pkg-config version of scd_analysis is '${analysis_version}', of scd '${version}'")
endif()
run(pkg-config --cflags --libs scd_analysis)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(cc ${CONSUMER_DIR}/analysis_consumer.c ${version_defines} ${flags} -o ${WORK_DIR}/pc-analysis-consumer)
run(${WORK_DIR}/pc-analysis-consumer)
if(NOT last_output STREQUAL "cut at frame 20\n")
  message(FATAL_ERROR "pkg-config analysis consumer printed: ${last_output}")
endif()
