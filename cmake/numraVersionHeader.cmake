# numra_add_version_header(<name> HEADER <path> [INCREMENT MAJOR|MINOR|BUILD]
#                          [PREFIX <P>] [RESET] [FIRST <M.N.B>] [ON_CHANGE])
#
# Makes the INTERFACE target <name>. Every target that links it includes the
# header by its file name (#include <version.h>), and all of them see one
# header, raised once per build (BUILD unless INCREMENT says otherwise)
# before any of them compiles, so they all see the same new number.
#
# numra_version_header(<target> HEADER <path> [INCREMENT MAJOR|MINOR|BUILD]
#                      [PREFIX <P>] [RESET] [FIRST <M.N.B>] [ON_CHANGE])
#
# Does the same for one target: calls for one header share one raise, and
# an INTERFACE library passes the header on to whatever links it.
#
# PREFIX gives a new header names that begin with <P> (APP_VERSION_MAJOR),
# so that the headers of two components can meet in one source; RESET sets
# the numbers below the raised one to 0 (INCREMENT MAJOR or MINOR only);
# FIRST is where a header that does not exist yet starts, the first build's
# raise applying on top; ON_CHANGE raises only in builds where a source of
# a target that links the header has changed, so that a build with nothing
# to do does nothing.
#
# With NUMRA_RAISE OFF (release and distribution builds), nothing is
# raised: the targets compile the header as it is, and a missing one stops
# configure.
#
# <path> is relative to the current source directory. Its directory is
# created at configure time; the header itself is created on the first build
# and never deleted by "clean", since it holds the only copy of the numbers.
#
# The header is edited in place but its users compile a copy in the build
# tree, which the same numra run writes under the header's lock (--copy-to),
# so that a build compiles the number its own raise wrote even where other
# build trees raise the same header at once. Only the copy is declared as a
# byproduct, so clean removes nothing but the copy, the step runs once per
# build under make as well, and Ninja sees the new header in the same build.
# Sources in the header's own directory find the original first when they
# include it with quotes, so they depend on the copy and are recompiled on
# every build.
include_guard(GLOBAL)

# The helper scripts beside this file, for the functions wherever they are called.
set(_NUMRA_HELPER_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "")

set(NUMRA_EXECUTABLE "" CACHE FILEPATH
  "numra that runs on the build machine; when set, the version headers use it instead of numra::numra")
option(NUMRA_RAISE "Raise the version headers on every build; OFF compiles them as they are" ON)
set(NUMRA_BUILD_NUMBER "" CACHE STRING
  "When set (CI's run number, 0 to 65535), every build writes it as the headers' build number instead of raising")

# The first line of every copy of a header in a build tree, as numra
# --copy-to writes it: numra replaces no file at a copy's path without it.
set(_NUMRA_COPY_MARK "/* Written by numra --copy-to; edit the header it copies, not this file. */")

