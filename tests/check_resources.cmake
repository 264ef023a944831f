# cmake -DEXE=corvinade.exe -DVERSION=1.0.0 [-DSTRIPPED=ON] -P check_resources.cmake
#
# Reads the Windows resources back from a built corvinade.exe with LLVM's llvm-readobj,
# which parses PE files independently of the tools that made it: the version information
# (the fixed version numbers and the strings that Explorer shows) and the application
# manifest (asInvoker, Windows 7 to 11, longPathAware). With STRIPPED, also checks that
# the executable carries no symbols and no debug sections. Where llvm-readobj is missing,
# it cannot run here, as its requirement in requirements.cmake says.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/harness/requirements.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/harness/verdict.cmake)
if(NOT corvinade_requirement_llvm-readobj)
  corvinade_cannot_run_here(llvm-readobj "")
  return()
endif()
set(READOBJ "${corvinade_requirement_llvm-readobj}")

execute_process(COMMAND "${READOBJ}" --coff-resources "${EXE}" OUTPUT_VARIABLE listing
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "llvm-readobj could not read ${EXE}")
endif()

# The bytes of each resource type, as upper-case hex, from the data dumps in the listing.
# Square brackets would upset CMake's list splitting, and semicolons are its separator.
string(REGEX REPLACE "[][;]" " " listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(type "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *Type: .*\\(ID ([0-9]+)\\)")
    set(type ${CMAKE_MATCH_1})
    set(data_${type} "")
  elseif(type AND line MATCHES "^ *[0-9A-F]+: ([0-9A-F ]+)  \\|")
    string(REPLACE " " "" hex "${CMAKE_MATCH_1}")
    string(APPEND data_${type} "${hex}")
  endif()
endforeach()

function(expect_bytes type description hex)
  string(FIND "${data_${type}}" "${hex}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${EXE}: resource type ${type} lacks ${description}")
  endif()
endfunction()
function(ascii_hex text out)
  string(HEX "${text}" hex)
  string(TOUPPER "${hex}" hex)
  set(${out} ${hex} PARENT_SCOPE)
endfunction()
function(utf16_hex text out)
  ascii_hex("${text}" ascii)
  string(REGEX REPLACE "(..)" "\\100" hex "${ascii}")
  set(${out} ${hex} PARENT_SCOPE)
endfunction()
# A 32-bit value from two 16-bit halves, as its four bytes in file order.
function(dword_hex high low out)
  math(EXPR value "(${high} << 16) | ${low}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" value "${value}")
  string(LENGTH "${value}" length)
  math(EXPR pad "8 - ${length}")
  string(REPEAT "0" ${pad} zeros)
  string(TOUPPER "${zeros}${value}" value)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" value "${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# RT_VERSION (16): VS_FIXEDFILEINFO's signature and structure version, then the file's
# and the product's version, each as major.minor and patch.0; then the strings.
if(NOT DEFINED data_16)
  message(FATAL_ERROR "${EXE} has no version information (RT_VERSION)")
endif()
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
dword_hex(${major} ${minor} ms)
dword_hex(${patch} 0 ls)
expect_bytes(16 "the fixed file and product version ${VERSION}"
             "BD04EFFE00000100${ms}${ls}${ms}${ls}")
foreach(pair "FileVersion=${VERSION}" "ProductVersion=${VERSION}" "ProductName=Corvinade"
             "OriginalFilename=corvinade.exe"
             "LegalCopyright=Copyright (c) 2026 The Corvinade developers"
             "FileDescription=Corvinade: aligns a crash dump's module records with an executable")
  string(REGEX REPLACE "=.*" "" key "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" value "${pair}")
  utf16_hex("${key}" key_hex)
  utf16_hex("${value}" value_hex)
  # The key, its terminator and padding to a 4-byte boundary, then the value.
  string(FIND "${data_16}" "${key_hex}0000" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${EXE}: no ${key} in the version information")
  endif()
  string(SUBSTRING "${data_16}" ${at} -1 rest)
  string(REGEX MATCH "^${key_hex}0000(0000)?${value_hex}0000" found "${rest}")
  if(NOT found)
    message(FATAL_ERROR "${EXE}: ${key} is not \"${value}\"")
  endif()
endforeach()

# RT_MANIFEST (24)
if(NOT DEFINED data_24)
  message(FATAL_ERROR "${EXE} has no application manifest (RT_MANIFEST)")
endif()
foreach(text "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
             "<ws2:longPathAware>true</ws2:longPathAware>"
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"  # Windows 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"  # Windows 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"  # Windows 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"  # Windows 10 and 11
             "version=\"${VERSION}.0\"")
  ascii_hex("${text}" hex)
  expect_bytes(24 "${text} in its manifest" "${hex}")
endforeach()

if(STRIPPED)
  execute_process(COMMAND "${READOBJ}" --file-headers --sections "${EXE}" OUTPUT_VARIABLE headers)
  if(NOT headers MATCHES "SymbolCount: 0\n")
    message(FATAL_ERROR "${EXE} still has its symbol table")
  endif()
  if(headers MATCHES "Name: (\\.debug[^ ]*)")
    message(FATAL_ERROR "${EXE} still has its debug sections (${CMAKE_MATCH_1})")
  endif()
endif()
message("${EXE}: version ${VERSION} and the manifest read back")
corvinade_check_passed()
