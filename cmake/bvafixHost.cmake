# bvafix for the build machine, in a cross-compiled project: the imported
# executable bvafix::bvafix. In order of preference:
#   - BVAFIX_EXECUTABLE, when it is set;
#   - an installed bvafix on the build machine's PATH;
#   - bvafix built from these sources with the build machine's compilers, as
#     an external project of the cross build.
set(BVAFIX_EXECUTABLE "" CACHE FILEPATH
  "bvafix for the build machine, used when cross-compiling (empty: look for one, or build it)")

set(bvafix_host_program "${BVAFIX_EXECUTABLE}")
if(NOT bvafix_host_program)
  # The cross toolchain may confine find_program to its sysroot.
  find_program(BVAFIX_HOST_PROGRAM bvafix NO_CMAKE_FIND_ROOT_PATH)
  if(BVAFIX_HOST_PROGRAM)
    set(bvafix_host_program "${BVAFIX_HOST_PROGRAM}")
  endif()
endif()

add_executable(bvafix::bvafix IMPORTED GLOBAL)
if(bvafix_host_program)
  set_target_properties(bvafix::bvafix PROPERTIES IMPORTED_LOCATION "${bvafix_host_program}")
else()
  include(ExternalProject)
  set(host_dir "${CMAKE_CURRENT_BINARY_DIR}/host")
  # No toolchain file and no compilers of the cross build: the build
  # machine's own.
  ExternalProject_Add(bvafix_host
    SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
    BINARY_DIR "${host_dir}"
    CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX --unset=CFLAGS
      --unset=CXXFLAGS --unset=LDFLAGS
      ${CMAKE_COMMAND} -G "${CMAKE_GENERATOR}" -S "${CMAKE_CURRENT_SOURCE_DIR}" -B "${host_dir}"
      -DCMAKE_BUILD_TYPE=Release -DBVAFIX_INSTALL=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build "${host_dir}" --target bvafix
    BUILD_BYPRODUCTS "${host_dir}/bvafix"
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
  set_target_properties(bvafix::bvafix PROPERTIES IMPORTED_LOCATION "${host_dir}/bvafix")
  # bvafix_add_motion waits for it.
  set_property(GLOBAL APPEND PROPERTY BVAFIX_HOST_BUILD bvafix_host)
endif()
