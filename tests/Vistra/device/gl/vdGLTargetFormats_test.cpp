// Render targets of the post-processing formats on Mesa's llvmpipe: 16-bit,
// float and X8 targets hold what a clear puts in them, a scaled copy lands in
// R5G6B5, and blending against an X8 target reads its alpha as 1.
#include <gtest/gtest.h>

#include <cstring>

#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// The first texel's bytes, read back through a system-memory copy.
std::vector<uint8_t> FirstTexel(IDirect3DDevice9& device, IDirect3DSurface9* pTarget, size_t uBytes)
{
  D3DSURFACE_DESC d;
  pTarget->GetDesc(&d);
  // GetRenderTargetData needs a copy of the same size and format, so the bytes come back in the
  // target's own layout, unconverted.
  IDirect3DSurface9* pCopy = nullptr;
  // Starts as zeros and stays so when the lock fails.
  std::vector<uint8_t> bytes(uBytes);
  EXPECT_EQ(device.CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &pCopy, nullptr), S_OK);
  EXPECT_EQ(device.GetRenderTargetData(pTarget, pCopy), S_OK);
  D3DLOCKED_RECT locked;
  if (pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    // Copies only the start of the first row, so the pitch plays no part; uBytes has to be the
    // size of one texel.
    std::memcpy(bytes.data(), locked.pBits, uBytes);
    pCopy->UnlockRect();
  }
  pCopy->Release();
  return bytes;
}

// The fixture owns every target made through Target, and TearDown releases them before the device.
// Tests only borrow the pointers.
struct GLFormats : ::testing::Test
{
  GLDevice* pDevice = nullptr;
  std::vector<IDirect3DSurface9*> made;

  void SetUp() override
  {
    std::string why;
    pDevice = GLDevice::Create(TestConfig(), TestParams(16, 16), &why);
    if (!pDevice)
      VERDANO_SKIP_WITHOUT_GL(why);
  }
  void TearDown() override
  {
    for (IDirect3DSurface9* p : made)
      p->Release();
    if (pDevice)
      pDevice->Release();
  }
  // Returns null on failure, so callers check the pointer before using it.
  IDirect3DSurface9* Target(UINT uSide, D3DFORMAT format)
  {
    IDirect3DSurface9* p = nullptr;
    EXPECT_EQ(pDevice->CreateRenderTarget(uSide, uSide, format, D3DMULTISAMPLE_NONE, 0, 0, &p, nullptr), S_OK);
    if (p)
      made.push_back(p);
    return p;
  }
  // Leaves p bound as render target 0, which the blending test relies on for its draw.
  void Clear(IDirect3DSurface9* p, D3DCOLOR colour)
  {
    pDevice->SetRenderTarget(0, p);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
  }
};

// Low byte first: the bytes EF 81 give 0x81EF.
uint16_t Word(const std::vector<uint8_t>& b) { return uint16_t(b[0] | b[1] << 8); }

TEST_F(GLFormats, ClearsReadBackInEveryTargetFormat)
{
  IDirect3DSurface9* p4444 = Target(8, D3DFMT_A4R4G4B4);
  IDirect3DSurface9* p565 = Target(8, D3DFMT_R5G6B5);
  IDirect3DSurface9* pX8 = Target(8, D3DFMT_X8R8G8B8);
  IDirect3DSurface9* pF32 = Target(8, D3DFMT_A32B32G32R32F);
  ASSERT_TRUE(p4444 && p565 && pX8 && pF32);
  // Each channel repeats one hex digit, so cutting it to four bits loses nothing: 88 11 EE FF
  // becomes 8 1 E F.
  Clear(p4444, 0x8811EEFFu);
  Clear(p565, 0xFFFF0000u);
  // Clears with alpha 0 on purpose, since the check below expects 0xFF in the unused byte.
  Clear(pX8, 0x00336699u);
  Clear(pF32, 0x80FF0000u);
  EXPECT_EQ(Word(FirstTexel(*pDevice, p4444, 2)), 0x81EFu);
  EXPECT_EQ(Word(FirstTexel(*pDevice, p565, 2)), 0xF800u);
  std::vector<uint8_t> x8 = FirstTexel(*pDevice, pX8, 4);
  EXPECT_EQ(x8, (std::vector<uint8_t>{0x99, 0x66, 0x33, 0xFF})) << "X8 reads opaque";
  std::vector<uint8_t> f = FirstTexel(*pDevice, pF32, 16);
  // Texels of this format hold red, green, blue, alpha in that order, so rgba[3] is the clear's
  // 0x80, or 128 / 255.
  float rgba[4];
  std::memcpy(rgba, f.data(), 16);
  EXPECT_FLOAT_EQ(rgba[0], 1.0f);
  EXPECT_FLOAT_EQ(rgba[1], 0.0f);
  EXPECT_NEAR(rgba[3], 128.0f / 255.0f, 1e-6);
}

TEST_F(GLFormats, ScaledCopyIntoR5G6B5)
{
  IDirect3DSurface9* pFrom = Target(16, D3DFMT_X8R8G8B8);
  IDirect3DSurface9* pTo = Target(8, D3DFMT_R5G6B5);
  ASSERT_TRUE(pFrom && pTo);
  Clear(pFrom, 0xFF00FF00u);
  // Black beforehand, so green can only come from the copy.
  Clear(pTo, 0xFF000000u);
  ASSERT_EQ(pDevice->StretchRect(pFrom, nullptr, pTo, nullptr, D3DTEXF_LINEAR), S_OK);
  // A flat source is unchanged by linear filtering. Full green fills the six middle bits, 63 << 5
  // = 0x07E0.
  EXPECT_EQ(Word(FirstTexel(*pDevice, pTo, 2)), 0x07E0u);
}

TEST_F(GLFormats, DestinationAlphaOfAnX8TargetIsOne)
{
  // With these factors the result is white times the target's alpha: 1 leaves white, 0 leaves
  // zeros in all four bytes. The A8 target is the contrast that shows the factor is really read.
  auto blendWhite = [&](IDirect3DSurface9* pTarget) {
    Clear(pTarget, 0x00000000u);
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
    pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    const QuadVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {7.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 7.5f, 0, 1, 0, 1},
                                {7.5f, 7.5f, 0, 1, 1, 1}};
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    EXPECT_EQ(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), S_OK);
    return FirstTexel(*pDevice, pTarget, 4);
  };
  IDirect3DSurface9* pX8 = Target(8, D3DFMT_X8R8G8B8);
  IDirect3DSurface9* pA8 = Target(8, D3DFMT_A8R8G8B8);
  ASSERT_TRUE(pX8 && pA8);
  EXPECT_EQ(blendWhite(pX8), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(blendWhite(pA8), (std::vector<uint8_t>{0, 0, 0, 0})) << "a cleared A8 target has alpha 0";
}

} // namespace
