# Run by CPack on the staged tree before packaging: strip the numra binary.
# CMake's own stripping (CPACK_STRIP_FILES) ignores a strip that fails, as
# llvm-strip does on the static binary of a clang build, and the package
# would ship unstripped. Here each strip is tried in turn, on a copy, and a
# package that no strip could strip is not made. The compilers' .comment
# section goes too, as Debian's own packages strip it.
file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER binaries INCLUDE REGEX "/bin/numra(\\.exe)?$")
foreach(binary IN LISTS binaries)
  set(errors "")
  set(stripped FALSE)
  foreach(strip IN LISTS CPACK_NUMRA_STRIP_PROGRAMS)
    execute_process(COMMAND "${strip}" -R .comment -o "${binary}.stripped" "${binary}"
      RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT failed)
      if(errors)
        message(STATUS "Stripped ${binary} with ${strip}, after:${errors}")
      endif()
      file(RENAME "${binary}.stripped" "${binary}")
      set(stripped TRUE)
      break()
    endif()
    file(REMOVE "${binary}.stripped")
    string(APPEND errors "\n  ${strip}: ${output}")
  endforeach()
  if(NOT stripped)
    message(FATAL_ERROR "No strip could strip ${binary}, so the package is not made.${errors}\n"
      "Configure with -DCMAKE_STRIP=<a strip that works here>.")
  endif()
endforeach()
