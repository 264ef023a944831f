# Reads requirements.txt, the one table of what the test suite needs from this machine,
# finds each program and path that it names, and writes the table for the tests
# (${CMAKE_CURRENT_BINARY_DIR}/requirements.h). A script that a test runs (cmake -P)
# includes it too, and finds what it needs when it runs. For CMake, each line sets
#   corvinade_requirement_<name>         what was found, or "" (a line found at run time: "")
#   corvinade_requirement_<name>_nature  ON when its absence is by nature
#   corvinade_requirement_<name>_text    "<name> (<how it is found>; Debian: <package>)"
cmake_policy(VERSION 3.25)
function(corvinade_find_program result names)
  set(found "")
  foreach(name IN LISTS names)
    if(name MATCHES "^(.*)-\\*$")
      # Any version, the highest first.
      set(candidates "")
      string(REPLACE ":" ";" path_dirs "$ENV{PATH}")
      foreach(dir IN LISTS path_dirs)
        file(GLOB in_dir "${dir}/${CMAKE_MATCH_1}-[0-9]*")
        list(APPEND candidates ${in_dir})
      endforeach()
      file(GLOB in_llvm /usr/lib/llvm-*/bin/${CMAKE_MATCH_1})
      list(APPEND candidates ${in_llvm})
      list(SORT candidates COMPARE NATURAL ORDER DESCENDING)
      foreach(candidate IN LISTS candidates)
        if(NOT found AND EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
          set(found "${candidate}")
        endif()
      endforeach()
    elseif(NOT found)
      find_program(program_${name} NAMES ${name} PATHS /usr/sbin /sbin NO_CACHE)
      if(program_${name})
        set(found "${program_${name}}")
      endif()
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/requirements.txt corvinade_requirement_lines
     REGEX "^[^#].*\\|")
set(corvinade_requirements_rows "")
foreach(line IN LISTS corvinade_requirement_lines)
  if(NOT line MATCHES "^([^|]+)\\|([^|]+)\\|([^|]+)\\|([^|]+)$")
    message(FATAL_ERROR "tests/requirements.txt: not four columns: ${line}")
  endif()
  foreach(column 1 2 3 4)
    string(STRIP "${CMAKE_MATCH_${column}}" column_${column})
  endforeach()
  set(name "${column_1}")
  set(how "${column_2}")
  string(CONFIGURE "${how}" how)
  set(found "")
  if(how MATCHES "^program (.*)$")
    string(REPLACE " " ";" names "${CMAKE_MATCH_1}")
    corvinade_find_program(found "${names}")
  elseif(how MATCHES "^path (.*)$")
    get_filename_component(path "${CMAKE_MATCH_1}" ABSOLUTE)
    if(EXISTS "${path}")
      set(found "${path}")
    endif()
  elseif(NOT how MATCHES "^when the test runs: ")
    message(FATAL_ERROR "tests/requirements.txt: ${name}: cannot tell how it is found: ${how}")
  endif()
  if(column_4 STREQUAL "nature")
    set(nature ON)
  elseif(column_4 STREQUAL "fault")
    set(nature OFF)
  else()
    message(FATAL_ERROR "tests/requirements.txt: ${name}: its absence is \"nature\" or \"fault\"")
  endif()
  set(corvinade_requirement_${name} "${found}")
  set(corvinade_requirement_${name}_nature ${nature})
  set(corvinade_requirement_${name}_text "${name} (${how}; Debian: ${column_3})")
  if(nature)
    set(cpp_nature true)
  else()
    set(cpp_nature false)
  endif()
  string(APPEND corvinade_requirements_rows
         "    {R\"req(${name})req\", R\"req(${found})req\", R\"req(${corvinade_requirement_${name}_text})req\", ${cpp_nature}},\n")
endforeach()
if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/requirements.h CONTENT
"// Made by tests/requirements.cmake from tests/requirements.txt: what the test suite needs
// from this machine, and what was found when the build was configured.
#ifndef CORVINADE_TESTS_REQUIREMENTS_H
#define CORVINADE_TESTS_REQUIREMENTS_H

namespace corvinade::test {

struct Requirement {
  const char* name;
  const char* found;  // the program or path, or \"\" (found when the test runs)
  const char* text;   // its name, how it is found, and the Debian package
  bool byNature;      // its absence is by the machine's nature: a skip, even under CI
};

inline constexpr Requirement kRequirements[] = {
@corvinade_requirements_rows@};

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_REQUIREMENTS_H
" @ONLY)
