# Installing and packaging: `cmake --install BUILD --prefix DIR` puts the programs, the manual
# pages and the README into the usual places below DIR; `cpack -G DEB` in the build folder
# makes a Debian package of the same files, with the run-time dependencies (utf8proc, the C
# and C++ libraries) that dpkg-shlibdeps reads from the programs.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME fsuite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "fsuite developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "batch work on files: move, copy, compare, delete, list, find strings, run a command")
set(CPACK_PACKAGE_DESCRIPTION
    "Seven console programs (fmove, fcopy, fcomp, fdel, flist, ffind, fexec) that apply one\n"
    "operation to every file matching wildcard names, all speaking one command language.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
