include("${CMAKE_CURRENT_LIST_DIR}/DelayImports.cmake")

# torvanel_add_program(<target> OUTPUT_NAME <name> LIBRARIES <libs...> SOURCES <main.cpp...>
#                      VERSION_KIND <main|helper> DESCRIPTION <text> INTERNAL_NAME <text>)
# Builds a static GUI-subsystem x86-64 program with the product icon and its German version
# resource. Release builds are stripped; the test build keeps the symbols for readable crashes.
function(torvanel_add_program target)
  cmake_parse_arguments(P "" "OUTPUT_NAME;VERSION_KIND;DESCRIPTION;INTERNAL_NAME" "SOURCES;LIBRARIES" ${ARGN})
  torvanel_version_resource(${target}_rc
    FILE_NAME "${P_OUTPUT_NAME}.exe"
    KIND ${P_VERSION_KIND}
    DESCRIPTION "${P_DESCRIPTION}"
    INTERNAL_NAME "${P_INTERNAL_NAME}")
  add_executable(${target} WIN32 ${P_SOURCES} ${${target}_rc})
  torvanel_sign_program(${target})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${P_OUTPUT_NAME}"
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(${target} PRIVATE ${P_LIBRARIES} torvanel_program_guard)
  # libgcrypt opens its Unix configuration files by fixed root-relative names, which on Windows
  # name a folder any user may create; the guard linked in above answers "no such file".
  target_link_options(${target} PRIVATE -municode -static -Wl,--gc-sections -Wl,--wrap=fopen
    $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()

# torvanel_version_resource(<out-var> FILE_NAME <x.exe> KIND <main|helper> DESCRIPTION <text> INTERNAL_NAME <text>)
# Configures the program's resource script: icon group 1 and the German version resource.
# The resource versions lag the product version on purpose; no program reads them.
function(torvanel_version_resource out_var)
  cmake_parse_arguments(R "" "FILE_NAME;KIND;DESCRIPTION;INTERNAL_NAME" "" ${ARGN})
  if(R_KIND STREQUAL "helper")
    set(RC_VERSION_COMMAS "5,1,2,0")
    set(RC_FILE_VERSION "5.1.2.0")
    set(RC_PRODUCT_VERSION "5.1.2")
  else()
    set(RC_VERSION_COMMAS "5,1,5,0")
    set(RC_FILE_VERSION "5.1.5.0")
    set(RC_PRODUCT_VERSION "5.1.5")
  endif()
  set(RC_DESCRIPTION "${R_DESCRIPTION}")
  set(RC_INTERNAL_NAME "${R_INTERNAL_NAME}")
  set(RC_ORIGINAL_FILENAME "${R_FILE_NAME}")
  set(RC_ICON "${TORVANEL_SOURCE_DIR}/resources/app.ico")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${out_var}.rc")
  configure_file("${TORVANEL_SOURCE_DIR}/resources/version.rc.in" "${out}" @ONLY)
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${RC_ICON}")
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
