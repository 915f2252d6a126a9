# driver_scan_test_locks(<gtest target>): after CTest has listed the target's
# tests, gives them both the Windows-folder and the WNASPI32 lock (the
# discovery properties take only one lock).
function(driver_scan_test_locks target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_locks.cmake)
  file(WRITE ${script}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES RESOURCE_LOCK \"windows-folder;wnaspi32\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
