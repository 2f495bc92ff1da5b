# Authenticode signatures on the programs. With TORVANEL_SIGN_CERT set, every program is signed
# right after it is linked, so the payload, the setup that embeds it and the update package made
# from that payload all carry the signed files; setup itself is linked last and signed over its
# final bytes. A build to ship (TORVANEL_SHIP) refuses to configure without a certificate.

set(TORVANEL_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate: a PKCS#12 file (.p12, .pfx) or a PEM certificate chain")
set(TORVANEL_SIGN_KEY "" CACHE FILEPATH "PEM private key that belongs to a PEM TORVANEL_SIGN_CERT")
set(TORVANEL_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of the PKCS#12 file or the key (optional)")
set(TORVANEL_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server (optional; its answers make every signed build differ)")
set(TORVANEL_SIGN_TIME "" CACHE STRING "Signing time in the signatures (Unix time); empty: SOURCE_DATE_EPOCH, else the commit's time")

if(TORVANEL_SHIP AND TORVANEL_SIGN_CERT STREQUAL "")
  message(FATAL_ERROR
    "A build to ship signs its programs: give the code-signing certificate, either a PKCS#12 file "
    "(-DTORVANEL_SIGN_CERT=/path/to/codesign.p12, with -DTORVANEL_SIGN_PASSWORD_FILE=/path/to/password "
    "when it has a password) or a PEM certificate and its key (-DTORVANEL_SIGN_CERT=/path/to/cert.pem "
    "-DTORVANEL_SIGN_KEY=/path/to/key.pem); optionally a time-stamp server "
    "(-DTORVANEL_SIGN_TIMESTAMP_URL=http://...).")
endif()

set(TORVANEL_SIGN_COMMAND "")
if(NOT TORVANEL_SIGN_CERT STREQUAL "")
  if(NOT EXISTS "${TORVANEL_SIGN_CERT}")
    message(FATAL_ERROR "TORVANEL_SIGN_CERT does not exist: ${TORVANEL_SIGN_CERT}")
  endif()
  if(NOT TORVANEL_SIGN_CERT MATCHES "\\.([pP]12|[pP][fF][xX])$")
    if(TORVANEL_SIGN_KEY STREQUAL "" OR NOT EXISTS "${TORVANEL_SIGN_KEY}")
      message(FATAL_ERROR "TORVANEL_SIGN_CERT is a PEM certificate: TORVANEL_SIGN_KEY must name its private key file (given: '${TORVANEL_SIGN_KEY}')")
    endif()
  endif()
  if(NOT TORVANEL_SIGN_PASSWORD_FILE STREQUAL "" AND NOT EXISTS "${TORVANEL_SIGN_PASSWORD_FILE}")
    message(FATAL_ERROR "TORVANEL_SIGN_PASSWORD_FILE does not exist: ${TORVANEL_SIGN_PASSWORD_FILE}")
  endif()
  find_program(TORVANEL_OSSLSIGNCODE osslsigncode)
  if(NOT TORVANEL_OSSLSIGNCODE)
    message(FATAL_ERROR "TORVANEL_SIGN_CERT is set but osslsigncode is missing: apt-get install osslsigncode")
  endif()

  # A fixed signing time keeps signed builds of one commit byte-identical.
  set(_sign_time "${TORVANEL_SIGN_TIME}")
  if(_sign_time STREQUAL "" AND DEFINED ENV{SOURCE_DATE_EPOCH})
    set(_sign_time "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  if(_sign_time STREQUAL "")
    execute_process(COMMAND git -C "${TORVANEL_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE _sign_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT _sign_time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No signing time: set TORVANEL_SIGN_TIME or SOURCE_DATE_EPOCH (Unix time), or build from a git checkout")
  endif()

  set(TORVANEL_SIGN_COMMAND /bin/bash "${TORVANEL_SOURCE_DIR}/tools/sign-program.sh" --cert "${TORVANEL_SIGN_CERT}" --time "${_sign_time}")
  if(NOT TORVANEL_SIGN_KEY STREQUAL "")
    list(APPEND TORVANEL_SIGN_COMMAND --key "${TORVANEL_SIGN_KEY}")
  endif()
  if(NOT TORVANEL_SIGN_PASSWORD_FILE STREQUAL "")
    list(APPEND TORVANEL_SIGN_COMMAND --password-file "${TORVANEL_SIGN_PASSWORD_FILE}")
  endif()
  if(NOT TORVANEL_SIGN_TIMESTAMP_URL STREQUAL "")
    list(APPEND TORVANEL_SIGN_COMMAND --timestamp-url "${TORVANEL_SIGN_TIMESTAMP_URL}")
  endif()
  message(STATUS "Programs are signed with ${TORVANEL_SIGN_CERT} (signing time ${_sign_time})")
endif()

# torvanel_sign_program(<target>): signs the linked program in place when signing is configured.
function(torvanel_sign_program target)
  if(TORVANEL_SIGN_COMMAND)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${TORVANEL_SIGN_COMMAND} "$<TARGET_FILE:${target}>"
      COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
      VERBATIM)
  endif()
endfunction()
