// The sky in the scene's pass: drawn first, at the far plane, so that
// everything after it covers it.
#pragma once

#include <cstdint>

namespace Vistra {

class Engine;
struct SceneView;

// Draws the engine's sky through the view's camera while "vistra.RenderSky"
// is on (and, in a reflection, "vistra.RenderSkyInReflection"); the sky's
// device objects are made at the first call. Render thread.
void DrawSceneSky(Engine& engine, const SceneView& view, int32_t nGameTime, bool bReflection = false);
// Lets the sky's device objects go (engine shutdown).
void ReleaseSceneSky();

} // namespace Vistra
