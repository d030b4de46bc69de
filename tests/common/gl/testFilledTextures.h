// Pictures for drawing tests (skies, fonts, minimap layers): managed ARGB
// textures filled from a function of the texel, and the texel of a colour.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "Vistra/render/reRenderDevice.h"

namespace Verdano::Test {

// ARGB texels from a function of (x, y).
template <class F> Vistra::vd3d::IDirect3DTexture9* FilledTexture(uint32_t w, uint32_t h, F texel)
{
  using namespace Vistra::vd3d;
  IDirect3DTexture9* p = nullptr;
  EXPECT_EQ(Vistra::RenderDevice::GetDevice()->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &p, nullptr),
            S_OK);
  D3DLOCKED_RECT locked;
  if (!p || p->LockRect(0, &locked, nullptr, 0) != S_OK)
    return p;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = texel(x, y);
  p->UnlockRect(0);
  return p;
}

inline uint32_t Argb(int r, int g, int b, int a = 255)
{
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

} // namespace Verdano::Test
