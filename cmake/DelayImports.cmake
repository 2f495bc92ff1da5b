# torvanel_delay_import(<target> DLL <file name> FUNCTIONS <names...>)
# An import library whose functions bind at their first call instead of at the program's start.
# The programs import directly only Windows' known DLLs, which Windows always takes from the
# system folder; any other DLL is loaded on demand, after main has restricted the search to the
# system folder (common/win/dll_search.h), so a file of that name beside the program is never
# loaded, not even into a program that runs elevated from Downloads or a temporary folder.
find_program(TORVANEL_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)

function(torvanel_delay_import target)
  cmake_parse_arguments(D "" "DLL" "FUNCTIONS" ${ARGN})
  set(dir "${CMAKE_BINARY_DIR}/delay-import")
  set(def "${dir}/${target}.def")
  set(lib "${dir}/lib${target}.a")
  list(JOIN D_FUNCTIONS "\n" exports)
  file(CONFIGURE OUTPUT "${def}" CONTENT "LIBRARY ${D_DLL}\nEXPORTS\n${exports}\n" @ONLY)
  add_custom_command(OUTPUT "${lib}"
    COMMAND "${TORVANEL_DLLTOOL}" --input-def "${def}" --dllname "${D_DLL}" --output-delaylib "${lib}"
    DEPENDS "${def}"
    COMMENT "Delay-load import library of ${D_DLL}"
    VERBATIM)
  add_custom_target(${target}_generate DEPENDS "${lib}")
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${lib}")
  add_dependencies(${target} ${target}_generate)
endfunction()
