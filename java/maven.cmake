# The Maven repository that the build lays out and `cmake --install` installs
# under share/maven-repo: com.quindel:scene-change-detection with scd.jar (and
# the native libraries inside it), its pom, sources and javadoc jars and checksums.
# Included from java/CMakeLists.txt once scd.jar is defined.
set(maven_group com/quindel)
set(maven_artifact scene-change-detection)
set(maven_stage ${CMAKE_CURRENT_BINARY_DIR}/maven)
set(SCD_MAVEN_REPO ${CMAKE_CURRENT_BINARY_DIR}/maven-repo)
set(maven_version_dir ${SCD_MAVEN_REPO}/${maven_group}/${maven_artifact}/${PROJECT_VERSION})

configure_file(maven/pom.xml.in ${maven_stage}/pom.xml @ONLY)

file(GLOB_RECURSE maven_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/main/java/*.java)
set(sources_jar ${maven_stage}/sources.jar)
add_custom_command(OUTPUT ${sources_jar}
  COMMAND ${Java_JAR_EXECUTABLE} --create --file ${sources_jar}
    -C ${CMAKE_CURRENT_SOURCE_DIR}/src/main/java com
  DEPENDS ${maven_sources}
  VERBATIM
)

set(javadoc_dir ${maven_stage}/javadoc)
set(javadoc_jar ${maven_stage}/javadoc.jar)
add_custom_command(OUTPUT ${javadoc_jar}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${javadoc_dir}
  COMMAND ${Java_JAVADOC_EXECUTABLE} --release 11 -encoding UTF-8 -quiet -Xdoclint:all,-missing
    -d ${javadoc_dir} -sourcepath ${CMAKE_CURRENT_SOURCE_DIR}/src/main/java
    com.quindel.scene_change_detection
  COMMAND ${Java_JAR_EXECUTABLE} --create --file ${javadoc_jar} -C ${javadoc_dir} .
  DEPENDS ${maven_sources}
  COMMENT "Generating the API documentation"
  VERBATIM
)

set(maven_outputs)
foreach(suffix .jar .pom -sources.jar -javadoc.jar)
  list(APPEND maven_outputs ${maven_version_dir}/${maven_artifact}-${PROJECT_VERSION}${suffix})
endforeach()
add_custom_command(OUTPUT ${maven_outputs}
  COMMAND ${CMAKE_COMMAND} -DREPO=${SCD_MAVEN_REPO} -DGROUP_PATH=${maven_group}
    -DARTIFACT=${maven_artifact} -DVERSION=${PROJECT_VERSION} -DJAR=${SCD_JAR}
    -DPOM=${maven_stage}/pom.xml -DSOURCES_JAR=${sources_jar} -DJAVADOC_JAR=${javadoc_jar}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/maven/repository.cmake
  DEPENDS ${SCD_JAR} ${maven_stage}/pom.xml ${sources_jar} ${javadoc_jar}
    ${CMAKE_CURRENT_SOURCE_DIR}/maven/repository.cmake
  COMMENT "Laying out the Maven repository"
  VERBATIM
)
add_custom_target(scd_maven_repo ALL DEPENDS ${maven_outputs})
install(DIRECTORY ${SCD_MAVEN_REPO}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/maven-repo)

# Sanitized builds are skipped: their library needs the sanitizer runtime loaded first.
if(SCD_BUILD_TESTS AND NOT SCD_SANITIZE)
  find_program(MVN mvn REQUIRED)
  add_test(NAME java_maven_consumer
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DCONSUMER_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/maven_consumer
      -DMVN=${MVN}
      -DJAVA=${Java_JAVA_EXECUTABLE}
      -DVERSION=${PROJECT_VERSION}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/check_maven_consumer.cmake)
endif()