function(numra_add_version_header name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RESET;ON_CHANGE" "HEADER;INCREMENT;PREFIX;FIRST" "")
  _numra_check_arguments(numra_add_version_header "<name>")
  _numra_check_repeats(numra_add_version_header ${ARGN})
  if(name STREQUAL "")
    message(FATAL_ERROR "numra_add_version_header: the target name is empty. "
      "Usage: numra_add_version_header(<name> HEADER <path> [INCREMENT MAJOR|MINOR|BUILD] [PREFIX <P>] [RESET] "
      "[FIRST <M.N.B>] [ON_CHANGE])")
  endif()
  if(name STREQUAL "HEADER" OR name STREQUAL "INCREMENT")
    message(FATAL_ERROR "numra_add_version_header: the first argument is the name of the target to make, "
      "as in numra_add_version_header(version HEADER ${arg_HEADER})")
  endif()
  if(TARGET "${name}")
    message(FATAL_ERROR "numra_add_version_header: a target named \"${name}\" already exists. "
      "Choose a new name for the header target, or raise the header for \"${name}\" with "
      "numra_version_header(${name} HEADER ${arg_HEADER})")
  endif()
  _numra_header_path(numra_add_version_header "${arg_HEADER}" header key)
  get_property(existing GLOBAL PROPERTY _NUMRA_HEADER_TARGET_${key})
  if(existing)
    message(FATAL_ERROR "numra_add_version_header: ${header} already has the header target \"${existing}\". "
      "A header is raised by one target: link \"${existing}\" instead of making \"${name}\"")
  endif()
  _numra_make_header_target(numra_add_version_header "${name}" "${header}" "${key}" "${arg_INCREMENT}"
    "${arg_ON_CHANGE}" ${arg_OPTIONS})
endfunction()

function(numra_version_header target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RESET;ON_CHANGE" "HEADER;INCREMENT;PREFIX;FIRST" "")
  _numra_check_arguments(numra_version_header "<target>")
  _numra_check_repeats(numra_version_header ${ARGN})
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "numra_version_header: no target named \"${target}\". "
      "Call it after add_executable() or add_library() for that target")
  endif()
  get_target_property(aliased "${target}" ALIASED_TARGET)
  if(aliased)
    set(target "${aliased}")
  endif()
  get_target_property(imported "${target}" IMPORTED)
  get_target_property(type "${target}" TYPE)
  if(imported)
    message(FATAL_ERROR "numra_version_header: \"${target}\" is an imported target, which this project "
      "does not build. Pass a library or executable that this project builds")
  endif()
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY)$")
    if(type STREQUAL "UTILITY")
      set(type "custom")
    endif()
    message(FATAL_ERROR "numra_version_header: \"${target}\" is a ${type} target, which compiles nothing "
      "that could include the header. Pass an executable or a library, or make the custom target "
      "depend on one")
  endif()

  _numra_header_path(numra_version_header "${arg_HEADER}" header key)
  get_property(header_target GLOBAL PROPERTY _NUMRA_HEADER_TARGET_${key})
  if(header_target)
    get_target_property(increment ${header_target} _NUMRA_INCREMENT)
    if(NOT increment STREQUAL arg_INCREMENT)
      message(FATAL_ERROR "numra_version_header: ${header} is already raised by its ${increment} number "
        "(header target \"${header_target}\"), so it cannot also raise ${arg_INCREMENT}. "
        "Give every call for one header the same INCREMENT")
    endif()
    get_target_property(options ${header_target} _NUMRA_OPTIONS)
    get_target_property(on_change ${header_target} _NUMRA_ON_CHANGE)
    if(NOT options)
      set(options "")
    endif()
    if(NOT options STREQUAL arg_OPTIONS OR NOT on_change STREQUAL arg_ON_CHANGE)
      message(FATAL_ERROR "numra_version_header: ${header} is already raised with other PREFIX, RESET, "
        "FIRST or ON_CHANGE arguments (header target \"${header_target}\"). Give every call for one "
        "header the same ones")
    endif()
  else()
    set(header_target ${target}_numra_version_header)
    if(TARGET ${header_target})
      message(FATAL_ERROR "numra_version_header: the target name \"${header_target}\" is taken. "
        "Rename that target, or make the header target with numra_add_version_header() and link it")
    endif()
    _numra_make_header_target(numra_version_header ${header_target} "${header}" "${key}" "${arg_INCREMENT}"
      "${arg_ON_CHANGE}" ${arg_OPTIONS})
  endif()

  if(type STREQUAL "INTERFACE_LIBRARY")
    set(link_property INTERFACE_LINK_LIBRARIES)
  else()
    set(link_property LINK_LIBRARIES)
  endif()
  get_target_property(links "${target}" ${link_property})
  if(header_target IN_LIST links)
    message(FATAL_ERROR "numra_version_header: \"${target}\" already gets ${header}. "
      "Call numra_version_header once for each target and header")
  endif()
  # Set directly rather than through target_link_libraries, which would
  # clash with a project that links this target with the plain signature.
  set_property(TARGET "${target}" APPEND PROPERTY ${link_property} ${header_target})
endfunction()

# A keyword given twice would silently take its last value.
function(_numra_check_repeats function)
  foreach(keyword HEADER INCREMENT PREFIX RESET FIRST ON_CHANGE)
    set(count 0)
    foreach(argument IN LISTS ARGN)
      if(argument STREQUAL keyword)
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    if(count GREATER 1)
      message(FATAL_ERROR "${function}: ${keyword} is given ${count} times; give it once")
    endif()
  endforeach()
