# numra_version_header(<target> HEADER <path> [INCREMENT MAJOR|MINOR|BUILD])
#
# Raises one number of the version header <path> (BUILD unless INCREMENT
# says otherwise) once on every build of <target>, before <target> compiles,
# and lets <target> include the new header by its file name. <path> is
# relative to the current source directory; it is created on the first build
# and is never deleted by "clean", since it holds the only copy of the
# numbers.
#
# The header is edited in place but <target> compiles a copy in the build
# tree, refreshed with copy_if_different. Only the copy is declared as a
# byproduct, so clean removes nothing but the copy, the step runs once per
# build under make as well, and Ninja sees the new header in the same build.
function(numra_version_header target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "HEADER;INCREMENT" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "numra_version_header: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "numra_version_header: no target named \"${target}\"")
  endif()
  if(NOT arg_HEADER)
    message(FATAL_ERROR "numra_version_header: HEADER <path> is required")
  endif()
  if(NOT arg_INCREMENT)
    set(arg_INCREMENT BUILD)
  endif()
  if(NOT arg_INCREMENT MATCHES "^(MAJOR|MINOR|BUILD)$")
    message(FATAL_ERROR "numra_version_header: INCREMENT must be MAJOR, MINOR or BUILD, not \"${arg_INCREMENT}\"")
  endif()
  string(TOLOWER "${arg_INCREMENT}" part)

  cmake_path(ABSOLUTE_PATH arg_HEADER BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
             NORMALIZE OUTPUT_VARIABLE header)
  cmake_path(GET header FILENAME name)
  set(copy_dir "${CMAKE_CURRENT_BINARY_DIR}/numra_version_header/${target}")
  set(copy "${copy_dir}/${name}")

  add_custom_target(${target}_numra_version_header
    COMMAND numra::numra "${header}" "-inc${part}"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${header}" "${copy}"
    BYPRODUCTS "${copy}"
    COMMENT "Raising the ${part} number of ${header}"
    VERBATIM)
  add_dependencies(${target} ${target}_numra_version_header)
  target_include_directories(${target} BEFORE PRIVATE "${copy_dir}")
endfunction()
