// Every format of the device's table on Mesa's llvmpipe: a texture format
// holds an uploaded texel that reads back byte for byte and samples as D3D
// decodes it, a target format holds its clear colour, and a depth format
// keeps depth for the depth test. A format the table gains without GL storage
// fails here, since creation refuses it.
#include <gtest/gtest.h>

#include <cstring>

#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdObjects.h"
#include "Vistra/device/vdPixels.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

constexpr UINT kTableSide = 4;
constexpr D3DCOLOR kTexel = 0x7BFF4010u; // alpha below half: A1R5G5B5 stores a 0 bit

// One 4x4 block of each DXT kind: colour 0 a mid grey (0x8410), every index 0, alpha 0x88.
std::vector<uint8_t> DxtBlockOf(D3DFORMAT format)
{
  std::vector<uint8_t> block = {0x10, 0x84, 0x00, 0x00, 0, 0, 0, 0};
  if (format == D3DFMT_DXT1)
    return block;
  std::vector<uint8_t> alpha(8, 0x88);
  if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
    alpha = {0x88, 0x00, 0, 0, 0, 0, 0, 0};
  alpha.insert(alpha.end(), block.begin(), block.end());
  return alpha;
}

bool NearColour(D3DCOLOR a, D3DCOLOR b, int nTolerance)
{
  for (int nShift = 0; nShift < 32; nShift += 8) {
    if (std::abs(int(a >> nShift & 0xFF) - int(b >> nShift & 0xFF)) > nTolerance)
      return false;
  }
  return true;
}

struct GLFormatTable : ::testing::Test
{
  GLDevice* pDevice = nullptr;
  IDirect3DSurface9* pScreen = nullptr; // A8R8G8B8, what samples and depth tests are drawn into

  void SetUp() override
  {
    std::string why;
    pDevice = GLDevice::Create(TestConfig(), TestParams(16, 16), &why);
    if (!pDevice)
      VERDANO_SKIP_WITHOUT_GL(why);
    ASSERT_EQ(pDevice->CreateRenderTarget(kTableSide, kTableSide, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pScreen, nullptr),
              S_OK);
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
      pDevice->SetSamplerState(0, s, D3DTEXF_POINT);
    pDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  void TearDown() override
  {
    if (pScreen)
      pScreen->Release();
    if (pDevice)
      pDevice->Release();
  }
  // A quad over the whole screen target at depth z.
  void DrawQuad(float z)
  {
    const float s = float(kTableSide);
    const QuadVertex quad[4] = {{0, 0, z, 1, 0, 0}, {s, 0, z, 1, 1, 0}, {0, s, z, 1, 0, 1}, {s, s, z, 1, 1, 1}};
    EXPECT_EQ(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), S_OK);
  }
  D3DCOLOR ScreenTexel() { return ReadTexels(*pDevice, pScreen)[size_t(kTableSide) + 1]; }
  // A solid texture of the colour, bound on stage 0.
  IDirect3DTexture9* Solid(D3DCOLOR colour)
  {
    IDirect3DTexture9* p = FilledTexture(*pDevice, 1, [colour](UINT, UINT) { return colour; });
    pDevice->SetTexture(0, p);
    return p;
  }
};

// Writes the format's texel (or block) over a dynamic texture, samples it
// onto the screen target and locks it again, which reads GL's copy back.
TEST_F(GLFormatTable, EveryTextureFormatUploadsReadsBackAndSamples)
{
  for (const FormatInfo& f : KnownFormats()) {
    if (!f.bTexture || f.uDepthBits != 0)
      continue;
    SCOPED_TRACE(f.pName);
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(pDevice->CreateTexture(kTableSide, kTableSide, 1, D3DUSAGE_DYNAMIC, f.format, D3DPOOL_DEFAULT, &pTexture, nullptr),
              S_OK);
    std::vector<uint8_t> level(LevelBytes(f.format, kTableSide, kTableSide));
    D3DCOLOR expected = 0;
    if (f.bBlock) {
      level = DxtBlockOf(f.format);
      expected = f.format == D3DFMT_DXT1 ? 0xFF848284u : 0x88848284u;
    } else {
      for (size_t i = 0; i < level.size(); i += f.uBlockBytes)
        ASSERT_TRUE(EncodeColor(f.format, kTexel, level.data() + i));
      ASSERT_TRUE(DecodeColor(f.format, level.data(), expected));
    }
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), S_OK);
    std::memcpy(locked.pBits, level.data(), level.size());
    pTexture->UnlockRect(0);

    pDevice->SetRenderTarget(0, pScreen);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
    pDevice->SetTexture(0, pTexture);
    DrawQuad(0.5f);
    EXPECT_TRUE(NearColour(ScreenTexel(), expected, 2)) << std::hex << ScreenTexel() << " for " << expected;

    ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::vector<uint8_t> back(static_cast<const uint8_t*>(locked.pBits),
                              static_cast<const uint8_t*>(locked.pBits) + level.size());
    pTexture->UnlockRect(0);
    if (f.format == D3DFMT_X8R8G8B8) // its fourth byte reads as opaque
      for (size_t i = 3; i < level.size(); i += 4)
        level[i] = 0xFF;
    EXPECT_EQ(back, level);
    pDevice->SetTexture(0, nullptr);
    pTexture->Release();
  }
}