endfunction()

# Checks what both functions take; sets arg_INCREMENT to its default.
macro(_numra_check_arguments function first)
  set(_numra_usage "${function}(${first} HEADER <path> [INCREMENT MAJOR|MINOR|BUILD] [PREFIX <P>] [RESET] "
    "[FIRST <M.N.B>] [ON_CHANGE])")
  if(arg_KEYWORDS_MISSING_VALUES)
    list(GET arg_KEYWORDS_MISSING_VALUES 0 _numra_keyword)
    if(_numra_keyword STREQUAL "HEADER")
      set(_numra_example "HEADER version.h")
    elseif(_numra_keyword STREQUAL "PREFIX")
      set(_numra_example "PREFIX APP_")
    elseif(_numra_keyword STREQUAL "FIRST")
      set(_numra_example "FIRST 2.1.0")
    else()
      set(_numra_example "INCREMENT MINOR")
    endif()
    message(FATAL_ERROR "${function}: ${_numra_keyword} needs a value, as in ${_numra_example}. "
      "Usage: ${_numra_usage}")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    list(JOIN arg_UNPARSED_ARGUMENTS " " _numra_unknown)
    message(FATAL_ERROR "${function}: unknown arguments \"${_numra_unknown}\". Usage: ${_numra_usage}")
  endif()
  if(NOT DEFINED arg_HEADER)
    message(FATAL_ERROR "${function}: HEADER <path> is required. Usage: ${_numra_usage}")
  endif()
  if(NOT DEFINED arg_INCREMENT)
    set(arg_INCREMENT BUILD)
  endif()
  if(NOT arg_INCREMENT MATCHES "^(MAJOR|MINOR|BUILD)$")
    message(FATAL_ERROR "${function}: INCREMENT must be MAJOR, MINOR or BUILD, not \"${arg_INCREMENT}\"")
  endif()
  # What numra is told besides the header and the increment.
  set(arg_OPTIONS "")
  if(DEFINED arg_PREFIX)
    if(NOT arg_PREFIX MATCHES "^[A-Za-z_][A-Za-z0-9_]*_$")
      message(FATAL_ERROR "${function}: PREFIX must be an identifier that ends in _, such as APP_, "
        "not \"${arg_PREFIX}\"")
    endif()
    list(APPEND arg_OPTIONS --prefix ${arg_PREFIX})
  endif()
  if(arg_RESET)
    if(arg_INCREMENT STREQUAL "BUILD")
      message(FATAL_ERROR "${function}: RESET sets the numbers below the raised one to 0, so it goes "
        "with INCREMENT MAJOR or INCREMENT MINOR")
    endif()
    list(APPEND arg_OPTIONS --reset)
  endif()
  if(DEFINED arg_FIRST)
    if(NOT arg_FIRST MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$"
        OR CMAKE_MATCH_1 GREATER 65535 OR CMAKE_MATCH_2 GREATER 65535 OR CMAKE_MATCH_3 GREATER 65535)
      message(FATAL_ERROR "${function}: FIRST must be three numbers from 0 to 65535, such as 2.1.0, "
        "not \"${arg_FIRST}\"")
    endif()
    list(APPEND arg_OPTIONS --first ${arg_FIRST})
  endif()
  if(NOT arg_ON_CHANGE)
    set(arg_ON_CHANGE FALSE)
  endif()
endmacro()

