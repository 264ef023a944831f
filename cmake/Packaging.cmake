# What is installed, and the packages made of it: a .deb on Linux, a .zip for Windows.
#
# Linux: bin/corvinade, its manual page (gzip -9n), and in share/doc/corvinade the
# licence as a machine-readable copyright file and the changelog (gzip -9n); the .deb also
# carries lintian's override for the static link, with its reason.
# Windows: corvinade.exe, LICENSE.txt and README.txt (CR LF) side by side at the top of
# the .zip; a Windows user has no use for a manual page.
include(GNUInstallDirs)
set(corvinade_package_dir ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${corvinade_package_dir})

# `input`, with @VARIABLES@ filled in, written to `output` with CR LF line breaks.
function(corvinade_write_crlf input output)
  file(READ ${input} text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()

# A file compressed as Debian wants it: best compression, and no name or time inside.
function(corvinade_gzip input output)
  execute_process(COMMAND gzip -9n -c ${input} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${input} failed")
  endif()
endfunction()

configure_file(man/corvinade.1.in ${CMAKE_BINARY_DIR}/corvinade.1 @ONLY)

if(WIN32)
  install(TARGETS corvinade RUNTIME DESTINATION .)
  corvinade_write_crlf(${PROJECT_SOURCE_DIR}/LICENSE ${corvinade_package_dir}/LICENSE.txt)
  corvinade_write_crlf(${PROJECT_SOURCE_DIR}/packaging/README.txt.in
                       ${corvinade_package_dir}/README.txt)
  install(FILES ${corvinade_package_dir}/LICENSE.txt ${corvinade_package_dir}/README.txt
          DESTINATION .)
else()
  install(TARGETS corvinade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The changelog's newest entry must be this version.
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog corvinade_changelog_top LIMIT_COUNT 1)
  if(NOT corvinade_changelog_top MATCHES "^corvinade \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog must start with an entry for ${PROJECT_VERSION}")
  endif()

  # The licence as a machine-readable copyright file: its text indented by one space,
  # with " ." for an empty line.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE corvinade_license_lines)
  set(corvinade_license_text "")
  foreach(line IN LISTS corvinade_license_lines)
    if(line STREQUAL "")
      string(APPEND corvinade_license_text " .\n")
    else()
      string(APPEND corvinade_license_text " ${line}\n")
    endif()
  endforeach()
  file(WRITE ${corvinade_package_dir}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: corvinade\n"
       "\n"
       "Files: *\n"
       "Copyright: 2026 ${CORVINADE_COPYRIGHT_HOLDER}\n"
       "License: MIT\n"
       "\n"
       "License: MIT\n"
       "${corvinade_license_text}")

  corvinade_gzip(${CMAKE_BINARY_DIR}/corvinade.1 ${corvinade_package_dir}/corvinade.1.gz)
  corvinade_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${corvinade_package_dir}/changelog.gz)
  install(FILES ${corvinade_package_dir}/corvinade.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${corvinade_package_dir}/copyright ${corvinade_package_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvinade)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME corvinade)
endif()

set(CPACK_PACKAGE_NAME corvinade)
set(CPACK_PACKAGE_VENDOR "${CORVINADE_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_CONTACT "${CORVINADE_COPYRIGHT_HOLDER} <maintainers@corvinade.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "align a crash dump's module records with a PE executable")
file(READ ${PROJECT_SOURCE_DIR}/packaging/description.txt CPACK_PACKAGE_DESCRIPTION)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackNormalModes.cmake)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(CORVINADE_REPRODUCIBLE)
  # Read by CPack when it runs: the times of the files inside the packages.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackReproducible.cmake.in
                 ${CMAKE_BINARY_DIR}/CPackReproducible.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackReproducible.cmake)
endif()
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" corvinade_processor)
  set(CPACK_PACKAGE_FILE_NAME "corvinade-${PROJECT_VERSION}-windows-${corvinade_processor}")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Debian's names for the processors this project builds for.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
  # A static tool needs nothing installed beside it; a shared-library build needs what
  # it links against.
  if(NOT CORVINADE_STATIC_RUNTIME)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
include(CPack)
include(${PROJECT_SOURCE_DIR}/cmake/ReleasePackages.cmake)
