# Run by CPack on the staged tree before packaging: gzip the man page, the
# changelog, the README and the guides, as Debian policy asks, reproducibly (no name, no
# time stamp).
file(GLOB_RECURSE docs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER docs INCLUDE REGEX "/(man/man1/numra\\.1|doc/numra/(changelog|README\\.md|doc/[a-z-]+\\.md))$")
foreach(doc IN LISTS docs)
  execute_process(COMMAND gzip -n -9 -f "${doc}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${doc} failed")
  endif()
endforeach()
