# Installs the build tree into a scratch prefix, then builds java/consumer
# with Maven against the installed share/maven-repo, offline: Maven may read
# only file: repositories (that one and Debian's /usr/share/maven-repo, which
# the Debian plugin packages fill) and must find every checksum of the installed one right.
# Arguments: BUILD_DIR, CONSUMER_DIR, WORK_DIR, MVN, JAVA, VERSION.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RunChecked.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(repo ${prefix}/share/maven-repo)
set(version_dir ${repo}/com/quindel/scene-change-detection/${VERSION})
foreach(suffix .jar .pom -sources.jar -javadoc.jar)
  foreach(file scene-change-detection-${VERSION}${suffix} scene-change-detection-${VERSION}${suffix}.sha1)
    if(NOT EXISTS ${version_dir}/${file})
      message(FATAL_ERROR "the installed repository lacks ${file}")
    endif()
  endforeach()
endforeach()

file(WRITE ${WORK_DIR}/settings.xml "<settings>
  <localRepository>${WORK_DIR}/local-repo</localRepository>
  <offline>true</offline>
  <profiles><profile><id>installed</id>
    <repositories>
      <repository><id>scd</id><url>file://${repo}</url>
        <releases><checksumPolicy>fail</checksumPolicy></releases></repository>
    </repositories>
  </profile></profiles>
  <activeProfiles><activeProfile>installed</activeProfile></activeProfiles>
  <mirrors>
    <mirror><id>debian</id><mirrorOf>central</mirrorOf><url>file:///usr/share/maven-repo</url></mirror>
  </mirrors>
</settings>
")
file(COPY ${CONSUMER_DIR}/ DESTINATION ${WORK_DIR}/project)
# Offline, Maven still reads file: repositories when told it may. A missing or
# wrong checksum in the installed repository fails the build (Debian's has none).
run(${MVN} --batch-mode --quiet --offline -Daether.offline.protocols=file
  -s ${WORK_DIR}/settings.xml -f ${WORK_DIR}/project/pom.xml package)
# Run the built program with the dependency Maven resolved into its local repository.
set(resolved ${WORK_DIR}/local-repo/com/quindel/scene-change-detection/${VERSION}/scene-change-detection-${VERSION}.jar)
run(${JAVA} -Djava.io.tmpdir=${WORK_DIR} -cp ${WORK_DIR}/project/target/scd-consumer-1.jar:${resolved}
  example.Consumer)
string(REGEX MATCHALL "CUT at frame 20\n" cuts "${last_output}")
list(LENGTH cuts found)
if(NOT found EQUAL 2 OR NOT last_output MATCHES "scene-change-detection ${VERSION}")
  message(FATAL_ERROR "the Maven consumer printed:\n${last_output}")
endif()
