# The download for Windows users: padout-<version>-win64.zip, made with
#   cpack    (in the Windows build directory)
# holding padout.exe, the README (its Windows section stands in for the
# manual page) and the copyright file, in a folder of the zip's own name.
install(TARGETS padout RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_SOURCE_DIR}/copyright DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME padout)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME padout-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(BUILD_TESTING)
  add_test(NAME WindowsZip
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_zip_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_VERSION})
  set_tests_properties(WindowsZip PROPERTIES TIMEOUT 300)
endif()
