# Checks that .ci/install-packages installs every Debian package that a requirement of the
# suite names (tests/harness/requirements.cmake). The script keeps a list of its own: it runs on a
# fresh machine, before CMake is installed.
include(${CMAKE_CURRENT_LIST_DIR}/requirements.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/verdict.cmake)
file(READ "${CMAKE_CURRENT_LIST_DIR}/../../.ci/install-packages" script)
if(NOT script MATCHES "\nwanted=\\(([^)]*)\\)")
  message(FATAL_ERROR ".ci/install-packages names no packages in wanted=(...)")
endif()
string(REGEX REPLACE "[ \t\r\n]+" ";" wanted "${CMAKE_MATCH_1}")
set(missing "")
foreach(package IN LISTS corvinade_requirement_packages)
  if(NOT package IN_LIST wanted)
    list(APPEND missing ${package})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "tests/harness/requirements.cmake names packages that .ci/install-packages "
                      "does not install: ${missing}")
endif()
corvinade_check_passed()
