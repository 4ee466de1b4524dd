# Installing and packaging: `cmake --install BUILD --prefix DIR` puts the programs, the manual
# pages, the bash completion, the README, the copyright file and the changelog into the usual
# places below DIR; `cpack -G DEB` in the build folder makes a Debian package of the same
# files, with the run-time dependencies (utf8proc, the C and C++ libraries) that
# dpkg-shlibdeps reads from the programs. The package passes lintian without a warning.
find_program(GZIP gzip REQUIRED)
set(FSUITE_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(FSUITE_MAINTAINER "fsuite developers <fsuite@users.noreply.github.com>")

# The changelog's newest entry names the version the project declares.
file(STRINGS ${FSUITE_DEBIAN_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^fsuite \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog begins with '${changelog_head}': its newest "
                      "entry must be for version ${PROJECT_VERSION}")
endif()

# The copyright file in Debian's machine-readable format, its licence text taken from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" licence_start)
string(SUBSTRING "${licence}" ${licence_start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(copyright ${CMAKE_BINARY_DIR}/package/copyright)
file(WRITE ${copyright}
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: fsuite\n"
     "Upstream-Contact: ${FSUITE_MAINTAINER}\n"
     "\n"
     "Files: *\n"
     "Copyright: 2026 fsuite developers\n"
     "License: Expat\n"
     " ${licence}\n")

# The changelog, compressed without a time stamp as Debian wants it. The package's version
# has no Debian revision, so the changelog is the package's own: changelog.gz.
set(changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E copy ${FSUITE_DEBIAN_DIR}/changelog ${CMAKE_BINARY_DIR}/package/
  COMMAND ${GZIP} -9nf ${CMAKE_BINARY_DIR}/package/changelog
  DEPENDS ${FSUITE_DEBIAN_DIR}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog})

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${copyright} ${changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME fsuite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${FSUITE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FSUITE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "batch work on files: move, copy, compare, delete, list, find, run")
# One string: CPack writes each line indented below the summary.
set(CPACK_PACKAGE_DESCRIPTION
    "Seven console programs (fmove, fcopy, fcomp, fdel, flist, ffind, fexec) that\n\
apply one operation to every file matching wildcard names, all speaking one\n\
command language: options switched by letters, patterns expanded by the\n\
programs themselves, destination names built from templates.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
