# bvafix_add_motion(TARGET <target> CAPTURE <file.bva> [NAME <name>] [STRICT]
#                   [OPTIONS <option>...])
# bvafix_add_motion(TARGET <target> NAME <name> CAPTURES <file.bva>...
#                   [STRICT] [OPTIONS <option>...])
#
# With CAPTURES, one module <name> holds a bank of clips, one per capture
# (each clip named after its file, or give CLIP=file.bva).
#
# Converts the BVA capture into the C module <name>.h and <name>.c at build
# time, adds <name>.c to <target> and the folder that holds both to its
# include path: PRIVATE for an executable, PUBLIC for a library (so a library
# of clips passes the headers on to what links it), INTERFACE for an
# interface library. The conversion runs again when the capture or bvafix
# changes, and a conversion that fails fails the build (with STRICT, so does
# one that gives warnings), leaving the previous module in place.
#
# NAME defaults to the capture's file name without its last extension, made
# into a C identifier ("walk-2.bva" gives walk_2); a name C or <stdint.h>
# keeps for itself gets "_motion" after it ("int.bva" gives int_motion), and
# one that begins with "__" or "_" and a capital gets "motion" before it.
# Two captures that give one target the same name are an error that asks for
# NAME. CAPTURE is relative to the current source directory; its path may
# hold spaces, semicolons and any other character.
#
# OPTIONS are passed to bvafix as they are (for example --progmem or
# --report); -o and -n are the function's own.
#
# In a project without the C language enabled, <name>.c is compiled as C++,
# which it also is.

