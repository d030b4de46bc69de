# The thread tests under ThreadSanitizer: the sound system's thread and its
# restarts, the particle thread beside script reloads, and walkable-height
# queries during rebuilds. Included by tests/CMakeLists.txt in a VERDANO_TSAN
# build; `cmake --build <dir> --target thread_tests` builds them all.

# The tests link the real area libraries, which this build compiles with the
# thread checker too: the script host and the particles reach into the world
# and the shell, so no smaller set of sources links.
set(_tsan_env "VERDANO_TEST=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=4")
file(GLOB _tsan_common CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/common/*.cpp")

function(verdano_thread_test name)
  add_executable(${name} ${ARGN} ${_tsan_common})
  verdano_target_flags(${name})
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE Pelgin Vistra Corvel GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VERDANO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VERDANO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "tsan."
                       WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" PROPERTIES ENVIRONMENT "${_tsan_env}")
endfunction()

verdano_thread_test(tsan_sound Pelgin/luaSound/luaSoundThreads_test.cpp Corvel/snd/sndFade_test.cpp)
verdano_thread_test(tsan_particles Vistra/particles/parThreads_test.cpp)

# Walkable-height queries on two threads during rebuilds: only the walkable
# sources, a plain program that exits non-zero on a wrong height.
add_executable(surfaces_tsan tsan/srfWalkable_tsan.cpp
               "${CMAKE_SOURCE_DIR}/Pelgin/surfaces/srfWalkable.cpp"
               "${CMAKE_SOURCE_DIR}/Pelgin/surfaces/srfWalkable_tile.cpp")
target_include_directories(surfaces_tsan PRIVATE "${CMAKE_SOURCE_DIR}")
target_compile_options(surfaces_tsan PRIVATE -g -Wall -Wextra)
target_link_libraries(surfaces_tsan PRIVATE Threads::Threads)
add_test(NAME tsan.WalkableQueriesUnderThreadSanitizer COMMAND surfaces_tsan)
set_tests_properties(tsan.WalkableQueriesUnderThreadSanitizer PROPERTIES ENVIRONMENT "${_tsan_env}")

# Case lookups of the folder index on several threads while files come and
# go: only the folder sources of the OS layer.
add_executable(folder_index_tsan tsan/osFolderIndex_tsan.cpp
               "${CMAKE_SOURCE_DIR}/Corvel/os/osFolder_posix.cpp"
               "${CMAKE_SOURCE_DIR}/Corvel/os/osFolderIndex_linux.cpp")
target_include_directories(folder_index_tsan PRIVATE "${CMAKE_SOURCE_DIR}")
target_compile_options(folder_index_tsan PRIVATE -g -Wall -Wextra)
target_link_libraries(folder_index_tsan PRIVATE Threads::Threads)
add_test(NAME tsan.FolderIndexUnderThreadSanitizer COMMAND folder_index_tsan)
set_tests_properties(tsan.FolderIndexUnderThreadSanitizer PROPERTIES ENVIRONMENT "${_tsan_env}")

# The object map's released chunks: appended by compaction on the script
# thread, freed by the frame builder.
add_executable(map_released_tsan tsan/geMapReleased_tsan.cpp "${CMAKE_SOURCE_DIR}/Pelgin/ge/geMapReleased.cpp")
target_include_directories(map_released_tsan PRIVATE "${CMAKE_SOURCE_DIR}")
target_compile_options(map_released_tsan PRIVATE -g -Wall -Wextra)
target_link_libraries(map_released_tsan PRIVATE Threads::Threads)
add_test(NAME tsan.MapReleasedChunksUnderThreadSanitizer COMMAND map_released_tsan)
set_tests_properties(tsan.MapReleasedChunksUnderThreadSanitizer PROPERTIES ENVIRONMENT "${_tsan_env}")

add_custom_target(thread_tests DEPENDS tsan_sound tsan_particles surfaces_tsan folder_index_tsan map_released_tsan)
