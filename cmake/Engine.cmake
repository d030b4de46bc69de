# Helpers shared by the engine's areas.

# Warnings and flags of the engine's own code.
function(verdano_target_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -fcheck-new)
  # Source file texts read "../Area/file.cpp", relative to the repository root.
  target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=../")
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
  if(VERDANO_TSAN AND VERDANO_TSAN_TESTS_ONLY)
    verdano_tsan_engine_sources(${target})
  endif()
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

# The thread-test build (ThreadSanitizer, VERDANO_TSAN_TESTS_ONLY, as CI
# makes it) compiles only the engine sources its thread tests link: each
# engine library keeps the files named in tests/tsan/ThreadEngineSources.txt
# (paths from the repository root). A file the tests reach but the list lacks
# leaves its symbols undefined, so the thread-test link fails and names them;
# scripts/tsan-sources.sh rewrites the list from a link against the whole
# engine. Without the option the whole engine and the game build, as the
# nightly run of the game under the checker needs.
if(VERDANO_TSAN)
  option(VERDANO_TSAN_TESTS_ONLY "Build only the thread tests and the engine sources they link" OFF)
  if(VERDANO_TSAN_TESTS_ONLY AND NOT VERDANO_TESTS)
    message(FATAL_ERROR "VERDANO_TSAN_TESTS_ONLY builds the thread tests: it needs VERDANO_TESTS")
  endif()
  set(VERDANO_TSAN_SOURCE_LIST "${CMAKE_SOURCE_DIR}/tests/tsan/ThreadEngineSources.txt")
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${VERDANO_TSAN_SOURCE_LIST}")
endif()

function(verdano_tsan_engine_sources target)
  get_target_property(_type ${target} TYPE)
  file(RELATIVE_PATH _dir "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT _type STREQUAL "STATIC_LIBRARY" OR NOT _dir MATCHES "^(Corvel|Pelgin|Vistra)(/|$)")
    return()
  endif()
  file(STRINGS "${VERDANO_TSAN_SOURCE_LIST}" _listed REGEX "^[^#]")
  get_target_property(_srcs ${target} SOURCES)
  set(_kept)
  foreach(_src ${_srcs})
    verdano_source_path_from_root(_rel "${_src}")
    if(_rel IN_LIST _listed)
      list(APPEND _kept "${_src}")
      set_property(GLOBAL APPEND PROPERTY VERDANO_TSAN_KEPT_SOURCES "${_rel}")
    endif()
  endforeach()
  if(NOT _kept)
    message(FATAL_ERROR "${VERDANO_TSAN_SOURCE_LIST} names no source of ${target}; "
                        "link the thread tests without it")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${_kept})
endfunction()
