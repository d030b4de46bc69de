// Texel encoding in D3D byte order: a D3DCOLOR or a depth value to the bytes
// of a format and back. Pure code, any thread.
#pragma once

#include <cstdint>

#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

// Writes the colour as one texel of the format; false for a format without
// plain texels (DXT, depth, NULL).
bool EncodeColor(D3DFORMAT format, D3DCOLOR color, uint8_t* pTexel);
// Reads one texel of the format as a D3DCOLOR (floats saturate); false as above.
bool DecodeColor(D3DFORMAT format, const uint8_t* pTexel, D3DCOLOR& color);
// Writes depth (0..1) and/or stencil into a depth texel, keeping the other part.
void EncodeDepth(D3DFORMAT format, uint8_t* pTexel, bool bDepth, float fZ, bool bStencil, uint8_t uStencil);
// The depth (0..1) of a depth texel.
float DecodeDepth(D3DFORMAT format, const uint8_t* pTexel);
uint16_t FloatToHalf(float f);
float HalfToFloat(uint16_t h);

} // namespace Vistra::vd3d
