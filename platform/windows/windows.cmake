# The Windows build, cross from Debian with MinGW-w64 (see CMakePresets.json):
# the portable program, the in-memory machine with its tests, the Windows
# host and padout.exe. Tests run under Wine through the toolchain's emulator.
add_library(padout_core STATIC)
target_include_directories(padout_core PUBLIC ${PROJECT_SOURCE_DIR})

add_library(padout_memory STATIC)
target_link_libraries(padout_memory PUBLIC padout_core)

add_library(padout_windows STATIC)
target_link_libraries(padout_windows PUBLIC padout_core)
target_compile_definitions(padout_windows PUBLIC PADOUT_VERSION="${PROJECT_VERSION}"
                           WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)

add_executable(padout)
target_link_libraries(padout PRIVATE padout_windows)

enable_testing()
# GoogleTest from the sources Debian ships, built with its own warnings.
set(PADOUT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
get_directory_property(padout_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${PADOUT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${padout_options}")
include(GoogleTest)

add_executable(padout_tests)
target_link_libraries(padout_tests PRIVATE padout_memory GTest::gtest_main GTest::gmock)
add_executable(padout_windows_tests)
target_link_libraries(padout_windows_tests PRIVATE padout_windows GTest::gtest_main GTest::gmock)

add_subdirectory(driver)
add_subdirectory(fillfile)
add_subdirectory(console)
add_subdirectory(cmdline)
add_subdirectory(errors)
add_subdirectory(platform/memory)
add_subdirectory(platform/windows)

gtest_discover_tests(padout_tests DISCOVERY_TIMEOUT 120)
gtest_discover_tests(padout_windows_tests DISCOVERY_TIMEOUT 120)

# padout.exe on drive letters mapped to scratch tmpfs mounts, its output
# compared with the Linux build's where there is one.
set(PADOUT_LINUX_BUILD "" CACHE PATH "A Linux build whose padout the Wine runs are compared with")
add_test(NAME WineRuns
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine_runs_test.sh $<TARGET_FILE:padout>
                 ${PADOUT_LINUX_BUILD}/padout)
set_tests_properties(WineRuns PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# padout.exe's console in a pseudo-terminal under Wine, driven by the Linux
# build's terminal harness.
set(padout_console_tests ${PADOUT_LINUX_BUILD}/tests/padout_wine_console_tests)
add_test(NAME WineConsole
         COMMAND sh -c "test -x \"$0\" || { echo \"skipped: no Linux build at $0\"; exit 77; }; exec \"$0\""
                 ${padout_console_tests})
set_tests_properties(WineConsole PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                     ENVIRONMENT "PADOUT_WINDOWS_BINARY=$<TARGET_FILE:padout>")
