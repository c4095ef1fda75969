# Run by CPack after each package is made (CPACK_POST_BUILD_SCRIPTS): the
# three members of a .deb (debian-binary, control.tar.*, data.tar.*) are
# files that CPack writes and then archives with ar, each with the mode
# that the builder's umask gave it. They are given mode 0644 here, in
# place, so that the .deb's bytes do not depend on the umask.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(NUMRA_DD dd REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${deb}" size)
  file(READ "${deb}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb} is not an ar archive")
  endif()
  # Each member: a 60-byte header (name 16, date 12, owner 6, group 6,
  # mode 8, size 10, "`\n"), then its bytes, padded to an even length.
  set(offset 8)
  while(offset LESS size)
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    math(EXPR at "${offset} + 40")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "100644  "
      COMMAND "${NUMRA_DD}" "of=${deb}" bs=1 seek=${at} conv=notrunc
      RESULT_VARIABLE failed ERROR_VARIABLE output)
    if(failed)
      message(FATAL_ERROR "${deb}: the mode of the member at byte ${offset} could not be set: ${output}")
    endif()
    math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
