# Runs the README's Java example as a test: takes the first ```java block of
# the README's Java section, compiles it against the jar, then runs the
# command given after "--" (the test VM, with the compiled example added to
# its class path). Done when the test runs, so that an edit to the README
# can fail this test but never the configure step.
#
#   cmake -DREADME=... -DWORK_DIR=... -DJAVAC=... "-DJAVAC_FLAGS=..."
#         -DCLASS_PATH=... -P readme_example.cmake -- COMMAND...

file(READ ${README} text)
string(FIND "${text}" "\n## Java\n" at)
if(at GREATER_EQUAL 0)
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "\n```java\n" at)
endif()
if(at LESS 0)
  message(FATAL_ERROR "${README} has no ```java block in its \"## Java\" section")
endif()
math(EXPR at "${at} + 9")
string(SUBSTRING "${text}" ${at} -1 text)
string(FIND "${text}" "\n```" end)
if(end LESS 0)
  message(FATAL_ERROR "${README}: the ```java block in the Java section is not closed")
endif()
math(EXPR end "${end} + 1")
string(SUBSTRING "${text}" 0 ${end} example)

file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR}/PrintCuts.java "${example}")
separate_arguments(flags UNIX_COMMAND "${JAVAC_FLAGS}")
execute_process(
  COMMAND ${JAVAC} ${flags} -cp ${CLASS_PATH} -d ${WORK_DIR}/classes ${WORK_DIR}/PrintCuts.java
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README's Java example (${WORK_DIR}/PrintCuts.java) does not compile")
endif()

set(command "")
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "no command after --")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README example's test failed (exit status ${rc})")
endif()
