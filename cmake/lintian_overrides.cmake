# Run by CPack on the staged tree before packaging: the lintian override
# (that the static binary is static) goes into the .deb only, never into an
# installation made with cmake --install. lintian takes a static PIE, an
# ELF file of type ET_DYN with no DT_NEEDED, for a shared library without
# its C library, and a static binary of type ET_EXEC for what it is: the
# override is the one for the tag that the binary draws.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_NUMRA_LINTIAN_OVERRIDES)
  file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  list(FILTER binaries INCLUDE REGEX "/bin/numra$")
  foreach(binary IN LISTS binaries)
    # e_ident's EI_DATA (1 little-endian, 2 big-endian), then e_type at 16.
    file(READ "${binary}" header LIMIT 18 HEX)
    string(SUBSTRING "${header}" 10 2 data)
    if(data STREQUAL "01")
      string(SUBSTRING "${header}" 32 2 type)
    else()
      string(SUBSTRING "${header}" 34 2 type)
    endif()
    set(overrides "${CPACK_NUMRA_LINTIAN_OVERRIDES}")
    if(type STREQUAL "03")
      set(overrides "${CPACK_NUMRA_LINTIAN_OVERRIDES_PIE}")
    endif()
    cmake_path(GET binary PARENT_PATH bin)
    cmake_path(GET bin PARENT_PATH prefix)
    file(MAKE_DIRECTORY "${prefix}/share/lintian/overrides")
    file(COPY_FILE "${overrides}" "${prefix}/share/lintian/overrides/numra")
  endforeach()
endif()
