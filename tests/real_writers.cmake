# Real dump writers, run at test time (label real-writers): Wine's MiniDumpWriteDump, by the
# Windows build's corvinade_dump_writer.exe, and LLDB's minidump writer.
set(corvinade_windows_dumps ${CMAKE_CURRENT_BINARY_DIR}/real-writers/windows)
# A build that leaves the Windows build out on purpose (CORVINADE_WINDOWS_TESTS=OFF) leaves
# out Wine's rows too; where the Windows build is wanted but cannot be made, they say why.
set(corvinade_real_writer_filter "")
if(CORVINADE_WINDOWS_TESTS STREQUAL "OFF")
  set(corvinade_real_writer_filter FILTER "-*WineWriter*")
endif()
# A row starts a writer (LLDB attaching to a process, or Wine) and the tool: seconds.
corvinade_add_test_program(corvinade_real_writer_tests PREFIX "real-writers."
  SOURCES real_writer_wine_test.cpp real_writer_lldb_test.cpp support/real_writers.cpp
          support/yaml_lines.cpp
  LIBRARIES corvinade_test_support
  LABELS real-writers
  SECONDS 150
  ${corvinade_real_writer_filter})
add_dependencies(corvinade_real_writer_tests corvinade)
if(corvinade_windows_build)
  # The writer runs once per test run, before the first row that reads its dumps, as the
  # unprivileged user that Wine runs as (so the folder is open to all).
  corvinade_add_test(real-writers.WriteWindowsDumps WAITS SECONDS 150
    COMMAND sh -c "rm -rf '${corvinade_windows_dumps}' && mkdir -p '${corvinade_windows_dumps}' && chmod 0777 '${corvinade_windows_dumps}' && '${corvinade_windows_build}/run-under-wine.sh' '${corvinade_windows_build}/tests/corvinade_dump_writer.exe' 'Z:${corvinade_windows_dumps}' && : >\"$CORVINADE_PASSED_FILE\""
    PROPERTIES LABELS real-writers FIXTURES_SETUP corvinade_windows_dumps
               FIXTURES_REQUIRED corvinade_wine_server)
  # Wine's rows need the writer's dumps and the Wine server. A property whose
  # value is a list is set by a file that CTest reads after the rows are listed.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/real-writer-fixtures.cmake
       "foreach(test IN LISTS corvinade_real_writer_tests_TESTS)\n"
       "  if(test MATCHES \"WineWriter\")\n"
       "    set_tests_properties(\${test} PROPERTIES FIXTURES_REQUIRED "
       "\"corvinade_wine_server;corvinade_windows_dumps\")\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_CURRENT_BINARY_DIR}/real-writer-fixtures.cmake)
endif()
