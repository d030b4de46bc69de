# Helpers shared by the engine's areas.

# Warnings and flags of the engine's own code.
function(verdano_target_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -fcheck-new)
  # Source file texts read "../Area/file.cpp", relative to the repository root.
  target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=../")
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
  verdano_build_speed(${target})
endfunction()

# One static library per area, made of every source below its folder (an
# area without sources yet is an interface library). Further arguments name
# subfolders that build a library of their own and are left out.
function(verdano_area_library target)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER _srcs EXCLUDE REGEX "/verdanoMain\\.cpp$")
  foreach(_dir ${ARGN})
    list(FILTER _srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/")
  endforeach()
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    verdano_target_flags(${target})
    set(${target}_SCOPE PUBLIC PARENT_SCOPE)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}")
    set(${target}_SCOPE INTERFACE PARENT_SCOPE)
  endif()
endfunction()