# The absolute header path, and a key that is the same for every spelling
# of it, symlinked directories included.
function(_numra_header_path function path out_header out_key)
  cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE OUTPUT_VARIABLE header)
  cmake_path(GET header PARENT_PATH directory)
  cmake_path(GET header FILENAME file)
  if(file STREQUAL "" OR IS_DIRECTORY "${header}")
    string(REGEX REPLACE "/+$" "" example "${path}")
    string(APPEND example "/version.h")
    message(FATAL_ERROR "${function}: HEADER ${path} names a directory; name the header file, as in ${example}")
  endif()
  # With nothing raised, nothing is made in the source tree either.
  if(NOT IS_DIRECTORY "${directory}" AND NUMRA_RAISE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E make_directory "${directory}"
      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      _numra_fail_unwritable(${function} "${header}" "cannot create the directory ${directory}")
    endif()
  endif()
  file(REAL_PATH "${directory}" real)
  string(MD5 key "${real}/${file}")
  set(${out_header} "${header}" PARENT_SCOPE)
  set(${out_key} "${key}" PARENT_SCOPE)
endfunction()

function(_numra_fail_unwritable function header reason)
  cmake_path(GET header FILENAME file)
  message(FATAL_ERROR "${function}: ${reason}, so ${header} cannot be written there "
    "(a read-only source tree?). Keep the header in the build tree instead, as in "
    "HEADER \${CMAKE_BINARY_DIR}/${file}; its numbers then count the builds of that build directory.")
endfunction()

function(_numra_make_header_target function name header key increment on_change)
  cmake_path(GET header PARENT_PATH directory)
  cmake_path(GET header FILENAME file)
  # Under the top of the build tree, whatever the directory of the call is
  # named: a target's name holds no ";", which a path could not carry here.
  # A copy of the header as it is goes elsewhere than the raised one, so
  # that switching NUMRA_RAISE never leaves numra a copy of another header
  # that it may not replace.
  if(NUMRA_RAISE)
    set(copy_dir "${CMAKE_BINARY_DIR}/numra_version_header/${name}")
  else()
    set(copy_dir "${CMAKE_BINARY_DIR}/numra_version_header/${name}-as-is")
  endif()
  set(copy "${copy_dir}/${file}")
  if(copy MATCHES "#")
    message(FATAL_ERROR "${function}: the build tree's copy of the header would be ${copy}, and CMake "
      "takes no \"#\" in the path of a file that a build step makes. Use a build directory, and a "
      "header name, without \"#\"")
  endif()
  file(MAKE_DIRECTORY "${copy_dir}")
  # The directory is this helper's own: a copy that an earlier numra wrote
  # without the mark, which numra would refuse to replace, goes.
  if(EXISTS "${copy}" AND NOT IS_DIRECTORY "${copy}" AND NOT IS_SYMLINK "${copy}")
    string(LENGTH "${_NUMRA_COPY_MARK}" mark_length)
    file(READ "${copy}" start LIMIT ${mark_length})
    if(NOT "${start}" STREQUAL "${_NUMRA_COPY_MARK}")
      file(REMOVE "${copy}")
    endif()
  endif()
  # What the sources' directories are compared with: the compiler sees a
  # header spelled through a link where the link leads.
  file(REAL_PATH "${directory}" real_directory)
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE "${copy_dir}")
  set_target_properties(${name} PROPERTIES
    _NUMRA_HEADER "${header}" _NUMRA_REAL_DIRECTORY "${real_directory}"
    _NUMRA_INCREMENT ${increment} _NUMRA_COPY "${copy}"
    _NUMRA_OPTIONS "${ARGN}" _NUMRA_ON_CHANGE ${on_change})
  set_property(GLOBAL PROPERTY _NUMRA_HEADER_TARGET_${key} ${name})
  get_property(header_targets GLOBAL PROPERTY _NUMRA_HEADER_TARGETS)
  if(NOT header_targets)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _numra_serve_header_users)
  endif()
  set_property(GLOBAL APPEND PROPERTY _NUMRA_HEADER_TARGETS ${name})

  if(NOT NUMRA_RAISE)
    # The header as it is: its copy follows it when it changes (a pull),
    # and nothing in the source tree is touched.
    if(NOT EXISTS "${header}")
      message(FATAL_ERROR "${function}: ${header} does not exist, and with NUMRA_RAISE OFF no build "
        "makes it. Commit the header, or build with raising on (-DNUMRA_RAISE=ON)")
    endif()
    _numra_dependency("${header}" "${name}" header_dependency)
    string(REPLACE ";" "$<SEMICOLON>" header_argument "${header}")
    # One argument, although the mark holds a semicolon.
    string(REPLACE ";" "$<SEMICOLON>" mark "${_NUMRA_COPY_MARK}")
    string(REPLACE ";" "$<SEMICOLON>" script "${_NUMRA_HELPER_DIR}/numraCopyHeader.cmake")
    _numra_make_step(${name} "${copy}" "Copying ${header}" "${header_dependency}"
      "${CMAKE_COMMAND}" "-DNUMRA_HEADER=${header_argument}" "-DNUMRA_COPY=${copy}" "-DNUMRA_MARK=${mark}"
      -P "${script}")
    return()
  endif()

  # Refused only where numra itself would refuse: a header that exists must
  # be writable (numra rewrites it in place where its directory is not); a
  # missing one needs a directory that can be written.
  if(EXISTS "${header}")
    # An empty append, in a process of its own, since a failed file() ends
    # this one: the header is opened for writing and left as it was.
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DNUMRA_PROBE=${header}"
      -P "${_NUMRA_HELPER_DIR}/numraWritableProbe.cmake"
      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      _numra_fail_unwritable(${function} "${header}" "the header ${header} cannot be written")
    endif()
  else()
    # A short name of its own, since the header's may already be as long as a name can be.
    string(MD5 probe_id "${file}")
    string(SUBSTRING "${probe_id}" 0 12 probe_id)
    set(probe "${directory}/.numra-${probe_id}.probe")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E touch "${probe}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      _numra_fail_unwritable(${function} "${header}" "the directory ${directory} cannot be written")
    endif()
    file(REMOVE "${probe}")
  endif()

  _numra_command(${function} command)
  string(TOLOWER "${increment}" part)
  # A path's ";" reaches numra as itself, not as a split of the command.
  string(REPLACE ";" "$<SEMICOLON>" header_argument "${header}")
  string(REPLACE ";" "$<SEMICOLON>" copy_argument "${copy}")
  # One run raises the header and writes the copy, under the header's lock.
  if(NOT NUMRA_BUILD_NUMBER STREQUAL "")
    if(NOT NUMRA_BUILD_NUMBER MATCHES "^[0-9]+$" OR NUMRA_BUILD_NUMBER GREATER 65535)
      message(FATAL_ERROR "${function}: NUMRA_BUILD_NUMBER must be a number from 0 to 65535, such as "
        "the CI's run number, not \"${NUMRA_BUILD_NUMBER}\"")
    endif()
    # What RESET would reset is written as read.
    set(options ${ARGN})
    list(REMOVE_ITEM options --reset)
    set(raise ${command} --quiet ${options} --copy-to "${copy_argument}" --build ${NUMRA_BUILD_NUMBER}
      "${header_argument}")
    set(comment "Writing build number ${NUMRA_BUILD_NUMBER} to ${header}")
  else()
    set(raise ${command} --quiet ${ARGN} --copy-to "${copy_argument}" "${header_argument}" "-inc${part}")
    set(comment "Raising the ${part} number of ${header}")
  endif()
  if(on_change)
    # On the sources of every target that links it, gathered once they are
    # all known, and on the header, so that the copy follows a header that
    # changed (a pull); a missing one is made by this very step.
    set(header_dependency "")
    if(EXISTS "${header}")
      _numra_dependency("${header}" "${name}" header_dependency)
    endif()
    _numra_make_step(${name} "${copy}" "${comment}"
      "${header_dependency};$<TARGET_PROPERTY:${name},_NUMRA_SOURCES>" ${raise})
    return()
  endif()
  _numra_make_step(${name} "${copy}" "${comment}" ALWAYS ${raise})
