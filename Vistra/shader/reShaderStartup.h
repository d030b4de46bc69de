// The shader side of renderer start-up and shutdown: effect device, standard
// parameter block, the shader cache (seeded from the game's own cache pack
// when the user has none yet) and the immediate renderer. Render thread.
#pragma once

namespace Vistra {

struct StandardParams;

// After the render device exists; opens the cache in mode 2.
void StartShaders();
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
