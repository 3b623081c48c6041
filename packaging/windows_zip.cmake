# The download for Windows users: padout-<version>-win64.zip, made with
#   cpack    (in the Windows build directory)
# holding padout.exe, the quick start README-Windows.txt, the README (its
# Windows section stands in for the manual page) and the licence as
# LICENSE.txt, in a folder of the zip's own name. The two text files have
# Windows' line ends, for any editor there.
configure_file(README-Windows.txt ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt @ONLY
               NEWLINE_STYLE CRLF)
install(TARGETS padout RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt
              ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)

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
