// A row of textured quads, one per handle, drawn with the device's built-in
// pre-transformed path: what the texture manager binds for each handle,
// over the region GetTexCoordRect gives. Render thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Vistra/device/vdDevice.h"

namespace Vistra {

class TextureManager;

// Quads of nSize pixels from (nX, nY) to the right, nGap pixels apart.
void DrawTextureQuads(TextureManager& manager, vd3d::IDirect3DDevice9* pDevice, const std::vector<int32_t>& handles,
                      int32_t nX, int32_t nY, int32_t nSize, int32_t nGap);

} // namespace Vistra
