# The same commit gives the same program bytes in any folder at any time: no link time stamp in
# the PE header, and no absolute source or build path in the objects (__FILE__ in assertions,
# debug information of the test build). The build folder's map comes last: GCC takes the last
# matching map first, which matters when the build folder lies inside the sources.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
add_link_options(-Wl,--no-insert-timestamp)
