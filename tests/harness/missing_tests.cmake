# Tests that are missing fail. A file that CTest reads (TEST_INCLUDE_FILES) brings in a
# program's tests, or a whole build's, from TESTS_FILE, which the build writes; where that
# file is missing (the program or the build failed, was not built yet, or its files were
# removed), it adds instead one test, NAME, that fails and says so, with the LABELS given:
# what was asked for must not vanish from the run. Used for each GoogleTest program's listing
# (CMakeLists.txt) and for the Windows build that a Linux build makes
# (cmake/WindowsTests.cmake). The message is handed to the test as an argument, so that no
# character of a path in it can break its command. BRING_IN is the CTest command that brings them in
# (include("TESTS_FILE"), or subdirs() of its folder).
function(corvinade_write_tests_or_missing include_file tests_file bring_in name labels message)
  file(WRITE "${include_file}"
       "if(EXISTS \"${tests_file}\")\n"
       "  ${bring_in}\n"
       "else()\n"
       "  add_test(${name} sh -c [==[printf '%s\\n' \"$0\"; exit 1]==] [==[${message}]==])\n"
       "  set_tests_properties(${name} PROPERTIES LABELS \"${labels}\")\n"
       "endif()\n")
endfunction()
