# Build-time settings of the programs. They end up in the generated header
# <torvanel/build_config.h>; nothing is read at run time.

set(TORVANEL_UPDATE_HOST "updates.torvanel.olvex.de" CACHE STRING "Host of the update server (manifest at https://HOST/update.json)")
set(TORVANEL_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of the update manifest, Base64 of the X.509 SubjectPublicKeyInfo")
set(TORVANEL_UPDATE_KEY_ID "" CACHE STRING "Key id that an update manifest must name")
option(TORVANEL_TEST_UPDATE_KEYS "Build the updater with a test key pair made for this build folder" OFF)
option(TORVANEL_SHIP "A build to ship: refuse every stand-in (runtime jar, update key, Rhino digest)" OFF)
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


if(TORVANEL_TEST_UPDATE_KEYS)
  # A key pair of this build folder only, never committed: tests sign manifests with its
  # private half (TORVANEL_TEST_UPDATE_KEY_DIR), the updater carries the public half.
  set(TORVANEL_TEST_UPDATE_KEY_DIR "${CMAKE_BINARY_DIR}/test-update-key")
  execute_process(
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/../tools/release.py" test-key "${TORVANEL_TEST_UPDATE_KEY_DIR}"
    OUTPUT_VARIABLE _test_key OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _test_key_result)
  if(NOT _test_key_result EQUAL 0)
    message(FATAL_ERROR "Could not make the test update key in ${TORVANEL_TEST_UPDATE_KEY_DIR}")
  endif()
  list(GET _test_key 0 TORVANEL_UPDATE_PUBLIC_KEY)
  list(GET _test_key 1 TORVANEL_UPDATE_KEY_ID)
  message(STATUS "Update key: test key pair of this build folder (key id ${TORVANEL_UPDATE_KEY_ID})")
endif()

# What is still a stand-in: a release build ships none of them, a demo build says which.
set(_stand_ins "")
foreach(_setting TORVANEL_RUNTIME_JAR TORVANEL_UPDATE_PUBLIC_KEY TORVANEL_UPDATE_KEY_ID TORVANEL_RHINO_SHA256)
  if("${${_setting}}" STREQUAL "")
    list(APPEND _stand_ins ${_setting})
  endif()
endforeach()
if(TORVANEL_TEST_UPDATE_KEYS)
  list(APPEND _stand_ins "TORVANEL_UPDATE_PUBLIC_KEY (test key)")
endif()
list(JOIN _stand_ins ", " _stand_ins_text)
if(TORVANEL_SHIP AND _stand_ins)
  message(FATAL_ERROR
    "A build to ship needs the real inputs; missing: ${_stand_ins_text}. Give the desktop "
    "application's jar (-DTORVANEL_RUNTIME_JAR=/path/to/torvanel-runtime.jar), the update public key "
    "and key id that `tools/release.py public-key <private key file>` prints "
    "(-DTORVANEL_UPDATE_PUBLIC_KEY=... -DTORVANEL_UPDATE_KEY_ID=...) and the SHA-256 of "
    "rhino-1.9.1.jar (-DTORVANEL_RHINO_SHA256=...). The preset release builds with stand-ins instead.")
elseif(TORVANEL_SHIP)
  # The key's whole form, its id and the host, checked by the tool that makes keys and manifests.
  execute_process(
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/../tools/release.py" check-settings
            "${TORVANEL_UPDATE_PUBLIC_KEY}" "${TORVANEL_UPDATE_KEY_ID}" "${TORVANEL_UPDATE_HOST}"
    ERROR_VARIABLE _settings_problems ERROR_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _settings_result)
  if(NOT _settings_result EQUAL 0)
    string(REGEX REPLACE "^release: " "" _settings_problems "${_settings_problems}")
    message(FATAL_ERROR "${_settings_problems}")
  endif()
elseif(_stand_ins AND WIN32 AND NOT TORVANEL_BUILD_TESTS)
  message(WARNING
    "Demo build with stand-ins, not for shipping (${_stand_ins_text}): the launcher carries the digest "
    "of a stand-in jar and refuses the real desktop application, and the updater verifies no manifest. "
    "Configure with the preset ship for a build to ship.")
endif()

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
  # zipfile with a fixed date: `cmake -E tar` also records the time of the run in an extra field.
  execute_process(
    COMMAND /usr/bin/python3 -c [[
import sys, zipfile
with open(sys.argv[1], "rb") as f:
    manifest = f.read()
with zipfile.ZipFile(sys.argv[2], "w") as jar:
    info = zipfile.ZipInfo("META-INF/MANIFEST.MF", (2026, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = 0o100644 << 16
    jar.writestr(info, manifest)
]] "${_standin_dir}/META-INF/MANIFEST.MF" "${TORVANEL_JAR_FILE}.new"
    RESULT_VARIABLE _jar_result)
  if(NOT _jar_result EQUAL 0)
    message(FATAL_ERROR "Could not build the stand-in jar")
  endif()
  # An unchanged jar keeps its file time, so a new configure rebuilds neither launcher nor payload.
  file(COPY_FILE "${TORVANEL_JAR_FILE}.new" "${TORVANEL_JAR_FILE}" ONLY_IF_DIFFERENT)
  file(REMOVE "${TORVANEL_JAR_FILE}.new")
endif()
file(SHA256 "${TORVANEL_JAR_FILE}" TORVANEL_RUNTIME_JAR_SHA256)
if(TORVANEL_RUNTIME_JAR)
  # A new jar at the same path gives the launcher a new digest.
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TORVANEL_RUNTIME_JAR}")
endif()
message(STATUS "Runtime jar: ${TORVANEL_JAR_FILE} (SHA-256 ${TORVANEL_RUNTIME_JAR_SHA256})")

configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.h.in" "${TORVANEL_GENERATED_DIR}/torvanel/build_config.h" @ONLY)
if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake")
  include("${CMAKE_CURRENT_LIST_DIR}/Signing.cmake")
endif()
