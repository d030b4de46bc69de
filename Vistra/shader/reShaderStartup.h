// The shader side of renderer start-up and shutdown: effect device, standard
// parameter block, the shader cache over its pack and the immediate
// renderer. Render thread.
#pragma once

namespace Vistra {

struct StandardParams;

// After the render device exists; opens the cache pack in mode 2 (null: the
// pack "vistra.ShaderCachePath" names).
void StartShaders(const char* pPackPath = nullptr);
// One preload step of the cache's list; false once the list is done.
bool ShaderPreloadStep();
// At the start of a rendered frame: the cache's global key bits, then one preload step.
void ShaderFrameStep();
// Before the render device goes; writes the cache back.
void StopShaders();
// The UI frame's immediate shapes: a line box and a fan in pixels.
void DrawUIShapes();
// The engine's standard parameter block (valid between start and stop).
StandardParams* GetEngineStandardParams();

} // namespace Vistra