TEST_F(GLFormatTable, EveryTargetFormatHoldsItsClearColour)
{
  for (const FormatInfo& f : KnownFormats()) {
    if (!f.bRenderTarget)
      continue;
    SCOPED_TRACE(f.pName);
    IDirect3DSurface9* pTarget = nullptr;
    ASSERT_EQ(pDevice->CreateRenderTarget(kTableSide, kTableSide, f.format, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr), S_OK);
    if (f.format == D3DFMT_NULL) {
      // A target that holds nothing, for depth-only passes.
      EXPECT_EQ(static_cast<Surface*>(pTarget)->m_uBackend, 0u);
      pTarget->Release();
      continue;
    }
    pDevice->SetRenderTarget(0, pTarget);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kTexel, 1.0f, 0);
    uint8_t texel[16] = {};
    D3DCOLOR expected = 0, actual = 0;
    ASSERT_TRUE(EncodeColor(f.format, kTexel, texel) && DecodeColor(f.format, texel, expected));
    IDirect3DSurface9* pCopy = nullptr;
    ASSERT_EQ(pDevice->CreateOffscreenPlainSurface(kTableSide, kTableSide, f.format, D3DPOOL_SYSTEMMEM, &pCopy, nullptr), S_OK);
    ASSERT_EQ(pDevice->GetRenderTargetData(pTarget, pCopy), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    ASSERT_TRUE(DecodeColor(f.format, static_cast<const uint8_t*>(locked.pBits), actual));
    pCopy->UnlockRect();
    EXPECT_TRUE(NearColour(actual, expected, 2)) << std::hex << actual << " for " << expected;
    pCopy->Release();
    pDevice->SetRenderTarget(0, pScreen);
    pTarget->Release();
  }
}

// Depth 0.5 everywhere: a quad behind it is hidden, one in front drawn; for
// depth texture formats both as a surface and as a texture's top level.
TEST_F(GLFormatTable, EveryDepthFormatKeepsDepthForTheTest)
{
  for (const FormatInfo& f : KnownFormats()) {
    if (f.uDepthBits == 0)
      continue;
    for (bool bTexture : {false, true}) {
      if (bTexture && !f.bTexture)
        continue;
      SCOPED_TRACE(std::string(f.pName) + (bTexture ? " texture" : " surface"));
      IDirect3DSurface9* pDepth = nullptr;
      IDirect3DTexture9* pDepthTexture = nullptr;
      if (bTexture) {
        ASSERT_EQ(pDevice->CreateTexture(kTableSide, kTableSide, 1, D3DUSAGE_DEPTHSTENCIL, f.format, D3DPOOL_DEFAULT,
                                         &pDepthTexture, nullptr),
                  S_OK);
        ASSERT_EQ(pDepthTexture->GetSurfaceLevel(0, &pDepth), S_OK);
      } else {
        ASSERT_EQ(
            pDevice->CreateDepthStencilSurface(kTableSide, kTableSide, f.format, D3DMULTISAMPLE_NONE, 0, 1, &pDepth, nullptr),
            S_OK);
      }
      pDevice->SetRenderTarget(0, pScreen);
      pDevice->SetDepthStencilSurface(pDepth);
      pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.5f, 0);
      pDevice->SetRenderState(D3DRS_ZENABLE, 1);
      pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
      IDirect3DTexture9* pBehind = Solid(0xFFFF0000u);
      DrawQuad(0.75f);
      EXPECT_EQ(ScreenTexel(), 0xFF000000u) << "a quad behind the cleared depth is hidden";
      IDirect3DTexture9* pFront = Solid(0xFF00FF00u);
      DrawQuad(0.25f);
      EXPECT_EQ(ScreenTexel(), 0xFF00FF00u) << "a quad in front is drawn";
      pDevice->SetTexture(0, nullptr);
      pDevice->SetRenderState(D3DRS_ZENABLE, 0);
      pDevice->SetDepthStencilSurface(nullptr);
      for (IUnknown* p : {static_cast<IUnknown*>(pBehind), static_cast<IUnknown*>(pFront),
                          static_cast<IUnknown*>(pDepth), static_cast<IUnknown*>(pDepthTexture)})
        if (p)
          p->Release();
    }
  }
}

} // namespace
