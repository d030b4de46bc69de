// Shared by billboard pixel tests: a small atlas of 32 x 32 tree sprites,
// one slot a row, eight sprites a slot, each sprite in a colour of its own
// (so the pitch an effect picks shows in the picture), on a transparent
// background. Needs a started device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "Vistra/render/reRenderDevice.h"

namespace Verdano::Test {

constexpr int32_t kTreeAtlasWidth = 256, kTreeAtlasHeight = 64, kTreeSprite = 32;

// Sprite i of slot 0: a tree (a trunk under a triangle) in a colour of its own.
inline uint32_t TreeSpriteColour(int32_t i)
{
  static const uint32_t kColours[8] = {0xFF20C020, 0xFF40A040, 0xFF608060, 0xFF806080,
                                       0xFFA040A0, 0xFFC020C0, 0xFFE010E0, 0xFFFFD000};
  return kColours[i & 7];
}

inline Vistra::vd3d::IDirect3DTexture9* MakeTreeAtlas()
{
  using namespace Vistra::vd3d;
  IDirect3DTexture9* p = nullptr;
  EXPECT_EQ(Vistra::RenderDevice::GetDevice()->CreateTexture(kTreeAtlasWidth, kTreeAtlasHeight, 1, 0, D3DFMT_A8R8G8B8,
                                                             D3DPOOL_MANAGED, &p, nullptr),
            S_OK);
  D3DLOCKED_RECT locked;
  if (!p || p->LockRect(0, &locked, nullptr, 0) != S_OK)
    return p;
  for (int32_t y = 0; y < kTreeAtlasHeight; ++y)
    for (int32_t x = 0; x < kTreeAtlasWidth; ++x) {
      const int32_t i = x / kTreeSprite, sx = x % kTreeSprite, sy = y;
      uint32_t texel = 0x00000000;
      if (y < kTreeSprite) {
        const int32_t half = (sy * 13) / 24; // widens downwards to row 24
        if (sy < 24 && std::abs(sx - 16) <= half)
          texel = TreeSpriteColour(i);
        else if (sy >= 24 && std::abs(sx - 16) <= 2)
          texel = 0xFF604020; // trunk
      }
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = texel;
    }
  p->UnlockRect(0);
  return p;
}

} // namespace Verdano::Test
