# Setup's payload archive, payload.zip: the program files that setup unpacks into the install
# directory, packed by tools/make-payload.py in the member order that the archive format fixes.

set(TORVANEL_PAYLOAD_ZIP "${CMAKE_BINARY_DIR}/payload/payload.zip")
set(TORVANEL_PAYLOAD_ARGS "${CMAKE_BINARY_DIR}/payload/payload.args")

# The updater and the uninstaller join the payload as soon as their targets exist. The rule is
# made at the end of the top directory, so the order of the add_subdirectory calls above does
# not decide what the payload holds.
function(torvanel_add_payload_rule)
  set(args --output "${TORVANEL_PAYLOAD_ZIP}" --product "Torvanel Development Tool" --version "${PROJECT_VERSION}")
  set(depends "${TORVANEL_SOURCE_DIR}/tools/make-payload.py")
  macro(_payload_file name mode path)
    list(APPEND args --member "${name}" "${mode}" "${path}")
    list(APPEND depends "${path}")
  endmacro()
  macro(_payload_program name mode target)
    if(TARGET ${target})
      list(APPEND args --member "${name}" "${mode}" "$<TARGET_FILE:${target}>")
      list(APPEND depends ${target})
    endif()
  endmacro()

  _payload_file(logo.png 0644 "${TORVANEL_SOURCE_DIR}/resources/logo.png")
  list(APPEND args --generated VERSION --generated update-package.json)
  _payload_program(Uninstall.exe 0755 uninstaller)
  _payload_file(app.ico 0644 "${TORVANEL_SOURCE_DIR}/resources/app.ico")
  _payload_file(LICENSE.txt 0644 "${TORVANEL_SOURCE_DIR}/resources/LICENSE.txt")
  _payload_program(TorvanelDevelopmentTool.exe 0755 launcher)
  _payload_program(TorvanelDevelopmentToolUpdater.exe 0755 updater)
  _payload_program(server/termspawn.exe 0644 termspawn)
  _payload_program(server/TorvanelDevelopmentToolUpdater-next.exe 0644 updater_next)
  _payload_file(server/torvanel-runtime.jar 0644 "${TORVANEL_JAR_FILE}")
  _payload_program(server/ftpseal.exe 0644 ftpseal)

  # One argument a line: the same file drives the build and the test that repacks the payload.
  list(JOIN args "\n" lines)
  file(GENERATE OUTPUT "${TORVANEL_PAYLOAD_ARGS}" CONTENT "${lines}\n")
  add_custom_command(OUTPUT "${TORVANEL_PAYLOAD_ZIP}"
    COMMAND /usr/bin/python3 "${TORVANEL_SOURCE_DIR}/tools/make-payload.py" "@${TORVANEL_PAYLOAD_ARGS}"
    DEPENDS ${depends} "${TORVANEL_PAYLOAD_ARGS}"
    COMMENT "Packing payload.zip"
    VERBATIM)
  add_custom_target(payload ALL DEPENDS "${TORVANEL_PAYLOAD_ZIP}")
endfunction()
cmake_language(DEFER CALL torvanel_add_payload_rule)

# torvanel_embed_payload(<target>)
# Embeds payload.zip as the RCDATA resource "PAYLOAD"; a rebuilt payload re-links the target.
function(torvanel_embed_payload target)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_payload.rc")
  file(CONFIGURE OUTPUT "${rc}" CONTENT "PAYLOAD RCDATA \"${TORVANEL_PAYLOAD_ZIP}\"\n")
  target_sources(${target} PRIVATE "${rc}")
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${TORVANEL_PAYLOAD_ZIP}")
  add_dependencies(${target} payload)
endfunction()