endfunction()

# The step <name>_raise that makes the build tree's copy: the command is the
# arguments after the dependencies, ALWAYS for a step that runs on every
# build. Made in the top directory where the current one's build directory
# holds a ";", in which CMake cannot keep a custom target's own files.
function(_numra_make_step name copy comment depends)
  set_target_properties(${name} PROPERTIES _NUMRA_STEP_COPY "${copy}" _NUMRA_STEP_COMMENT "${comment}"
    _NUMRA_STEP_DEPENDS "${depends}" _NUMRA_STEP_COMMAND "${ARGN}")
  if(CMAKE_CURRENT_BINARY_DIR MATCHES ";")
    # The arguments of a deferred call are read when it runs: the name goes in as text.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY \"\${CMAKE_SOURCE_DIR}\" CALL _numra_make_step_now ${name})")
  else()
    _numra_make_step_now(${name})
  endif()
endfunction()

function(_numra_make_step_now name)
  foreach(part COPY COMMENT DEPENDS COMMAND)
    get_target_property(${part} ${name} _NUMRA_STEP_${part})
  endforeach()
  if(DEPENDS STREQUAL "ALWAYS")
    add_custom_target(${name}_raise
      COMMAND ${COMMAND}
      BYPRODUCTS "${COPY}"
      COMMENT "${COMMENT}"
      VERBATIM)
    add_dependencies(${name} ${name}_raise)
  else()
    _numra_make_copy_step(${name} "${COPY}" "${COMMENT}" "${DEPENDS}" ${COMMAND})
  endif()
