// The game loop's render engine: the process-wide engine pointer and the
// making of the engine. When it draws, the engine opens the window and
// creates the device at its first frame on the render thread; when it does
// not (unit tests), frames run their hand-over without a device and
// screenshots are served without a file. Each render tick advances its
// frame counter, so the script thread's once-per-frame work runs headless.
#pragma once

#include <atomic>
#include <memory>

#include "Vistra/frame/frRenderEngine.h"

namespace Pelgin {

// The engine, or null before InitGame and after DoneGame. Thread-safe reads.
extern std::atomic<Vistra::IRenderEngine*> g_pRenderEngine;

// With bDraw the engine creates the render device at its first frame and
// draws; without it nothing is drawn. The shell's host is handed in.
std::unique_ptr<Vistra::IRenderEngine> CreateRenderEngine(bool bDraw = false);

// Makes the process-wide engine when there is none; false when one existed.
// Any thread: the render loop takes the engine up at its next tick, and the
// device is made there, on the render thread.
bool EnsureRenderEngine();
// Releases the engine made by EnsureRenderEngine.
void ReleaseRenderEngine();
// Game set-up, under the game lock once classes and entities are loaded: the
// engine reads the script's shadow-bias table and gives each class its record.
void SetUpRenderShadowBias();

} // namespace Pelgin
