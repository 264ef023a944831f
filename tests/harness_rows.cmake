# Reads harness_rows.txt, the one table of the harness's own rules. For CMake it sets
#   corvinade_harness_text_<name>       each text
#   corvinade_harness_rows              every row's name, in the table's order
#   corvinade_harness_<row>_<column>    each column of each row: runs, program, arguments,
#                                       launcher, verdict, printed, forbidden, environment,
#                                       beats (lists where a cell holds several)
# with {row} and {text} placeholders put in; a semicolon of a text is <semicolon> there. Where CORVINADE_HARNESS_TEXTS names a file, it
# also writes the texts there as a C++ header, for deadline.cpp and deadline_test.cpp.
cmake_policy(VERSION 3.25)
# A semicolon in a text would split it as a CMake list: it is read as <semicolon>, and put
# back where the text is used.
file(READ ${CMAKE_CURRENT_LIST_DIR}/harness_rows.txt corvinade_harness_table)
string(REPLACE ";" "<semicolon>" corvinade_harness_table "${corvinade_harness_table}")
string(REPLACE "\n" ";" corvinade_harness_table "${corvinade_harness_table}")
set(corvinade_harness_lines "")
foreach(line IN LISTS corvinade_harness_table)
  if(line MATCHES "^[^#].*\\|")
    list(APPEND corvinade_harness_lines "${line}")
  endif()
endforeach()
# Takes the first cell off `line` (cells are separated by "|") into `cell`.
macro(corvinade_harness_next_cell)
  string(FIND "${line}" "|" at)
  if(at EQUAL -1)
    set(cell "${line}")
    set(line "")
  else()
    string(SUBSTRING "${line}" 0 ${at} cell)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${line}" ${at} -1 line)
  endif()
endmacro()

set(corvinade_harness_rows "")
set(corvinade_harness_columns runs program arguments launcher verdict printed forbidden
    environment beats)
set(corvinade_harness_header "")
set(corvinade_harness_row_lines "")
foreach(line IN LISTS corvinade_harness_lines)
  string(REGEX REPLACE " *[|] *" "|" line "${line}")
  string(STRIP "${line}" line)
  corvinade_harness_next_cell()
  if(cell STREQUAL "text")
    corvinade_harness_next_cell()
    set(name "${cell}")
    set(corvinade_harness_text_${name} "${line}")
    string(REPLACE "<semicolon>" ";" text "${line}")
    string(APPEND corvinade_harness_header
           "inline constexpr char kHarness_${name}[] = R\"__(${text})__\";\n")
  else()
    list(APPEND corvinade_harness_row_lines "${cell}|${line}")
  endif()
endforeach()
foreach(line IN LISTS corvinade_harness_row_lines)
  corvinade_harness_next_cell()
  set(row "${cell}")
  list(APPEND corvinade_harness_rows "${row}")
  foreach(column IN LISTS corvinade_harness_columns)
    corvinade_harness_next_cell()
    string(REPLACE "{row}" "${row}" cell "${cell}")
    while(cell MATCHES "{([A-Za-z]+)}")
      set(name "${CMAKE_MATCH_1}")
      if(NOT DEFINED corvinade_harness_text_${name})
        message(FATAL_ERROR "harness_rows.txt, row ${row}: no text named ${name}")
      endif()
      string(REPLACE "{${name}}" "${corvinade_harness_text_${name}}" cell "${cell}")
    endwhile()
    string(REPLACE " // " ";" cell "${cell}")
    set(corvinade_harness_${row}_${column} "${cell}")
  endforeach()
  if(NOT corvinade_harness_${row}_verdict MATCHES "^(failed|skipped|passed)$")
    message(FATAL_ERROR "harness_rows.txt, row ${row}: no verdict, or not one of failed, "
                        "skipped and passed")
  endif()
endforeach()
if(CORVINADE_HARNESS_TEXTS)
  file(CONFIGURE OUTPUT ${CORVINADE_HARNESS_TEXTS} CONTENT
"// Written from tests/harness_rows.txt: what the deadline prints, which the harness's rows
// look for.
#ifndef CORVINADE_TESTS_HARNESS_TEXTS_H
#define CORVINADE_TESTS_HARNESS_TEXTS_H

namespace corvinade::test {

@corvinade_harness_header@
}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_HARNESS_TEXTS_H
" @ONLY)
endif()
