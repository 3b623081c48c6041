# GoogleTest for the Windows build, from the sources Debian's googletest
# package ships, built with its own warnings rather than the project's.
set(PADOUT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
get_directory_property(padout_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${PADOUT_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${padout_options}")
