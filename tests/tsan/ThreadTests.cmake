# The thread tests under ThreadSanitizer: the sound system's thread and its
# restarts, the particle thread beside script reloads, the range allocator on
# several threads, shader lookups beside reloads, walkable-height queries
# during rebuilds, and compressed pages encoded at a flush on helper threads.
# Included by tests/CMakeLists.txt in a VERDANO_TSAN build;
# `cmake --build <dir> --target thread_tests` builds them all.

# The tests link the real area libraries, which this build compiles with the
# thread checker too: the script host and the particles reach into the world
# and the shell, so no smaller set of sources links.
# The shared test sources and the checker's settings, compiled once for
# every thread test (an object library: the linker keeps what registers itself).
file(GLOB _tsan_common CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/common/*.cpp")
list(APPEND _tsan_common "${CMAKE_CURRENT_SOURCE_DIR}/tsan/tsanOptions.cpp")
add_library(TsanTestCommon OBJECT ${_tsan_common})
verdano_target_flags(TsanTestCommon)
target_link_libraries(TsanTestCommon PUBLIC Corvel GTest::gtest)
set(_tsan_env "VERDANO_TEST=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=4")

function(verdano_thread_test name)
  add_executable(${name} ${ARGN})
  verdano_target_flags(${name})
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE TsanTestCommon Pelgin Vistra Corvel GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VERDANO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VERDANO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  verdano_suite_tests(${name} PREFIX "tsan." BATCH 8 ENVIRONMENT "VERDANO_TEST=1")
endfunction()

verdano_thread_test(tsan_sound Pelgin/luaSound/luaSoundThreads_test.cpp Corvel/snd/sndFade_test.cpp)
verdano_thread_test(tsan_particles Vistra/particles/parThreads_test.cpp)
verdano_thread_test(tsan_bwlist Vistra/render/reBWListThreads_test.cpp)
verdano_thread_test(tsan_screenshots Vistra/render/reScreenshotThreads_test.cpp)
verdano_thread_test(tsan_shaders Vistra/shader/reShaderThreads_test.cpp)
verdano_thread_test(tsan_textures Vistra/texture/txReaderThreads_test.cpp Vistra/texture/txLookupThreads_test.cpp)
# Model files read on two threads at once, each through its own registration.
verdano_thread_test(tsan_models Vistra/granny/grnAnim_test.cpp)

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
endfunction()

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

add_custom_target(thread_tests DEPENDS tsan_sound tsan_particles tsan_bwlist tsan_screenshots surfaces_tsan surfaces_cache_tsan
                  folder_index_tsan map_released_tsan
                  tsan_shaders tsan_textures tsan_models)
# Packed files filled on a worker between the main thread's lock and unlock.
verdano_thread_test(tsan_packed Vistra/granny/grnBinaryPack_test.cpp)
add_dependencies(thread_tests tsan_packed)
# InitRenderEngine from other threads while the render loop runs its frames.
verdano_thread_test(tsan_render_engine Pelgin/app/appRenderEngineThreads_test.cpp)
target_link_libraries(tsan_render_engine PRIVATE PelginApp)
add_dependencies(thread_tests tsan_render_engine)
# Shader lookups retried on the render thread beside the frame builder.
verdano_thread_test(tsan_render_ops Vistra/queue/rqRetryThreads_test.cpp)
add_dependencies(thread_tests tsan_render_ops)
# The engine's frame hand-over: the builder and the render side on their own threads.
verdano_thread_test(tsan_engine_frames Vistra/engine/enEngineThreads_test.cpp)
add_dependencies(thread_tests tsan_engine_frames)
# Camera wheel notches added by the handlers while the build thread takes them.
verdano_thread_test(tsan_camera_wheel Vistra/camera/camWheelThreads_test.cpp)
add_dependencies(thread_tests tsan_camera_wheel)
# The colour look-up texture asked for by the frame builder while the main thread starts frames.
verdano_plain_thread_test(lut_texture_tsan LutTextureUnderThreadSanitizer tsan/frLutTexture_tsan.cpp
                          Vistra/frame/frLutTexture.cpp)
# Its load failures are logged through the core's debug channels.
target_link_libraries(lut_texture_tsan PRIVATE Corvel)
add_dependencies(thread_tests lut_texture_tsan)
# The UI layer's list rebuilt on the script thread while the render thread builds from it.
verdano_thread_test(tsan_ui Vistra/ui/uiThreads_test.cpp)
add_dependencies(thread_tests tsan_ui)
# UI images drawn and refetched by scripts while the render thread packs the atlas.
verdano_thread_test(tsan_ui_images Vistra/ui/uiImagesThreads_test.cpp)
add_dependencies(thread_tests tsan_ui_images)
# UI captions drawn and font faces remade by scripts while the render thread rasterises them.
verdano_thread_test(tsan_ui_text Vistra/ui/uiTextThreads_test.cpp)
add_dependencies(thread_tests tsan_ui_text)
# Render objects let go of by two holders at once, and poses on two frame sides.
verdano_thread_test(tsan_renderobjs Vistra/granny/grnRenderObj_test.cpp Vistra/granny/grnAnimState_test.cpp)
add_dependencies(thread_tests tsan_renderobjs)
# Debug shapes queued from a script thread while the render thread draws,
# and code-renderable update passes beside draw passes.
verdano_thread_test(tsan_overlay Vistra/overlay/ovOverlayThreads_test.cpp)
add_dependencies(thread_tests tsan_overlay)
# Streaming's memory lending: script-thread requests and pool allocations
# beside the render thread's per-frame step.
verdano_thread_test(tsan_lending Vistra/texture/txLendingThreads_test.cpp)
add_dependencies(thread_tests tsan_lending)
# Render objects made for one game object on two threads at once, and the update lists.
verdano_thread_test(tsan_scene_culler Vistra/scene/scCullerThreads_test.cpp)
add_dependencies(thread_tests tsan_scene_culler)
# The static-object cell index: marks and rebuilds beside the build thread's queries.
verdano_thread_test(tsan_cell_culler Vistra/scene/scCellCullerThreads_test.cpp)
add_dependencies(thread_tests tsan_cell_culler)
# Movie requests and movie objects from the script side while the render thread draws them.
verdano_thread_test(tsan_movies Vistra/ui/uiBinkThreads_test.cpp)
add_dependencies(thread_tests tsan_movies)
# The editor drawn on the render side while the script thread reloads it.
verdano_thread_test(tsan_editor Pelgin/editor/edEditorThreads_test.cpp)
target_link_libraries(tsan_editor PRIVATE PelginEditor)
add_dependencies(thread_tests tsan_editor)
# The water area set by the frame builder while the render thread reads it.
verdano_thread_test(tsan_water Vistra/scene/scWaterThreads_test.cpp)
add_dependencies(thread_tests tsan_water)
# A game object's model posed for one frame record while the other is drawn.
verdano_thread_test(tsan_game_models Vistra/scene/scGameRenderObj_test.cpp)
add_dependencies(thread_tests tsan_game_models)
# Game render objects counted while builds make and drop them and the render
# thread reads the count and flips its parities.
verdano_thread_test(tsan_scene_counter Vistra/scene/scObjectCounterThreads_test.cpp)
add_dependencies(thread_tests tsan_scene_counter)
# Occlusion surfaces and the influence overlay changed by scripts while the render side reads.
verdano_thread_test(tsan_render_services Vistra/render/reServicesThreads_test.cpp)
add_dependencies(thread_tests tsan_render_services)
# Terrain requests and edits from the script thread beside frame starts and patch walks.
verdano_thread_test(tsan_terrain Vistra/landscape/trTerrainThreads_test.cpp)
add_dependencies(thread_tests tsan_terrain)
# Text drawing objects shown and deleted during UI rebuilds; cursor images set during updates.
verdano_thread_test(tsan_ui_drawtext Vistra/ui/uiDrawTextThreads_test.cpp)
add_dependencies(thread_tests tsan_ui_drawtext)
# Splat lists staged by the frame builder while the render thread uploads, rebuilds masks and resets.
verdano_thread_test(tsan_terrain_splats Vistra/landscape/trTerrainSplatsThreads_test.cpp)
add_dependencies(thread_tests tsan_terrain_splats)
# Grass remover handshakes and persister requests from scripts beside the render thread's frame work.
verdano_thread_test(tsan_grass Vistra/landscape/trGrassThreads_test.cpp)
add_dependencies(thread_tests tsan_grass)
# Terrain occluders marked from the script thread while frame starts take the marked box.
verdano_thread_test(tsan_terrain_ao Vistra/scene/scTerrainAOFeedThreads_test.cpp)
add_dependencies(thread_tests tsan_terrain_ao)
# Lights registered and flagged by scripts while the build thread updates and gathers them.
verdano_thread_test(tsan_lights Vistra/scene/scLightsThreads_test.cpp)
add_dependencies(thread_tests tsan_lights)
verdano_thread_test(tsan_deferred_variants tsan/scDeferredVariants_tsan_test.cpp)
add_dependencies(thread_tests tsan_deferred_variants)
# Volume-light bakes sized, invalidated and stopped by scripts while the render thread steps them.
verdano_thread_test(tsan_volume_light_bake Vistra/scene/scVolumeLightBakeThreads_test.cpp)
add_dependencies(thread_tests tsan_volume_light_bake)
# The sky switched and prefetched by scripts while the render thread loads and draws; minimap collection.
verdano_thread_test(tsan_sky Vistra/landscape/trSkyThreads_test.cpp)
add_dependencies(thread_tests tsan_sky)
# The scene's script answers asked for while the engine swaps them and frame starts remake the cell index.
verdano_thread_test(tsan_gather_hooks Vistra/scene/scGatherHooksThreads_test.cpp)
add_dependencies(thread_tests tsan_gather_hooks)
# Road render objects rebuilt on the render thread while scripts edit the roads.
verdano_thread_test(tsan_roads Vistra/landscape/trRoadThreads_test.cpp)
target_link_libraries(tsan_roads PRIVATE PelginApp)
add_dependencies(thread_tests tsan_roads)
# Render-event listeners added and removed by another thread while the render thread tells the events.
verdano_plain_thread_test(render_events_tsan RenderEventsUnderThreadSanitizer tsan/reRenderEvents_tsan.cpp
                          Vistra/render/reRenderEvents.cpp)
add_dependencies(thread_tests render_events_tsan)
# Held pages of compressed blocks encoded on helper threads at a flush.
verdano_thread_test(tsan_pageblock Corvel/fs/fsPageBlockThreads_test.cpp)
add_dependencies(thread_tests tsan_pageblock)
