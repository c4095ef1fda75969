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
# The .deb names the machine that the binary is for, not the one that built
# it: NUMRA_DEB_ARCHITECTURE where the toolchain file or the command line
# sets it, else dpkg-architecture's name for the compiler's triplet. A
# cross build that has neither stops here; a native one without
# dpkg-architecture leaves it to CPack, which asks dpkg for the host's.
if(NOT WIN32 AND NOT NUMRA_DEB_ARCHITECTURE)
  set(triplet "${NUMRA_CROSS_TRIPLET}")
  if(NOT triplet)
    set(triplet "${CMAKE_CXX_COMPILER_TARGET}")
  endif()
  if(NOT triplet)
    set(triplet "${CMAKE_LIBRARY_ARCHITECTURE}")
  endif()
  find_program(NUMRA_DPKG_ARCHITECTURE dpkg-architecture)
  mark_as_advanced(NUMRA_DPKG_ARCHITECTURE)
  if(triplet AND NUMRA_DPKG_ARCHITECTURE)
    execute_process(COMMAND "${NUMRA_DPKG_ARCHITECTURE}" -t "${triplet}" -qDEB_HOST_ARCH
      RESULT_VARIABLE failed OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND architecture MATCHES "^[a-z0-9-]+$")
      set(NUMRA_DEB_ARCHITECTURE "${architecture}")
    endif()
  endif()
  if(NOT NUMRA_DEB_ARCHITECTURE AND CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "The .deb's architecture is not known for this cross build "
      "(compiler triplet: \"${triplet}\"): install dpkg-dev for dpkg-architecture, or set "
      "NUMRA_DEB_ARCHITECTURE (amd64, i386, armhf, s390x, ...) in the toolchain file or with -D.")
  endif()
endif()
if(NUMRA_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${NUMRA_DEB_ARCHITECTURE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://numra.invalid/")
if(NUMRA_STATIC AND NOT NUMRA_SANITIZE AND NOT WIN32)
  # lintian_overrides.cmake picks the one that the binary needs.
  set(CPACK_NUMRA_LINTIAN_OVERRIDES "${PROJECT_SOURCE_DIR}/packaging/numra.lintian-overrides")
  set(CPACK_NUMRA_LINTIAN_OVERRIDES_PIE "${PROJECT_SOURCE_DIR}/packaging/numra-static-pie.lintian-overrides")
endif()

# The time of the source: SOURCE_DATE_EPOCH where it is set, else the last
# commit's, else, where there is no git (a tarball), the changelog's date.
set(numra_source_time "$ENV{SOURCE_DATE_EPOCH}")
if(numra_source_time STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --show-toplevel
      RESULT_VARIABLE failed OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" here)
    endif()
    if(NOT failed AND top STREQUAL here)
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
        RESULT_VARIABLE failed OUTPUT_VARIABLE numra_source_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(failed)
        set(numra_source_time "")
      endif()
    endif()
  endif()
endif()
if(numra_source_time STREQUAL "")
  # " -- name <address>  Tue, 22 Dec 2026 00:00:00 +0000", taken as UTC.
  file(STRINGS "${PROJECT_SOURCE_DIR}/doc/changelog" signed REGEX "^ -- " LIMIT_COUNT 1)
  if(signed MATCHES " ([0-9]+) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+)")
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1")
    # Days since 1970-01-01 of a civil date.
    if(month LESS_EQUAL 2)
      math(EXPR year "${year} - 1")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR yoe "${year} - ${era} * 400")
    if(month GREATER 2)
      math(EXPR mp "${month} - 3")
    else()
      math(EXPR mp "${month} + 9")
    endif()
    math(EXPR doy "(153 * ${mp} + 2) / 5 + ${day} - 1")
    math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
    math(EXPR numra_source_time "(${era} * 146097 + ${doe} - 719468) * 86400 + ${seconds}")
  endif()
endif()
set(CPACK_NUMRA_SOURCE_DATE_EPOCH "${numra_source_time}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/package_time.cmake")
# Debian wants the man page, the changelog and the README compressed in the
# package.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_binary.cmake ${CMAKE_CURRENT_LIST_DIR}/compress_docs.cmake
  ${CMAKE_CURRENT_LIST_DIR}/lintian_overrides.cmake ${CMAKE_CURRENT_LIST_DIR}/package_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_deb_members.cmake)
include(CPack)
