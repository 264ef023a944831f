# A reproducible build: the same commit gives the same bytes, whatever folder it is built
# in and whenever. Three things would differ otherwise:
# - paths of the source and build folders, which the compiler writes into what it makes;
# - the link time, which the PE linker writes as the executable's TimeDateStamp;
# - the times and owners of the files in the packages.
# All times are taken from SOURCE_DATE_EPOCH: the environment's, if it is set, otherwise
# the time of the last commit.
if(NOT CORVINADE_REPRODUCIBLE)
  return()
endif()

if(NOT CORVINADE_SOURCE_DATE_EPOCH)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(CORVINADE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  else()
    find_package(Git QUIET)
    if(GIT_EXECUTABLE)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE CORVINADE_SOURCE_DATE_EPOCH
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
endif()
# A stamp of 0 would match every record of a dump written on Linux, whose stamps are 0.
if(NOT CORVINADE_SOURCE_DATE_EPOCH MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "A reproducible build takes its time from the last git commit, and "
                      "there is none here: set SOURCE_DATE_EPOCH to a time in seconds since "
                      "1970 (not 0), or configure with -DCORVINADE_REPRODUCIBLE=OFF.")
endif()
message(STATUS "Reproducible build: SOURCE_DATE_EPOCH ${CORVINADE_SOURCE_DATE_EPOCH}")

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
endif()
if(WIN32 AND NOT MSVC)
  # GNU ld stamps a PE image with SOURCE_DATE_EPOCH when it is set, instead of the time.
  set(CMAKE_CXX_LINKER_LAUNCHER
      ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CORVINADE_SOURCE_DATE_EPOCH})
endif()
