# Installs the build tree into a scratch prefix and imports the package from
# there, with nothing else on the library path: the module must find the
# installed libscd.so and run the tool's analysis.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(ENV{PYTHONPATH} ${prefix}/${PACKAGE_DIR})
unset(ENV{LD_LIBRARY_PATH})
execute_process(
  COMMAND ${PYTHON} -c "import scdetect; r = scdetect.analyze('${SAMPLE}'); print(scdetect.__file__, [c['frame'] for c in r['cuts']])"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^${prefix}/${PACKAGE_DIR}/scdetect/__init__.py \\[75, 151, 225\\]")
  message(FATAL_ERROR "the installed package printed: ${out}\n${err}")
endif()