# Names a module's table may not take, as bvafix itself refuses them.
function(_bvafix_usable_name name out)
  set(keywords
    auto break case char const continue default do double else enum extern float for goto if
    inline int long register restrict return short signed sizeof static struct switch typedef
    union unsigned void volatile while alignas alignof and and_eq asm bitand bitor bool catch
    char8_t char16_t char32_t class co_await co_return co_yield compl concept const_cast consteval
    constexpr constinit decltype delete dynamic_cast explicit export false friend mutable
    namespace new noexcept not not_eq nullptr operator or or_eq private protected public
    reinterpret_cast requires static_assert static_cast template this thread_local throw true try
    typeid typename typeof typeof_unqual using virtual wchar_t xor xor_eq main)
  # No '__' anywhere and no '_' at either end: C and C++ reserve such names,
  # or the module's own names would be such ("01_01.bvh" gives motion_01_01).
  string(REGEX REPLACE "__+" "_" name "${name}")
  string(REGEX REPLACE "_$" "" name "${name}")
  if(name STREQUAL "" OR name STREQUAL "_")
    set(name "motion")
  elseif(name MATCHES "^_")
    set(name "motion${name}")
  elseif(name IN_LIST keywords OR name MATCHES "^u?int.+_t$"
         OR name MATCHES "^U?INT.+_(MAX|MIN|WIDTH|C)$"
         OR name MATCHES "^(PTRDIFF|SIG_ATOMIC|SIZE|WCHAR|WINT)_(MAX|MIN|WIDTH)$")
    set(name "${name}_motion")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(bvafix_add_motion)
  cmake_parse_arguments(PARSE_ARGV 0 arg "STRICT" "TARGET;CAPTURE;NAME" "OPTIONS;CAPTURES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bvafix_add_motion: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET OR (NOT DEFINED arg_CAPTURE AND NOT arg_CAPTURES))
    message(FATAL_ERROR "bvafix_add_motion: TARGET and CAPTURE (or CAPTURES) are required")
  endif()
  if(arg_CAPTURES AND (DEFINED arg_CAPTURE OR NOT DEFINED arg_NAME))
    message(FATAL_ERROR "bvafix_add_motion: CAPTURES makes one module of several captures: "
      "give NAME, and no CAPTURE")
  endif()
  if(NOT TARGET "${arg_TARGET}")
    message(FATAL_ERROR "bvafix_add_motion: ${arg_TARGET} is not a target")
  endif()
  if(NOT TARGET bvafix::bvafix)
    message(FATAL_ERROR "bvafix_add_motion: the target bvafix::bvafix is missing")
  endif()
  foreach(option IN LISTS arg_OPTIONS)
    if(option MATCHES "^(-o|-n|--output-dir|--name)")
      message(FATAL_ERROR "bvafix_add_motion: OPTIONS may not hold ${option}: "
        "the function names the module and its folder itself")
    endif()
  endforeach()

  # A path of CAPTURE may hold ';': the command gets it through a generator
  # expression, the dependency escaped, so that neither splits it. (A list
  # of CAPTURES cannot hold one.) Each capture of CAPTURES may be
  # CLIP=file.bva.
  if(arg_CAPTURES)
    set(what "${arg_NAME}")
    set(capture_args "")
    set(capture_deps "")
    foreach(source IN LISTS arg_CAPTURES)
      set(clip "")
      if(source MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
        set(clip "${CMAKE_MATCH_1}=")
        set(source "${CMAKE_MATCH_2}")
      endif()
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
      endif()
      list(APPEND capture_args "${clip}${source}")
      list(APPEND capture_deps "${source}")
    endforeach()
    list(GET capture_deps 0 capture)
  else()
    set(what "${arg_CAPTURE}")
    set(capture "${arg_CAPTURE}")
    if(NOT IS_ABSOLUTE "${capture}")
      set(capture "${CMAKE_CURRENT_SOURCE_DIR}/${capture}")
    endif()
    string(REPLACE ";" "$<SEMICOLON>" capture_args "${capture}")
    string(REPLACE ";" "\\;" capture_deps "${capture}")
  endif()
  if(DEFINED arg_NAME)
    set(name "${arg_NAME}")
  else()
    get_filename_component(base "${capture}" NAME_WLE)
    string(MAKE_C_IDENTIFIER "${base}" name)
    _bvafix_usable_name("${name}" name)
  endif()

  # One name per module in a target's folder.
  get_property(taken GLOBAL PROPERTY "BVAFIX_MOTION_${arg_TARGET}_${name}")
  if(taken)
    message(FATAL_ERROR "bvafix_add_motion: ${what} and ${taken} would both make the "
      "module ${name} of ${arg_TARGET}: give one of them another NAME")
  endif()
  set_property(GLOBAL PROPERTY "BVAFIX_MOTION_${arg_TARGET}_${name}" "${what}")

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/bvafix_motion/${arg_TARGET}")
  file(MAKE_DIRECTORY "${dir}")
  set(strict "")
  if(arg_STRICT)
    set(strict --strict)
  endif()
  # A servo profile in OPTIONS is a file like the capture: a relative path is
  # taken from this folder, and the module is made again when it changes.
  set(options "")
  set(profiles "")
  set(profile_next FALSE)
  foreach(option IN LISTS arg_OPTIONS)
    if(profile_next OR option MATCHES "^--servo=")
      string(REGEX REPLACE "^--servo=" "" profile "${option}")
      if(NOT IS_ABSOLUTE "${profile}")
        set(profile "${CMAKE_CURRENT_SOURCE_DIR}/${profile}")
      endif()
      list(APPEND profiles "${profile}")
      if(profile_next)
        set(option "${profile}")
      else()
        set(option "--servo=${profile}")
      endif()
    endif()
    set(profile_next FALSE)
    if(option STREQUAL "--servo")
      set(profile_next TRUE)
    endif()
    list(APPEND options "${option}")
  endforeach()
  get_property(host_build GLOBAL PROPERTY BVAFIX_HOST_BUILD)
  add_custom_command(
    OUTPUT "${dir}/${name}.h" "${dir}/${name}.c" "${dir}/${name}.check.txt"
    COMMAND bvafix::bvafix -q ${strict} ${options} -o "${dir}" -n "${name}" -- ${capture_args}
    DEPENDS "${capture_deps}" ${profiles} bvafix::bvafix ${host_build}
    COMMENT "Converting ${what} to ${name}.c"
    VERBATIM)

  get_target_property(type "${arg_TARGET}" TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  if(scope STREQUAL "INTERFACE")
    target_sources("${arg_TARGET}" INTERFACE "${dir}/${name}.c")
  else()
    target_sources("${arg_TARGET}" PRIVATE "${dir}/${name}.c" "${dir}/${name}.h")
  endif()
  target_include_directories("${arg_TARGET}" ${scope} "$<BUILD_INTERFACE:${dir}>")
  if(NOT CMAKE_C_COMPILER_LOADED)
    set_source_files_properties("${dir}/${name}.c" PROPERTIES LANGUAGE CXX)
  endif()
endfunction()
