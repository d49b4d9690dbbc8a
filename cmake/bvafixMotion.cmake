# bvafix_add_motion(TARGET <target> CAPTURE <file.bva> [NAME <name>] [STRICT])
#
# Converts the BVA capture into the C module <name>.h and <name>.c at build
# time, adds <name>.c to <target> and the folder that holds both to its
# include path. The conversion runs again when the capture or bvafix changes,
# and a conversion that fails fails the build (with STRICT, so does one that
# gives warnings), leaving the previous module in place.
#
# NAME defaults to the capture's file name without its last extension, made
# into a C identifier ("walk-2.bva" gives walk_2). CAPTURE is relative to the
# current source directory.
#
# In a project without the C language enabled, <name>.c is compiled as C++,
# which it also is.
function(bvafix_add_motion)
  cmake_parse_arguments(PARSE_ARGV 0 arg "STRICT" "TARGET;CAPTURE;NAME" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bvafix_add_motion: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET OR NOT arg_CAPTURE)
    message(FATAL_ERROR "bvafix_add_motion: TARGET and CAPTURE are required")
  endif()
  if(NOT TARGET "${arg_TARGET}")
    message(FATAL_ERROR "bvafix_add_motion: ${arg_TARGET} is not a target")
  endif()
  if(NOT TARGET bvafix::bvafix)
    message(FATAL_ERROR "bvafix_add_motion: the target bvafix::bvafix is missing")
  endif()

  get_filename_component(capture "${arg_CAPTURE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(arg_NAME)
    set(name "${arg_NAME}")
  else()
    get_filename_component(base "${capture}" NAME_WLE)
    string(MAKE_C_IDENTIFIER "${base}" name)
  endif()

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/bvafix_motion/${arg_TARGET}")
  file(MAKE_DIRECTORY "${dir}")
  set(strict "")
  if(arg_STRICT)
    set(strict --strict)
  endif()
  add_custom_command(
    OUTPUT "${dir}/${name}.h" "${dir}/${name}.c" "${dir}/${name}.check.txt"
    COMMAND bvafix::bvafix -q ${strict} -o "${dir}" -n "${name}" "${capture}"
    DEPENDS "${capture}" bvafix::bvafix
    COMMENT "Converting ${arg_CAPTURE} to ${name}.c"
    VERBATIM)
  target_sources("${arg_TARGET}" PRIVATE "${dir}/${name}.c" "${dir}/${name}.h")
  target_include_directories("${arg_TARGET}" PRIVATE "${dir}")
  if(NOT CMAKE_C_COMPILER_LOADED)
    set_source_files_properties("${dir}/${name}.c" PROPERTIES LANGUAGE CXX)
  endif()
endfunction()
