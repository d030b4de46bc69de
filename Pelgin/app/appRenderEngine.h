// The game loop's render engine: the process-wide engine pointer and the
// null engine that stands in while no renderer exists. The null engine draws
// nothing; each frame it renders advances its frame counter, so the script
// thread's once-per-frame work runs headless. It presents every frame at
// once, serves screenshots without writing a file, never serves a pixel,
// finishes a sky prefetch at its next tick, and counts a texture as loaded
// when its file exists.
#pragma once

#include <atomic>
#include <memory>

#include "Vistra/frame/frRenderEngine.h"

namespace Pelgin {

// The engine, or null before InitGame and after DoneGame. Thread-safe reads.
extern std::atomic<Vistra::IRenderEngine*> g_pRenderEngine;

std::unique_ptr<Vistra::IRenderEngine> CreateNullRenderEngine();

// Makes the process-wide engine when there is none; false when one existed.
bool EnsureRenderEngine();
// Releases the engine made by EnsureRenderEngine.
void ReleaseRenderEngine();

} // namespace Pelgin