endfunction()

# <path> as a build step can depend on it. CMake splits a dependency at
# ";" wherever it comes from, so a path that holds one is named through a
# symbolic link in the build tree, which make and Ninja follow; where no
# link can be made, through nothing ("").
function(_numra_dependency path name out)
  if(NOT path MATCHES ";")
    set(${out} "${path}" PARENT_SCOPE)
    return()
  endif()
  string(MD5 id "${path}")
  set(link "${CMAKE_BINARY_DIR}/numra_version_header/${name}-watched/${id}")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/numra_version_header/${name}-watched")
  file(REMOVE "${link}")
  file(CREATE_LINK "${path}" "${link}" SYMBOLIC RESULT failed)
  if(failed)
    set(link "")
  endif()
  set(${out} "${link}" PARENT_SCOPE)
endfunction()

# The step <name>_raise as a command that makes the build tree's copy only
# when what it depends on changed: the command is the arguments after the
# dependencies.
function(_numra_make_copy_step name copy comment depends)
  add_custom_command(OUTPUT "${copy}"
    COMMAND ${ARGN}
    DEPENDS ${depends}
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${name}_raise DEPENDS "${copy}")
  add_dependencies(${name} ${name}_raise)
endfunction()

# The command that runs numra on the build machine.
function(_numra_command function out)
  if(NUMRA_EXECUTABLE)
    if(IS_ABSOLUTE "${NUMRA_EXECUTABLE}")
      set(program "${NUMRA_EXECUTABLE}")
    else()
      # A program for the build machine: the target's root is no place for it.
      find_program(program NAMES "${NUMRA_EXECUTABLE}" NO_CACHE NO_CMAKE_FIND_ROOT_PATH)
    endif()
    if(NOT program OR IS_DIRECTORY "${program}" OR NOT EXISTS "${program}")
      message(FATAL_ERROR "${function}: NUMRA_EXECUTABLE is \"${NUMRA_EXECUTABLE}\", which is not a program. "
        "Set it to the path of a numra that runs on the build machine")
    endif()
    string(REPLACE ";" "$<SEMICOLON>" program "${program}")
    set(${out} "${program}" PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET numra::numra)
    message(FATAL_ERROR "${function}: there is no numra to run. Call find_package(numra) or "
      "add_subdirectory() numra's source first, or set NUMRA_EXECUTABLE to a numra program")
  endif()
  get_target_property(imported numra::numra IMPORTED)
  if(NOT CMAKE_CROSSCOMPILING)
    set(${out} numra::numra PARENT_SCOPE)
    return()
  endif()
  if(imported)
    # An installed numra is most often one for the build machine, whatever
    # the target: tried once, it runs as it is where it can.
    get_property(tried GLOBAL PROPERTY _NUMRA_IMPORTED_RUNS_HERE SET)
    get_property(runs_here GLOBAL PROPERTY _NUMRA_IMPORTED_RUNS_HERE)
    if(NOT tried)
      get_target_property(location numra::numra LOCATION)
      execute_process(COMMAND "${location}" --version RESULT_VARIABLE status OUTPUT_VARIABLE said
        ERROR_QUIET TIMEOUT 30)
      set(runs_here FALSE)
      if(status STREQUAL "0" AND said MATCHES "^numra ")
        set(runs_here TRUE)
      endif()
      set_property(GLOBAL PROPERTY _NUMRA_IMPORTED_RUNS_HERE ${runs_here})
    endif()
    if(runs_here)
      set(${out} numra::numra PARENT_SCOPE)
      return()
    endif()
  endif()
  # In a cross build numra::numra, whether built here or found in the
  # target's root and not runnable here, is a program for the target machine.
  get_target_property(emulator numra::numra CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    message(FATAL_ERROR "${function}: this is a cross build, so numra::numra runs on the target machine, "
      "not on this one, and there is no emulator for it. Either set NUMRA_EXECUTABLE to a numra that "
      "runs on the build machine (-DNUMRA_EXECUTABLE=/usr/bin/numra), or set "
      "CMAKE_CROSSCOMPILING_EMULATOR to a program that runs the target's executables")
  endif()
  if(imported)
    # CMake takes an imported program to run as it is, without the emulator.
    set(${out} ${emulator} "$<TARGET_FILE:numra::numra>" PARENT_SCOPE)
  else()
    set(${out} numra::numra PARENT_SCOPE)
  endif()
endfunction()

# Every directory of the project from <top> down, each once, with any ";"
# in a name as $<SEMICOLON>. CMake gives the subdirectories as a list, in
# which a name with ";" comes apart: a piece that is no absolute path
# belongs to the one before it.
function(_numra_directories_below top out)
  string(REPLACE ";" "$<SEMICOLON>" top "${top}")
  set(pending "${top}")
  set(found "")
  while(pending)
    list(POP_FRONT pending directory)
    if(directory IN_LIST found)
      continue()
    endif()
    list(APPEND found "${directory}")
    string(REPLACE "$<SEMICOLON>" ";" path "${directory}")
    get_property(below DIRECTORY "${path}" PROPERTY SUBDIRECTORIES)
    set(joined "")
    foreach(piece IN LISTS below)
      if(joined STREQUAL "" OR IS_ABSOLUTE "${piece}")
        if(NOT joined STREQUAL "")
          list(APPEND pending "${joined}")
        endif()
        set(joined "${piece}")
      else()
        string(APPEND joined "$<SEMICOLON>${piece}")
      endif()
    endforeach()
    if(NOT joined STREQUAL "")
      list(APPEND pending "${joined}")
    endif()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Runs once the whole project is configured, when every target that links a
# header target, directly or through other libraries, is known: puts the copy
# first on each such target's include path, ahead of a directory of its own
# that holds the original, and makes the sources beside the original depend
# on the copy. An ON_CHANGE raise is made here, on those targets' sources.
# A header target passed on by a library (a static library's PRIVATE link
# among them) is kept to the build tree, so that the library can be
# installed and exported without it.
function(_numra_serve_header_users)
  get_property(header_targets GLOBAL PROPERTY _NUMRA_HEADER_TARGETS)
  _numra_directories_below("${CMAKE_SOURCE_DIR}" directories)
  set(targets "")
  foreach(directory IN LISTS directories)
    string(REPLACE "$<SEMICOLON>" ";" directory "${directory}")
    get_property(here DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${here})
  endforeach()

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(pending ${target} LINK_LIBRARIES)
    set(seen "")
    set(reached "")
    set(reached_includes "")
    while(pending)
      list(POP_FRONT pending item)
      if(item MATCHES "^\\$<(LINK_ONLY|BUILD_INTERFACE|BUILD_LOCAL_INTERFACE):([^$<>]+)>$")
        set(item "${CMAKE_MATCH_2}")
      endif()
      if(item MATCHES "\\$<" OR NOT TARGET "${item}")
        continue()
      endif()
      get_target_property(aliased "${item}" ALIASED_TARGET)
      if(aliased)
        set(item "${aliased}")
      endif()
      if(item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${item}")
      if(item IN_LIST header_targets)
        list(APPEND reached "${item}")
      endif()
      get_target_property(more "${item}" INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND pending ${more})
      endif()
      get_target_property(includes "${item}" INTERFACE_INCLUDE_DIRECTORIES)
      if(includes)
        list(APPEND reached_includes ${includes})
      endif()
    endwhile()
    if(NOT reached)
      continue()
    endif()

    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    # The target's own include path, and what its libraries add to it.
    get_target_property(search ${target} INCLUDE_DIRECTORIES)
    if(NOT search)
      set(search "")
    endif()
    list(APPEND search ${reached_includes})
    set(searched "")
    foreach(entry IN LISTS search)
      if(entry MATCHES "^\\$<BUILD_INTERFACE:([^$<>]+)>$")
        set(entry "${CMAKE_MATCH_1}")
      endif()
      if(entry STREQUAL "" OR entry MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH entry BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE entry)
      # As the compiler finds files: through the links.
      file(REAL_PATH "${entry}" entry)
      string(REPLACE ";" "$<SEMICOLON>" entry "${entry}")
      list(APPEND searched "${entry}")
    endforeach()
    foreach(header_target IN LISTS reached)
      get_target_property(header ${header_target} _NUMRA_HEADER)
      get_target_property(copy ${header_target} _NUMRA_COPY)
      get_target_property(header_dir ${header_target} _NUMRA_REAL_DIRECTORY)
      cmake_path(GET copy PARENT_PATH copy_dir)
      target_include_directories(${target} BEFORE PRIVATE "${copy_dir}")
      # Before any of its sources compiles, also where the header target
      # reaches it through a library that does not pass it on when exported.
      add_dependencies(${target} ${header_target}_raise)
      # A header found in the original's directory may include it with
      # quotes, and so find the original: then every source may see it.
      set(every_source FALSE)
      string(REPLACE ";" "$<SEMICOLON>" header_dir_item "${header_dir}")
      if(header_dir_item IN_LIST searched)
        set(every_source TRUE)
      endif()
      foreach(source IN LISTS sources)
        if(source MATCHES "\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE source)
        cmake_path(GET source PARENT_PATH source_parent)
        if(NOT every_source AND EXISTS "${source_parent}")
          file(REAL_PATH "${source_parent}" source_parent)
        endif()
        # A resource script's includes are not scanned for dependencies.
        if(every_source OR source_parent STREQUAL header_dir OR source MATCHES "\\.[rR][cC]$")
          set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS "${copy}")
        endif()
        # What an ON_CHANGE raise waits for: the sources as written, not
        # those a build makes.
        get_property(generated SOURCE "${source}" TARGET_DIRECTORY ${target} PROPERTY GENERATED)
        if(NOT generated AND NOT source STREQUAL header)
          _numra_dependency("${source}" "${header_target}" source)
          set_property(TARGET ${header_target} APPEND PROPERTY _NUMRA_SOURCES "${source}")
        endif()
      endforeach()
    endforeach()
  endforeach()

  # Kept to the build tree: the copy and its raise mean nothing to a project
  # that uses what this one installs or exports. Since CMake 3.26
  # BUILD_LOCAL_INTERFACE says so (that branch is not tested on the CMake of
  # Debian 12); before it, export(TARGETS) keeps even a BUILD_INTERFACE
  # link, and wants the header target in an export set. There the link goes:
  # every user in this project was served above, and what a library passes
  # on is the copy's directory, which names no target.
  foreach(target IN LISTS targets)
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    set(kept "")
    set(passed_on "")
    set(changed FALSE)
    foreach(item IN LISTS links)
      set(name "${item}")
      set(link_only FALSE)
      if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
        set(name "${CMAKE_MATCH_1}")
        set(link_only TRUE)
      endif()
      if(NOT name MATCHES "\\$<" AND TARGET "${name}")
        get_target_property(aliased "${name}" ALIASED_TARGET)
        if(aliased)
          set(name "${aliased}")
        endif()
        if(name IN_LIST header_targets)
          set(changed TRUE)
          if(NOT CMAKE_VERSION VERSION_LESS 3.26)
            list(APPEND kept "$<BUILD_LOCAL_INTERFACE:${item}>")
          elseif(NOT link_only)
            get_target_property(copy ${name} _NUMRA_COPY)
            cmake_path(GET copy PARENT_PATH copy_dir)
            list(APPEND passed_on "$<BUILD_INTERFACE:${copy_dir}>")
          endif()
          continue()
        endif()
      endif()
      list(APPEND kept "${item}")
    endforeach()
    if(changed)
      set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${kept}")
    endif()
    if(passed_on)
      set_property(TARGET ${target} APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${passed_on}")
    endif()
  endforeach()
endfunction()
