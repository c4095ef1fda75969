# "cpack -G DEB" in the build tree: numra_<version>_<arch>.deb; on Windows,
# "cpack -G ZIP": numra-<version>-win64.zip.
set(CPACK_PACKAGE_NAME numra)
set(CPACK_PACKAGE_VENDOR "numra developers")
set(CPACK_PACKAGE_CONTACT "numra developers <numra@numra.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a version number in a generated C header")
set(CPACK_PACKAGE_DESCRIPTION
"numra keeps a three-part version number (major, minor, build) in a C
header that the program being versioned includes. Run by hand, it asks
for the three numbers at the console; run as a build step, it raises one
of them without asking anything.
.
The header is replaced atomically and durably, so parallel builds,
crashes and full disks never lose it. The package also ships a CMake
package with numra_version_header(), which raises the build number on
every build of a target.")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
# The binary is stripped by strip_binary.cmake, with the toolchain's strip or,
# in a native build where that one fails, the system's.
set(CPACK_NUMRA_STRIP_PROGRAMS ${CMAKE_STRIP})
if(NOT CMAKE_CROSSCOMPILING)
  find_program(NUMRA_SYSTEM_STRIP NAMES strip)
  mark_as_advanced(NUMRA_SYSTEM_STRIP)
  if(NUMRA_SYSTEM_STRIP)
    list(APPEND CPACK_NUMRA_STRIP_PROGRAMS ${NUMRA_SYSTEM_STRIP})
  endif()
endif()
list(REMOVE_DUPLICATES CPACK_NUMRA_STRIP_PROGRAMS)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://numra.invalid/")
if(NUMRA_STATIC AND NOT NUMRA_SANITIZE AND NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/numra.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME numra)
endif()
# Debian wants the man page, the changelog and the README compressed in the
# package.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_binary.cmake ${CMAKE_CURRENT_LIST_DIR}/compress_docs.cmake)
include(CPack)
