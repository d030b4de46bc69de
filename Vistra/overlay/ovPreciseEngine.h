// Precise selection's place in the engine's frame (render thread).
#pragma once

#include <cstdint>

namespace Vistra {

// Renderer start-up and shutdown.
void PreciseSelectionInit();
void PreciseSelectionDone();
void PreciseSelectionOnDeviceLost();
void PreciseSelectionOnDeviceReset();
// After the scene's colour, depth and stencil, with the scene's targets
// still bound; a size of 0 takes the engine's scene target's size.
void PreciseSelectionReadBack(int32_t nWidth = 0, int32_t nHeight = 0);

} // namespace Vistra
