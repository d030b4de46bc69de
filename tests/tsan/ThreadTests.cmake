# The thread tests under ThreadSanitizer: the sound system's thread and its
# restarts, the particle thread beside script reloads, the range allocator on
# several threads, shader lookups beside reloads, walkable-height queries
# during rebuilds, and compressed pages encoded at a flush on helper threads.
# Included by tests/CMakeLists.txt in a VERDANO_TSAN build;
# `cmake --build <dir> --target thread_tests` builds them all.

# The GoogleTest thread tests make one program, linked once; ctest still
# runs the suites in batches of up to eight per process (verdano_suite_tests).
# With VERDANO_TSAN_TESTS_ONLY (CI's build) the engine libraries hold only
# the sources the thread-test programs reach (ThreadEngineSources.txt,
# checked in cmake/Engine.cmake and below; scripts/tsan-sources.sh rewrites
# it), all of them compiled with the thread checker. The renderer's frame
# tests reach most of the renderer and the shell's lock-order test boots the
# whole game, so that is nearly all of the engine's sources.
# The shared test sources and the checker's settings.
file(GLOB _tsan_common CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/common/*.cpp")
list(APPEND _tsan_common "${CMAKE_CURRENT_SOURCE_DIR}/tsan/tsanOptions.cpp")
set(_tsan_env "VERDANO_TEST=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=4")

# Adds test sources (paths below tests/) to the thread-test program; a new
# thread test is listed with the others, before the program is made.
set(_tsan_sources ${_tsan_common})
macro(verdano_thread_test_sources)
  if(TARGET tsan_threads)
    message(FATAL_ERROR "Thread-test sources ${ARGN} come after tsan_threads is made: list them above it")
  endif()
  foreach(_src ${ARGN})
    list(APPEND _tsan_sources "${CMAKE_CURRENT_SOURCE_DIR}/${_src}")
  endforeach()
endmacro()

# The sound system's thread and its restarts, and fades.
verdano_thread_test_sources(Pelgin/luaSound/luaSoundThreads_test.cpp Corvel/snd/sndFade_test.cpp)
# The particle thread beside script reloads.
verdano_thread_test_sources(Vistra/particles/parThreads_test.cpp)
# The particles' statistics line and a reset beside streaming's device hooks joining the statistics list.
verdano_thread_test_sources(Vistra/particles/parStatsResetThreads_test.cpp)
verdano_thread_test_sources(Vistra/render/reBWListThreads_test.cpp)
# The live-buffer account fed by the builder's wrappers and the render thread's.
verdano_thread_test_sources(Vistra/render/reBuffers_test.cpp)
# The builder's mesh uploads queued while the render thread's own mesh loads fail.
verdano_thread_test_sources(Vistra/engine/enFrameWork_test.cpp)
verdano_thread_test_sources(Vistra/render/reScreenshotThreads_test.cpp)
verdano_thread_test_sources(Vistra/shader/reShaderThreads_test.cpp)
verdano_thread_test_sources(Vistra/texture/txReaderThreads_test.cpp Vistra/texture/txLookupThreads_test.cpp)
# Streaming's reads started beside the reloads scripts queue and the render thread's own.
verdano_thread_test_sources(Vistra/texture/txStreamReloadThreads_test.cpp)
# Model files read on two threads at once, each through its own registration.
verdano_thread_test_sources(Vistra/granny/grnAnim_test.cpp)
# Packed files filled on a worker between the main thread's lock and unlock.
verdano_thread_test_sources(Vistra/granny/grnBinaryPack_test.cpp)
# InitRenderEngine from other threads while the render loop runs its frames.
verdano_thread_test_sources(Pelgin/app/appRenderEngineThreads_test.cpp)
# The scripts' camera conversions in a tick that holds the game lock while the builder fits the views' cameras.
verdano_thread_test_sources(Pelgin/app/appCameraThreads_test.cpp)
# The clocks and the current map and roads read by the render side while the script thread changes worlds.
verdano_thread_test_sources(Pelgin/app/appWorldThreads_test.cpp)
# A change of world on the script thread and the ending on the main thread, in the game's one lock order.
verdano_thread_test_sources(Pelgin/app/appLockOrderThreads_test.cpp)
# Carried objects moved by the script thread's calls: the game-object lock before the attach lock.
verdano_thread_test_sources(Pelgin/ge/geCarryThreads_test.cpp)
# Shader lookups retried on the render thread beside the frame builder.
verdano_thread_test_sources(Vistra/queue/rqRetryThreads_test.cpp)
# The engine's frame hand-over: the builder and the render side on their own threads.
verdano_thread_test_sources(Vistra/engine/enEngineThreads_test.cpp)
# The scripts' reloads on the script thread, whatever locks it holds, while the render loop runs.
verdano_thread_test_sources(Pelgin/app/appReloadClearThreads_test.cpp)
# Camera wheel notches added by the handlers while the build thread takes them.
verdano_thread_test_sources(Vistra/camera/camWheelThreads_test.cpp)
# Window input queued by the main thread while a script-thread handler waits for it.
verdano_thread_test_sources(Corvel/crTerminalThreads_test.cpp)
# The UI layer's list rebuilt on the script thread while the render thread builds from it.
verdano_thread_test_sources(Vistra/ui/uiThreads_test.cpp)
# UI images drawn and refetched by scripts while the render thread packs the atlas.
verdano_thread_test_sources(Vistra/ui/uiImagesThreads_test.cpp)
# UI captions drawn and font faces remade by scripts while the render thread rasterises them.
verdano_thread_test_sources(Vistra/ui/uiTextThreads_test.cpp)
# Render objects let go of by two holders at once, and poses on two frame sides.
verdano_thread_test_sources(Vistra/granny/grnRenderObj_test.cpp Vistra/granny/grnAnimState_test.cpp)
# Debug shapes queued from a script thread while the render thread draws,
# code-renderable update passes beside draw passes, and labels the frame
# builder destroys while the render thread draws.
verdano_thread_test_sources(Vistra/overlay/ovOverlayThreads_test.cpp)
# Streaming's memory lending: script-thread requests and pool allocations
# beside the render thread's per-frame step.
verdano_thread_test_sources(Vistra/texture/txLendingThreads_test.cpp)
# Slot levels asked for by scripts while the frame update reloads the streaming settings.
verdano_thread_test_sources(Vistra/texture/txDtmLuaThreads_test.cpp)
# Render objects made for one game object on two threads at once, and the update lists.
verdano_thread_test_sources(Vistra/scene/scCullerThreads_test.cpp)
# The static-object cell index: marks and rebuilds beside the build thread's queries.
verdano_thread_test_sources(Vistra/scene/scCellCullerThreads_test.cpp)
# Movie requests and movie objects from the script side while the render thread draws them.
verdano_thread_test_sources(Vistra/ui/uiBinkThreads_test.cpp)
# The editor drawn on the render side while the script thread reloads it.
verdano_thread_test_sources(Pelgin/editor/edEditorThreads_test.cpp)
# The water area set by the frame builder while the render thread reads it.
verdano_thread_test_sources(Vistra/scene/scWaterThreads_test.cpp)
# A game object's model posed for one frame record while the other is drawn.
verdano_thread_test_sources(Vistra/scene/scGameRenderObj_test.cpp)
# Game render objects counted while builds make and drop them and the render
# thread reads the count and flips its parities.
verdano_thread_test_sources(Vistra/scene/scObjectCounterThreads_test.cpp)
# Occlusion surfaces and the influence overlay changed by scripts while the render side reads.
verdano_thread_test_sources(Vistra/render/reServicesThreads_test.cpp)
# Terrain requests and edits from the script thread beside frame starts and patch walks.
verdano_thread_test_sources(Vistra/landscape/trTerrainThreads_test.cpp)
# The realm's terrain scene: splat lists built while a script tick holds the game lock or a load frees
# the terrain, and a new map on the same terrain.
verdano_thread_test_sources(Vistra/scene/scRealmTerrainThreads_test.cpp)
# Text drawing objects shown and deleted during UI rebuilds; cursor images set during updates.
verdano_thread_test_sources(Vistra/ui/uiDrawTextThreads_test.cpp)
# Splat lists staged by the frame builder while the render thread uploads, rebuilds masks and resets.
verdano_thread_test_sources(Vistra/landscape/trTerrainSplatsThreads_test.cpp)
# Grass remover handshakes and persister requests from scripts beside the render thread's frame work,
# and a change of world and a pack taking the game-object lock before the grass lock.
verdano_thread_test_sources(Vistra/landscape/trGrassThreads_test.cpp)
# Terrain occluders marked from the script thread while frame starts take the marked box.
verdano_thread_test_sources(Vistra/scene/scTerrainAOFeedThreads_test.cpp)
# Lights registered and flagged by scripts while the build thread updates and gathers them.
verdano_thread_test_sources(Vistra/scene/scLightsThreads_test.cpp)
# The deferred variants of the model and box kits fetched beside the frame builder's reads.
verdano_thread_test_sources(tsan/scDeferredVariants_tsan_test.cpp)
# Volume-light bakes sized, invalidated and stopped by scripts while the render thread steps them.
verdano_thread_test_sources(Vistra/scene/scVolumeLightBakeThreads_test.cpp)
# The sky switched and prefetched by scripts while the render thread loads and draws; minimap collection.
verdano_thread_test_sources(Vistra/landscape/trSkyThreads_test.cpp)
# The scene's script answers asked for while the engine swaps them and frame starts remake the cell index.
verdano_thread_test_sources(Vistra/scene/scGatherHooksThreads_test.cpp)
# Road render objects rebuilt on the render thread while scripts edit the roads,
# and queued by the frame builder while the render side draws the other record.
verdano_thread_test_sources(Vistra/landscape/trRoadThreads_test.cpp)
# Held pages of compressed blocks encoded at a flush on helper threads.
verdano_thread_test_sources(Corvel/fs/fsPageBlockThreads_test.cpp)
# Cameras fitted by scripts while the render thread remakes the scene target.
verdano_thread_test_sources(Vistra/frame/frViewportFitThreads_test.cpp)
# The script memory's statistics printed on the main thread while the script thread allocates.
verdano_thread_test_sources(Pelgin/luaBase/luaStateThreads_test.cpp)

# Every line of the engine-source list must name a source of an engine library.
if(VERDANO_TSAN_TESTS_ONLY)
  file(STRINGS "${VERDANO_TSAN_SOURCE_LIST}" _tsan_listed REGEX "^[^#]")
  get_property(_tsan_kept GLOBAL PROPERTY VERDANO_TSAN_KEPT_SOURCES)
  list(REMOVE_ITEM _tsan_listed ${_tsan_kept})
  if(_tsan_listed)
    list(JOIN _tsan_listed ", " _tsan_listed)
    message(FATAL_ERROR "${VERDANO_TSAN_SOURCE_LIST} names files no engine library builds: ${_tsan_listed}")
  endif()
endif()

add_executable(tsan_threads ${_tsan_sources})
verdano_target_flags(tsan_threads)
target_include_directories(tsan_threads PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(tsan_threads PRIVATE PelginApp PelginEditor Pelgin Vistra Corvel
                      GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(tsan_threads PRIVATE
  VERDANO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VERDANO_BINARY_DIR="${CMAKE_BINARY_DIR}")
verdano_suite_tests(tsan_threads PREFIX "tsan." BATCH 8 ENVIRONMENT "VERDANO_TEST=1")

# A plain program over just the named engine sources (paths from the
# repository root); it exits non-zero when a thread sees a wrong answer.
function(verdano_plain_thread_test name test main)
  list(TRANSFORM ARGN PREPEND "${CMAKE_SOURCE_DIR}/")
  add_executable(${name} ${main} ${ARGN})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE -g -Wall -Wextra)
  target_link_libraries(${name} PRIVATE Threads::Threads)
  add_test(NAME tsan.${test} COMMAND ${name})
  set_tests_properties(tsan.${test} PROPERTIES ENVIRONMENT "${_tsan_env}")
  add_dependencies(thread_tests ${name})
endfunction()

add_custom_target(thread_tests DEPENDS tsan_threads)

# Walkable-height queries on two threads during rebuilds.
verdano_plain_thread_test(surfaces_tsan WalkableQueriesUnderThreadSanitizer tsan/srfWalkable_tsan.cpp
                          Pelgin/surfaces/srfWalkable.cpp Pelgin/surfaces/srfWalkable_tile.cpp)
# Surface-cache removals, mostly without the lock, beside the frame thread's
# stores and lookups.
verdano_plain_thread_test(surfaces_cache_tsan SurfacesCacheUnderThreadSanitizer tsan/srfSurfacesCache_tsan.cpp
                          Pelgin/surfaces/srfSurfacesCache.cpp)
# Case lookups of the folder index on several threads while files come and go.
verdano_plain_thread_test(folder_index_tsan FolderIndexUnderThreadSanitizer tsan/osFolderIndex_tsan.cpp
                          Corvel/os/osFolder_posix.cpp Corvel/os/osFolderIndex_linux.cpp)
# The object map's released chunks: appended by compaction on the script
# thread, freed by the frame builder.
verdano_plain_thread_test(map_released_tsan MapReleasedChunksUnderThreadSanitizer tsan/geMapReleased_tsan.cpp
                          Pelgin/ge/geMapReleased.cpp)
# The colour look-up texture asked for by the frame builder while the main thread starts frames.
verdano_plain_thread_test(lut_texture_tsan LutTextureUnderThreadSanitizer tsan/frLutTexture_tsan.cpp
                          Vistra/frame/frLutTexture.cpp)
# Its load failures are logged through the core's debug channels.
target_link_libraries(lut_texture_tsan PRIVATE Corvel)
# Render-event listeners added and removed by another thread while the render thread tells the events.
verdano_plain_thread_test(render_events_tsan RenderEventsUnderThreadSanitizer tsan/reRenderEvents_tsan.cpp
                          Vistra/render/reRenderEvents.cpp)
