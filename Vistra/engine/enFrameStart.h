// The pieces of a frame's start on the render thread that other render
// code reads back: the screen width the frame
// measures pixel sizes with, and the device clean-ups the start runs
// (unbinding everything, the samplers' filtering from the settings). The
// values are process-wide; other threads may read them, so they are atomics.
#pragma once

#include <cstdint>

namespace Vistra {

namespace vd3d {
class IDirect3DDevice9;
}

// The main target's width at this frame's start, in pixels (0 before the first).
float GetFrameScreenWidth();
void SetFrameScreenWidth(float fWidth);

// Every vertex stream the device has, the index buffer and every texture
// stage let go, so that no resource stays bound from the last frame.
void UnbindAll(vd3d::IDirect3DDevice9* pDevice);
// Samplers 0 to 3: anisotropy from "vistra.Anisotropy" (at least 1), mip-map
// level bias "vistra.MipmapLodBias" / 1000.
void ResetSamplerSettings(vd3d::IDirect3DDevice9* pDevice);

} // namespace Vistra
