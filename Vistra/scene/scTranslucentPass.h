// The queue's translucent list over the scene's depth. With soft particles
// on and something in the list, the depth is first copied into a texture of
// its own that the particle ops sample (the bound depth cannot be read while
// it is tested against); the copy is handed to them for this list only.
// Render thread.
#pragma once

#include <cstdint>

namespace Vistra {

class IRenderQueue;
class RenderDevice;

// nCopy: the copy's target, kept by the caller from frame to frame (-1 none).
void RenderTranslucentList(RenderDevice& device, IRenderQueue& queue, int32_t nSceneDepth, int32_t& nCopy);

} // namespace Vistra
