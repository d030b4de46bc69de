// Precise selection's place in the engine's frame (render thread).
#pragma once

namespace Vistra {

// Renderer start-up and shutdown.
void PreciseSelectionInit();
void PreciseSelectionDone();
void PreciseSelectionOnDeviceLost();
void PreciseSelectionOnDeviceReset();
// After the scene's colour, depth and stencil, with the scene target bound.
// LEAD HOOK: the scene pass driver calls this after the scene passes.
void PreciseSelectionReadBack();

} // namespace Vistra
