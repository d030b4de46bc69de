// Block compression, level filtering and texture saving on the null device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Vistra/device/vdBlocks.h"
#include "Vistra/device/vdTextureLoad.h"
#include "Vistra/device/vdTextureTools.h"
#include "vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// Checks the block codec on a bare array of texels, and the level filter and DDS writer on managed
// textures that are filled and read back through locks. FillLevel and Texel address four bytes per
// texel and so suit 32-bit formats, while LevelBytesOf counts rows of 4x4 blocks and suits
// compressed ones. The tests release their textures by hand, before the DevicePtr lets go of the
// device.
void FillLevel(IDirect3DTexture9* p, UINT uLevel, const std::function<uint32_t(uint32_t, uint32_t)>& texel)
{
  D3DSURFACE_DESC d;
  p->GetLevelDesc(uLevel, &d);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(p->LockRect(uLevel, &locked, nullptr, 0), S_OK);
  for (uint32_t y = 0; y < d.Height; ++y) {
    for (uint32_t x = 0; x < d.Width; ++x) {
      uint32_t c = texel(x, y);
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
    }
  }
  p->UnlockRect(uLevel);
}

// The helper returns a value, which rules out ASSERT_EQ, so a failed lock is recorded by EXPECT_EQ
// without leaving the function.
uint32_t Texel(IDirect3DTexture9* p, UINT uLevel, uint32_t x, uint32_t y)
{
  D3DLOCKED_RECT locked;
  uint32_t c = 0;
  EXPECT_EQ(p->LockRect(uLevel, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  std::memcpy(&c, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
  p->UnlockRect(uLevel);
  return c;
}

std::vector<uint8_t> LevelBytesOf(IDirect3DTexture9* p, UINT uLevel)
{
  D3DLOCKED_RECT locked;
  D3DSURFACE_DESC d;
  p->GetLevelDesc(uLevel, &d);
  EXPECT_EQ(p->LockRect(uLevel, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  auto* pBits = static_cast<uint8_t*>(locked.pBits);
  // The height is rounded up to whole blocks: a level 2 texels high still has one row of them.
  std::vector<uint8_t> out(pBits, pBits + size_t(locked.Pitch) * ((d.Height + 3) / 4));
  p->UnlockRect(uLevel);
  return out;
}

} // namespace

TEST(TextureTools, ASolidBlockSurvivesCompressionWithinThe565Step)
{
  uint8_t rgba[64], block[16], back[64];
  for (int i = 0; i < 16; ++i)
    std::memcpy(rgba + i * 4, "\xC8\x40\x10\xFF", 4);
  CompressBlock(D3DFMT_DXT5, rgba, block, BlockFit::Cluster);
  DecompressBlock(D3DFMT_DXT5, block, back);
  // Five-bit channels step by about 8, so the nearest step is at most about 4 away: 0xC8 (200)
  // lands on step 24, which expands to about 198.
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(back[c], rgba[c], 4) << "channel " << c;
}

TEST(TextureTools, FilterAveragesEachLevelFromTheOneAbove)
{
  DevicePtr device = MakeNull();
  IDirect3DTexture9* pTexture = nullptr;
  // Zero levels asks for the full chain: 4x2, 2x1 and 1x1.
  ASSERT_EQ(device->CreateTexture(4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  ASSERT_EQ(pTexture->GetLevelCount(), 3u);
  // Columns 0 and 1 white and black, 2 and 3 all 0x40 grey: level 1 = (0x80, 0x40), level 2 = 0x60.
  FillLevel(pTexture, 0, [](uint32_t x, uint32_t) { return x >= 2 ? 0xFF404040u : x == 0 ? 0xFFFFFFFFu : 0xFF000000u; });
  ASSERT_EQ(D3DXFilterTexture(pTexture, nullptr, 0, 0), S_OK);
  // Two white and two black texels average 127.5, so 0x80 also pins down rounding up; truncation
  // would give 0x7F.
  EXPECT_EQ(Texel(pTexture, 1, 0, 0), 0xFF808080u);
  EXPECT_EQ(Texel(pTexture, 1, 1, 0), 0xFF404040u);
  EXPECT_EQ(Texel(pTexture, 2, 0, 0), 0xFF606060u);
  // The source level must exist: the last one here is 2.
  EXPECT_EQ(D3DXFilterTexture(pTexture, nullptr, 3, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXFilterTexture(nullptr, nullptr, 0, 0), D3DERR_INVALIDCALL);
  pTexture->Release();
}

TEST(TextureTools, DdsSaveReloadsByteForByteFlatAndCube)
{
  DevicePtr device = MakeNull();
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 8, 3, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  for (UINT j = 0; j < 3; ++j) {
    D3DLOCKED_RECT locked;
    pTexture->LockRect(j, &locked, nullptr, 0);
    D3DSURFACE_DESC d;
    pTexture->GetLevelDesc(j, &d);
    // Since 7 is odd, the pattern repeats only after 256 bytes, and level 0 has 128 (eight blocks
    // of 16), so any misplaced byte shows. Adding j sets the levels apart.
    for (uint32_t i = 0; i < uint32_t(locked.Pitch) * ((d.Height + 3) / 4); ++i)
      static_cast<uint8_t*>(locked.pBits)[i] = uint8_t(i * 7 + j);
    pTexture->UnlockRect(j);
  }
  std::vector<uint8_t> file;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&file, D3DXIFF_DDS, pTexture), S_OK);
  IDirect3DTexture9* pBack = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device.pDevice, file.data(), UINT(file.size()), &pBack), S_OK);
  // A full 16x8 chain would have five levels; the reload has to keep the three that were saved.
  ASSERT_EQ(pBack->GetLevelCount(), 3u);
  for (UINT j = 0; j < 3; ++j)
    EXPECT_EQ(LevelBytesOf(pBack, j), LevelBytesOf(pTexture, j)) << "level " << j;
  pBack->Release();
  pTexture->Release();

  IDirect3DCubeTexture9* pCube = nullptr;
  ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr), S_OK);
  for (uint32_t f = 0; f < 6; ++f) {
    D3DLOCKED_RECT locked;
    pCube->LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, 0);
    // A 4x4 face of 32-bit texels is 64 bytes. Faces get 0x10 to 0x60, so each can be told from
    // the others.
    std::memset(locked.pBits, int(0x10 * (f + 1)), 64);
    pCube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
  }
  // The vector still holds the flat texture's file, which this save has to replace.
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&file, D3DXIFF_DDS, pCube), S_OK);
  IDirect3DCubeTexture9* pCubeBack = nullptr;
  ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device.pDevice, file.data(), UINT(file.size()), 0, 0,
                                                    D3DPOOL_MANAGED, &pCubeBack),
            S_OK);
  D3DLOCKED_RECT locked;
  pCubeBack->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &locked, nullptr, D3DLOCK_READONLY);
  // The last face is the one most exposed to a wrong face size or order: f = 5 was filled with
  // 0x60. Byte 17 lies in its second row.
  EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[17], 0x60);
  pCubeBack->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0);
  pCubeBack->Release();
  pCube->Release();
}
