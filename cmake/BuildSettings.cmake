# Build-time settings of the programs. They end up in the generated header
# <torvanel/build_config.h>; nothing is read at run time.

set(TORVANEL_UPDATE_HOST "updates.torvanel.olvex.de" CACHE STRING "Host of the update server (manifest at https://HOST/update.json)")
set(TORVANEL_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of the update manifest, Base64 of the X.509 SubjectPublicKeyInfo")
set(TORVANEL_UPDATE_KEY_ID "" CACHE STRING "Key id that an update manifest must name")
set(TORVANEL_ADOPTIUM_API_HOST "api.adoptium.net" CACHE STRING "Host of the Adoptium API")
set(TORVANEL_MAVEN_HOST_PRIMARY "repo1.maven.org" CACHE STRING "First Maven Central host asked for Rhino")
set(TORVANEL_MAVEN_HOST_SECONDARY "repo.maven.apache.org" CACHE STRING "Second Maven Central host asked for Rhino")
set(TORVANEL_RHINO_SHA256 "" CACHE STRING "Expected SHA-256 of rhino-1.9.1.jar (64 hex digits)")
if(WIN32)
  if(TORVANEL_RHINO_SHA256 STREQUAL "")
    message(WARNING
      "TORVANEL_RHINO_SHA256 is empty: setup will install rhino-1.9.1.jar from Maven Central WITHOUT "
      "verifying it. Set it to the SHA-256 that Maven Central publishes beside the jar "
      "(https://repo1.maven.org/maven2/org/mozilla/rhino/1.9.1/rhino-1.9.1.jar.sha256), or to "
      "`sha256sum rhino-1.9.1.jar` of a jar you have checked.")
  elseif(NOT TORVANEL_RHINO_SHA256 MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "TORVANEL_RHINO_SHA256 must be 64 hexadecimal digits: ${TORVANEL_RHINO_SHA256}")
  else()
    string(LENGTH "${TORVANEL_RHINO_SHA256}" _rhino_digest_length)
    if(NOT _rhino_digest_length EQUAL 64)
      message(FATAL_ERROR "TORVANEL_RHINO_SHA256 must be 64 hexadecimal digits: ${TORVANEL_RHINO_SHA256}")
    endif()
  endif()
endif()
set(TORVANEL_RUNTIME_JAR "" CACHE FILEPATH "The desktop application's torvanel-runtime.jar; empty builds a small stand-in jar")

set(TORVANEL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")

if(TORVANEL_RUNTIME_JAR)
  if(NOT EXISTS "${TORVANEL_RUNTIME_JAR}")
    message(FATAL_ERROR "TORVANEL_RUNTIME_JAR does not exist: ${TORVANEL_RUNTIME_JAR}")
  endif()
  set(TORVANEL_JAR_FILE "${TORVANEL_RUNTIME_JAR}")
else()
  # A stand-in jar, made the same way on every machine (fixed member time), so that
  # every build has a jar and a digest to check it against.
  set(_standin_dir "${TORVANEL_GENERATED_DIR}/standin-jar")
  file(MAKE_DIRECTORY "${_standin_dir}/META-INF")
  file(WRITE "${_standin_dir}/META-INF/MANIFEST.MF"
    "Manifest-Version: 1.0\r\nMain-Class: de.vaqo.torvanellocal.DevelopmentTool\r\nImplementation-Title: Torvanel Development Tool (stand-in)\r\n\r\n")
  set(TORVANEL_JAR_FILE "${TORVANEL_GENERATED_DIR}/torvanel-runtime.jar")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf "${TORVANEL_JAR_FILE}" --format=zip "--mtime=2026-01-01 00:00:00 UTC" META-INF/MANIFEST.MF
    WORKING_DIRECTORY "${_standin_dir}"
    RESULT_VARIABLE _jar_result)
  if(NOT _jar_result EQUAL 0)
    message(FATAL_ERROR "Could not build the stand-in jar")
  endif()
endif()
file(SHA256 "${TORVANEL_JAR_FILE}" TORVANEL_RUNTIME_JAR_SHA256)
message(STATUS "Runtime jar: ${TORVANEL_JAR_FILE} (SHA-256 ${TORVANEL_RUNTIME_JAR_SHA256})")

configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.h.in" "${TORVANEL_GENERATED_DIR}/torvanel/build_config.h" @ONLY)
