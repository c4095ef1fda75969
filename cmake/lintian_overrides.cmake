# Run by CPack on the staged tree before packaging: the lintian override
# (that the static binary is static) goes into the .deb only, never into an
# installation made with cmake --install.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_NUMRA_LINTIAN_OVERRIDES)
  file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  list(FILTER binaries INCLUDE REGEX "/bin/numra$")
  foreach(binary IN LISTS binaries)
    cmake_path(GET binary PARENT_PATH bin)
    cmake_path(GET bin PARENT_PATH prefix)
    file(MAKE_DIRECTORY "${prefix}/share/lintian/overrides")
    file(COPY_FILE "${CPACK_NUMRA_LINTIAN_OVERRIDES}" "${prefix}/share/lintian/overrides/numra")
  endforeach()
endif()
