# What each fuzz target links beyond Corvel. The libFuzzer build (clang,
# fuzz/CMakeLists.txt) and the plain replay programs of the test build
# share it.
function(verdano_fuzz_link target name)
  target_link_libraries(${target} PRIVATE Corvel)
  # The script-world and serializer readers live in the script host, the
  # terrain's readers beside the terrain.
  if(name IN_LIST VERDANO_FUZZ_PELGIN)
    target_link_libraries(${target} PRIVATE Pelgin)
  endif()
  # The model file reader is the model runtime's own.
  if(name STREQUAL "fuzzModelFile")
    target_link_libraries(${target} PRIVATE VistraModel)
  endif()
  # The movie reader is the movie runtime's own; its seeds come from the encoder.
  # The texture start-up files are read over the test's in-memory texture files.
  if(name STREQUAL "fuzzTextureHeaders")
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  endif()
  if(name STREQUAL "fuzzMovie")
    target_link_libraries(${target} PRIVATE VistraMovie)
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  endif()
  # The grass file reader is the landscape renderer's, the image readers
  # the device layer's; brush patterns are the editor's.
  if(name IN_LIST VERDANO_FUZZ_VISTRA)
    target_link_libraries(${target} PRIVATE Vistra)
  endif()
  if(name STREQUAL "fuzzImage" OR name STREQUAL "fuzzPrefabText")
    target_link_libraries(${target} PRIVATE PelginEditor)
  endif()
  # Save files are opened and mounted by the shell.
  if(name STREQUAL "fuzzSavePack")
    target_link_libraries(${target} PRIVATE PelginApp)
  endif()
endfunction()

set(VERDANO_FUZZ_PELGIN fuzzUnpersist fuzzUnserialize fuzzBitGridFile fuzzTerrainPersist fuzzMapRecord fuzzObjList
                        fuzzHandleTable fuzzEntityFile)
set(VERDANO_FUZZ_VISTRA fuzzGrassFile fuzzImage fuzzEffect fuzzFont fuzzMaterialSet fuzzTextureHeaders fuzzCursorHotspot)

# The test build replays each committed corpus (fuzz/corpus/<target>/)
# through its target with a plain driver, under the build's sanitizers.
function(verdano_fuzz_replay_tests)
  # The driver compiles once for all the replay programs.
  add_library(VerdanoFuzzReplay OBJECT "${CMAKE_SOURCE_DIR}/fuzz/fuzzReplay.cpp")
  verdano_target_flags(VerdanoFuzzReplay)
  file(GLOB _corpora LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/fuzz/corpus/*")
  foreach(_dir ${_corpora})
    get_filename_component(_name "${_dir}" NAME)
    set(_src "${CMAKE_SOURCE_DIR}/fuzz/${_name}.cpp")
    if(NOT IS_DIRECTORY "${_dir}" OR NOT EXISTS "${_src}")
      continue()
    endif()
    add_executable(${_name}_replay ${_src})
    verdano_target_flags(${_name}_replay)
    target_link_libraries(${_name}_replay PRIVATE VerdanoFuzzReplay)
    verdano_fuzz_link(${_name}_replay ${_name})
    add_test(NAME fuzz_replay.${_name} COMMAND ${_name}_replay "${_dir}")
    set_tests_properties(fuzz_replay.${_name} PROPERTIES ENVIRONMENT "VERDANO_TEST=1")
  endforeach()
endfunction()
