// UpdateTexture: only the source's dirty regions reach the destination, at
// every level, and the source is clean afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "vdTestDevice.h"

namespace Vistra::vd3d {
namespace {

// Creates small textures in chosen pools, marks parts of the source dirty by locking or by
// AddDirtyRect, and looks at which blocks UpdateTexture carries over. Make records each texture in
// the fixture, whose destructor body releases them before the device member is destroyed. By
// default a texture is 8x8 DXT1 with two levels: 2x2 blocks in 32 bytes, then one block of 8.
struct TextureUpdate : public ::testing::Test
{
  TextureUpdate() : device(vd3d::Test::MakeNull()) {}
  ~TextureUpdate() override
  {
    for (IDirect3DTexture9* p : textures)
      p->Release();
  }
  IDirect3DTexture9* Make(D3DPOOL pool, D3DFORMAT format = D3DFMT_DXT1, UINT uLevels = 2)
  {
    IDirect3DTexture9* p = nullptr;
    EXPECT_EQ(device->CreateTexture(8, 8, uLevels, 0, format, pool, &p, nullptr), S_OK);
    textures.push_back(p);
    return p;
  }
  // Fills the locked rect of a DXT1 level with one byte value.
  static void Fill(IDirect3DTexture9* p, UINT uLevel, const RECT* pRect, uint8_t uValue, DWORD uFlags = 0)
  {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(p->LockRect(uLevel, &locked, pRect, uFlags), S_OK);
    D3DSURFACE_DESC d;
    p->GetLevelDesc(uLevel, &d);
    // Sizes are turned into blocks, rounding up: a rect from 4 to 8 gives (4 + 3) / 4 = 1.
    int32_t nBlocks = pRect ? (pRect->right - pRect->left + 3) / 4 : int32_t((d.Width + 3) / 4);
    int32_t nRows = pRect ? (pRect->bottom - pRect->top + 3) / 4 : int32_t((d.Height + 3) / 4);
    // With a rect, pBits already points at its first block, so rows count from zero. The pitch is
    // still that of the whole level, and a DXT1 block takes 8 bytes.
    for (int32_t y = 0; y < nRows; ++y)
      std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, uValue, size_t(nBlocks) * 8);
    p->UnlockRect(uLevel);
  }
  static std::vector<uint8_t> Bytes(IDirect3DTexture9* p, UINT uLevel)
  {
    D3DLOCKED_RECT locked;
    p->LockRect(uLevel, &locked, nullptr, D3DLOCK_READONLY);
    D3DSURFACE_DESC d;
    p->GetLevelDesc(uLevel, &d);
    auto* pBits = static_cast<uint8_t*>(locked.pBits);
    std::vector<uint8_t> out(pBits, pBits + size_t(locked.Pitch) * ((d.Height + 3) / 4));
    p->UnlockRect(uLevel);
    return out;
  }

  vd3d::Test::DevicePtr device;
  std::vector<IDirect3DTexture9*> textures;
};

TEST_F(TextureUpdate, OnlyDirtyRegionsAreCopied)
{
  IDirect3DTexture9* pSource = Make(D3DPOOL_SYSTEMMEM);
  IDirect3DTexture9* pDest = Make(D3DPOOL_MANAGED);
  // Locking without flags marks what was locked as dirty, so the first update carries both levels
  // in full.
  Fill(pSource, 0, nullptr, 1);
  Fill(pSource, 1, nullptr, 2);
  ASSERT_EQ(device->UpdateTexture(pSource, pDest), S_OK);
  EXPECT_EQ(Bytes(pDest, 0), std::vector<uint8_t>(32, 1));
  EXPECT_EQ(Bytes(pDest, 1), std::vector<uint8_t>(8, 2));

  RECT lowerRight{4, 4, 8, 8}, upperRight{4, 0, 8, 4};
  // Both blocks change without a dirty mark; AddDirtyRect then marks the upper right one alone, so
  // the 7 must stay behind.
  Fill(pSource, 0, &lowerRight, 7, D3DLOCK_NO_DIRTY_UPDATE);
  Fill(pSource, 0, &upperRight, 9, D3DLOCK_NO_DIRTY_UPDATE);
  ASSERT_EQ(pSource->AddDirtyRect(&upperRight), S_OK);
  ASSERT_EQ(device->UpdateTexture(pSource, pDest), S_OK);
  std::vector<uint8_t> top = Bytes(pDest, 0);
  // A block row is 16 bytes, so block (1, 0) starts at 8 and block (1, 1) at 16 + 8 = 24.
  EXPECT_EQ(top[8], 9);  // block (1, 0): dirty
  EXPECT_EQ(top[24], 1); // block (1, 1): changed without a dirty mark
  // With no marks left, the update still succeeds and copies nothing, although the source block
  // holds 7 and the destination 1.
  ASSERT_EQ(device->UpdateTexture(pSource, pDest), S_OK);
  EXPECT_EQ(Bytes(pDest, 0)[24], 1) << "the source is clean after an update";
}

TEST_F(TextureUpdate, MismatchedTexturesAreRefused)
{
  IDirect3DTexture9* pSource = Make(D3DPOOL_SYSTEMMEM);
  // Each call breaks one rule: equal formats, a system-memory source, a destination outside system
  // memory, and, in the last, a source with as many levels as the destination.
  EXPECT_EQ(device->UpdateTexture(pSource, Make(D3DPOOL_MANAGED, D3DFMT_DXT5)), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->UpdateTexture(Make(D3DPOOL_MANAGED), Make(D3DPOOL_MANAGED)), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->UpdateTexture(pSource, Make(D3DPOOL_SYSTEMMEM)), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->UpdateTexture(Make(D3DPOOL_SYSTEMMEM, D3DFMT_DXT1, 1), Make(D3DPOOL_MANAGED)), D3DERR_INVALIDCALL);
  // The rect is 16 wide on a texture of 8, and is refused rather than clipped.
  RECT outside{0, 0, 16, 4};
  EXPECT_EQ(pSource->AddDirtyRect(&outside), D3DERR_INVALIDCALL);
}

} // namespace
} // namespace Vistra::vd3d
