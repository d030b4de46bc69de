# Build settings that keep the sanitizer build (and so CI) quick without
# changing what it checks. verdano_target_flags applies them to every target
# of the engine's own code; the third-party libraries get theirs in
# ThirdParty.cmake.

# Sources compile in batches of a few files ("unity" sources that include
# them): the headers they share are parsed and instrumented once per batch
# instead of once per file.
option(VERDANO_UNITY "Compile the engine's sources in batches of a few files" ON)
set(VERDANO_UNITY_BATCH 8 CACHE STRING "Files per batch of a batched build")

# Sources that keep a translation unit of their own, by their path from the
# repository root: a library implementation compiled from a header (its
# macros would reach the files after it), a using-directive at namespace
# scope, or test files whose file-local names clash with those of other files
# of their folder. Other sources keep their file-local names apart (a name
# prefixed by its file) so that any batch of their folder compiles as the
# files alone do.
set(VERDANO_UNITY_SOLO
  Corvel/core/crIni.cpp
  Corvel/os/osWindow_x11.cpp
  Pelgin/luaPersist/luaPlutoRead.cpp
  Pelgin/luaPersist/luaPlutoWrite.cpp
  Pelgin/place/plPlaceHeight.cpp
  Pelgin/surfaces/srfWalkable.cpp
  Pelgin/surfaces/srfWalkable_tile.cpp
  Vistra/device/vdStbImage.cpp
  Vistra/font/fnStbTrueType.cpp
  tests/Vistra/particles/parGround_test.cpp
  tests/Vistra/particles/parCarrierValues_test.cpp
  tests/Vistra/particles/parManager_test.cpp
  tests/Vistra/particles/parThreads_test.cpp
  tests/Vistra/particles/parShapes_test.cpp
  tests/Vistra/render/gl/scSunShadowGL_test.cpp
  tests/Vistra/scene/scShadowMap_test.cpp
  tests/Vistra/render/gl/reKindEffectsGL_test.cpp
)

# The thread-checker build is made once from scratch by CI and rarely rebuilt
# by hand, so it takes batches twice as large: half of a batch's compile time
# goes to parsing the headers its files share, and a touched file costing a
# larger batch's recompile matters little there. The files below clash with
# a neighbour only in the larger batches (file-local names, or a namespace
# opened by an earlier file of the batch).
if(VERDANO_TSAN)
  set(VERDANO_TSAN_UNITY_BATCH 16 CACHE STRING "Files per batch of the ThreadSanitizer build")
  set(VERDANO_UNITY_BATCH ${VERDANO_TSAN_UNITY_BATCH})
  list(APPEND VERDANO_UNITY_SOLO
    Corvel/os/osFileDialog_zenity.cpp
    Corvel/os/osFolderIndex_linux.cpp
    Pelgin/app/appFolders.cpp
    Pelgin/ge/geObjectLua_state.cpp
    Pelgin/luaLib/luaPointFuncs.cpp
    Pelgin/place/plSurfaceQueries.cpp
    Pelgin/terrain/terScriptPack.cpp
    Vistra/render/reFrameCounter.cpp
    Vistra/texture/txReloadLua.cpp
  )
endif()

# lld links the large sanitizer test executables several times faster than
# the default linker; without it the default one is used.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VERDANO_HAVE_LLD)
if(VERDANO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The sanitizer builds keep what they write to disk small: CI builds two of
# them on a machine whose disk may be nearly full, and their test programs
# each carry most of the engine. Every function and variable gets a section
# of its own so that the linker drops what a program never reaches, debug
# sections are compressed, and the AddressSanitizer programs are linked at a
# fixed address (a position-independent one carries tens of megabytes of
# relocations). The ThreadSanitizer programs stay position independent.
if(VERDANO_SANITIZE OR VERDANO_TSAN)
  add_compile_options(-ffunction-sections -fdata-sections -gz)
  add_link_options(-Wl,--gc-sections -Wl,--compress-debug-sections=zlib)
endif()
if(VERDANO_SANITIZE)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# A target's source (relative to the folder that added it, or absolute) as
# its path from the repository root, the form the lists above use.
function(verdano_source_path_from_root out src)
  set(_path "${src}")
  if(NOT IS_ABSOLUTE "${_path}")
    set(_path "${CMAKE_CURRENT_SOURCE_DIR}/${_path}")
  endif()
  file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${_path}")
  set(${out} "${_rel}" PARENT_SCOPE)
endfunction()

# Batches the sources of a target, each batch made of files of one folder so
# that a file added or set apart changes only its own folder's batches; call
# it after the target has its sources.
function(verdano_build_speed target)
  if(NOT VERDANO_UNITY)
    return()
  endif()
  get_target_property(_srcs ${target} SOURCES)
  list(LENGTH _srcs _count)
  if(_count LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A batch includes its files into one translation unit, where GCC takes a
  # file's anonymous-namespace types (test fixtures, file-local records) for
  # types shared between files; each file alone compiles without the warning.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  foreach(_src ${_srcs})
    verdano_source_path_from_root(_rel "${_src}")
    if(NOT _rel MATCHES "\\.cpp$" OR _rel IN_LIST VERDANO_UNITY_SOLO)
      continue()
    endif()
    get_filename_component(_folder "${_rel}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${_folder}" _folder)
    if(NOT DEFINED _n_${_folder})
      set(_n_${_folder} 0)
    endif()
    math(EXPR _batch "${_n_${_folder}} / ${VERDANO_UNITY_BATCH}")
    math(EXPR _n_${_folder} "${_n_${_folder}} + 1")
    set_source_files_properties("${_src}" PROPERTIES UNITY_GROUP "${_folder}_${_batch}")
  endforeach()
endfunction()

# Test executables share one precompiled header, built once by the first of
# them: GoogleTest and GoogleMock are most of what every test file parses.
function(verdano_test_speed target)
  get_property(_first GLOBAL PROPERTY VERDANO_FIRST_TEST_PROGRAM)
  if(_first)
    target_precompile_headers(${target} REUSE_FROM ${_first})
  else()
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    set_property(GLOBAL PROPERTY VERDANO_FIRST_TEST_PROGRAM ${target})
  endif()
endfunction()

# The script language and the C libraries offered to scripts compile without
# the sanitizers: their faults are not the engine's to find, and the engine's
# calls into them stay checked on the engine's side. Their allocations still
# go through the sanitizer's allocator, so the engine's overruns into them
# and their leaks are still reported. A fuzzing build keeps its
# instrumentation everywhere (its coverage needs the script language too).
function(verdano_third_party_flags target)
  if(VERDANO_FUZZ)
    return()
  endif()
  get_target_property(_opts ${target} COMPILE_OPTIONS)
  if(_opts)
    list(FILTER _opts EXCLUDE REGEX "^-f(no-)?sanitize")
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${_opts})
  endif()
endfunction()

# Sources a sanitizer build compiles only to keep them compiling (the
# benchmarks): no sanitizers, no optimisation, no debug information.
function(verdano_compile_check_flags target)
  get_target_property(_opts ${target} COMPILE_OPTIONS)
  if(_opts)
    list(FILTER _opts EXCLUDE REGEX "^-f(no-)?sanitize|^-gz$|^-f(function|data)-sections$")
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${_opts})
  endif()
  target_compile_options(${target} PRIVATE -O0 -g0)
endfunction()
