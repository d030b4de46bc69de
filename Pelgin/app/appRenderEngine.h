// The game loop's render engine: the process-wide engine pointer and the
// null engine that stands in while no scene renderer exists. When it draws,
// each UI frame is checked, cleared, given a filled corner and presented,
// pixels are read from the frame and screenshots written; when it does not
// (unit tests), screenshots are served without a file and pixels never.
// Each frame it renders advances its frame counter, so the script thread's
// once-per-frame work runs headless. It finishes a sky prefetch at its next
// tick and counts a texture as loaded when its file exists.
#pragma once

#include <atomic>
#include <memory>

#include "Vistra/frame/frRenderEngine.h"

namespace Pelgin {

// The engine, or null before InitGame and after DoneGame. Thread-safe reads.
extern std::atomic<Vistra::IRenderEngine*> g_pRenderEngine;

// With bDraw the engine creates the render device at its first UI frame and
// draws each UI frame; without it nothing is drawn.
std::unique_ptr<Vistra::IRenderEngine> CreateNullRenderEngine(bool bDraw = false);

// Makes the process-wide engine when there is none; false when one existed.
// Any thread: the render loop takes the engine up at its next tick, and the
// device is made there, on the render thread.
bool EnsureRenderEngine();
// Releases the engine made by EnsureRenderEngine.
void ReleaseRenderEngine();

} // namespace Pelgin
