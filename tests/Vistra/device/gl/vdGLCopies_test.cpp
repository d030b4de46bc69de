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
