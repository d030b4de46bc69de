// Copies out of sRGB-stored targets on Mesa's llvmpipe: after a draw that
// wrote through sRGB encoding, copies and read-backs still move raw bytes,
// as a screenshot of the frame needs.
#include <gtest/gtest.h>

#include <cstring>

#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

TEST(GLCopies, SrgbTargetsCopyAsRawBytesAfterAnSrgbDraw)
{
  std::string why;
  GLDevice* pDevice = GLDevice::Create(TestConfig(), TestParams(16, 16), &why);
  if (!pDevice)
    VERDANO_SKIP_WITHOUT_GL(why);
  auto target = [&](UINT uSide) {
    IDirect3DSurface9* p = nullptr;
    EXPECT_EQ(pDevice->CreateRenderTarget(uSide, uSide, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &p, nullptr), S_OK);
    return p;
  };
  IDirect3DSurface9* pFrame = target(16);
  IDirect3DSurface9* pSame = target(16);
  IDirect3DSurface9* pHalf = target(8);
  // Columns alternating black and white, then a draw with sRGB writes on
  // (its quad covers one corner texel) leaves the encoding switched on in GL.
  pDevice->SetRenderTarget(0, pFrame);
  pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  for (int32_t x = 0; x < 16; x += 2) {
    const D3DRECT column{x, 0, x + 1, 16};
    pDevice->Clear(1, &column, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
  }
  pDevice->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
  pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const QuadVertex corner[4] = {{14.5f, 14.5f, 0, 1, 0, 0}, {15.5f, 14.5f, 0, 1, 1, 0}, {14.5f, 15.5f, 0, 1, 0, 1},
                                {15.5f, 15.5f, 0, 1, 1, 1}};
  pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  ASSERT_EQ(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corner, sizeof(QuadVertex)), S_OK);

  ASSERT_EQ(pDevice->StretchRect(pFrame, nullptr, pSame, nullptr, D3DTEXF_LINEAR), S_OK);
  ASSERT_EQ(pDevice->StretchRect(pFrame, nullptr, pHalf, nullptr, D3DTEXF_LINEAR), S_OK);
  std::vector<uint32_t> frame = ReadTexels(*pDevice, pFrame);
  EXPECT_EQ(ReadTexels(*pDevice, pSame), frame) << "a copy of the same size is byte-exact";
  EXPECT_EQ(frame[0], 0xFFFFFFFFu);
  EXPECT_EQ(frame[1], 0xFF000000u);
  // Filtering raw bytes averages white and black to mid-grey; filtering in
  // linear light would give about 188.
  uint32_t uHalf = ReadTexels(*pDevice, pHalf)[0];
  EXPECT_NEAR(int(uHalf & 0xFF), 128, 2) << std::hex << uHalf;
  pHalf->Release();
  pSame->Release();
  pFrame->Release();
  pDevice->Release();
}

// Copies of one size move texels straight between textures: a rectangle
// lands where the destination rectangle puts it, in a render target or a
// texture's level, and the destination keeps every texel outside it.
TEST(GLCopies, SameSizeRectanglesLandWhereTheDestinationPutsThem)
{
  std::string why;
  GLDevice* pDevice = GLDevice::Create(TestConfig(), TestParams(16, 16), &why);
  if (!pDevice)
    VERDANO_SKIP_WITHOUT_GL(why);
  IDirect3DSurface9* pFrom = nullptr;
  ASSERT_EQ(pDevice->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pFrom, nullptr), S_OK);
  pDevice->SetRenderTarget(0, pFrom);
  auto texel = [](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x40u; };
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const D3DRECT one{x, y, x + 1, y + 1};
      pDevice->Clear(1, &one, D3DCLEAR_TARGET, texel(x, y), 1.0f, 0);
    }
  IDirect3DSurface9* pTarget = nullptr;
  ASSERT_EQ(pDevice->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr), S_OK);
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(pDevice->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pTexture, nullptr),
            S_OK);
  IDirect3DSurface9* pLevel = nullptr;
  ASSERT_EQ(pTexture->GetSurfaceLevel(0, &pLevel), S_OK);
  const RECT from{2, 3, 10, 9}, to{5, 1, 13, 7};
  for (IDirect3DSurface9* pTo : {pTarget, pLevel}) {
    SCOPED_TRACE(pTo == pTarget ? "render target" : "texture level");
    pDevice->SetRenderTarget(0, pTo);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0);
    ASSERT_EQ(pDevice->StretchRect(pFrom, &from, pTo, &to, D3DTEXF_LINEAR), S_OK);
    std::vector<uint32_t> got = ReadTexels(*pDevice, pTo);
    int32_t nWrong = 0;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const bool bInside = x >= to.left && x < to.right && y >= to.top && y < to.bottom;
        const uint32_t uWant = bInside ? texel(x - to.left + from.left, y - to.top + from.top) : 0xFF123456u;
        nWrong += got[size_t(y * 16 + x)] != uWant;
      }
    EXPECT_EQ(nWrong, 0);
  }
  pLevel->Release();
  pTexture->Release();
  pTarget->Release();
  pFrom->Release();
  pDevice->Release();
}
