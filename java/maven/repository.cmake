# Lays out a Maven repository holding one version of the artifact: the jar,
# its pom, the sources and javadoc jars, each with the .sha1 and .md5
# checksums Maven checks, and the artifact's maven-metadata.xml (with its own).
# Arguments: REPO, GROUP_PATH, ARTIFACT, VERSION, JAR, POM, SOURCES_JAR, JAVADOC_JAR.
set(artifact_dir ${REPO}/${GROUP_PATH}/${ARTIFACT})
set(version_dir ${artifact_dir}/${VERSION})
file(REMOVE_RECURSE ${artifact_dir})
file(MAKE_DIRECTORY ${version_dir})
set(base ${version_dir}/${ARTIFACT}-${VERSION})
file(COPY_FILE ${JAR} ${base}.jar)
file(COPY_FILE ${POM} ${base}.pom)
file(COPY_FILE ${SOURCES_JAR} ${base}-sources.jar)
file(COPY_FILE ${JAVADOC_JAR} ${base}-javadoc.jar)

# Fixed, so that rebuilding the same sources gives the same metadata.
string(REPLACE "/" "." group ${GROUP_PATH})
file(WRITE ${artifact_dir}/maven-metadata.xml
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<metadata>
  <groupId>${group}</groupId>
  <artifactId>${ARTIFACT}</artifactId>
  <versioning>
    <latest>${VERSION}</latest>
    <release>${VERSION}</release>
    <versions>
      <version>${VERSION}</version>
    </versions>
  </versioning>
</metadata>
")

foreach(file ${base}.jar ${base}.pom ${base}-sources.jar ${base}-javadoc.jar
    ${artifact_dir}/maven-metadata.xml)
  foreach(algorithm SHA1 MD5)
    file(${algorithm} ${file} sum)
    string(TOLOWER ${algorithm} extension)
    file(WRITE ${file}.${extension} "${sum}")
  endforeach()
endforeach()
