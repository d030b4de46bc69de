// A blended DXT5 texture drawn by GL on Mesa's llvmpipe: every texel GL
// samples matches the CPU's decoding of the composed blocks within 1/255,
// and both stay within the block compression's step of the "over" result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdBlocks.h"
#include "Vistra/device/vdTestDevice.h"
#include "Vistra/texture/txBlendImages.h"
#include "common/testGolden.h"
#include "common/testImageFiles.h"
#include "common/testRleDxt5.h"

using namespace Vistra;
using namespace Vistra::vd3d;

// Composes two layers into a DXT5 texture, decodes its blocks on the CPU, draws the same texture
// one to one with GL and compares all 256 texels. The decoded blocks are also compared with the
// blend computed directly for each texel.
TEST(GLBlend, BlendedDxt5DecodesOnGLAsOnTheCpu)
{
  std::string why;
  GLDevice* pDevice = GLDevice::Create(vd3d::Test::TestConfig(), vd3d::Test::TestParams(16, 16), &why);
  if (!pDevice)
    VERDANO_SKIP_WITHOUT_GL(why);
  // The access callbacks below hold this map by reference, so it has to outlive the image set that
  // uses them.
  std::map<std::string, std::vector<uint8_t>> files;
  files["base.rledxt5"] = TestImages::MakeRleDxt5(16, 16, [](uint32_t, uint32_t, uint8_t* p) {
    TestImages::SolidDxt5(p, 0xF800, 255); // opaque red
    return true;
  });
  // A half-transparent blue-green gradient over the left half.
  files["over.tga"] = TestImages::MakeTga(16, 16, 32, [](uint32_t x, uint32_t y) {
    // Alpha 128, green rising with y and blue falling with x: texel (2, 3) is 0x800030DF. The
    // right half has alpha 0 and leaves the red base as it is.
    return x < 8 ? 0x80000000u | (y * 16) << 8 | (255 - x * 16) : 0u;
  });
  TextureFileAccess access;
  access.exists = [&files](const char* p) { return files.count(p) != 0; };
  // at() throws for a name that isn't in the map, so a name has to pass `exists` before it is
  // read.
  access.readAll = [&files](const char* p, std::vector<uint8_t>& out, std::string*) {
    out = files.at(p);
    return true;
  };
  BlendImageSet images;
  images.SetFileAccess(access);
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  // The layers are named by their stem including the dot; the files in the map add "rledxt5" and
  // "tga" to it. A null result means that the blend succeeded.
  ASSERT_EQ(images.Blend(pTexture, 81, {images.Load("base."), images.Load("over.")}), nullptr);

  // The CPU's decoding of the blocks and the "over" result they stand for.
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  std::vector<uint8_t> cpu(16 * 16 * 4);
  // The texture is 4 x 4 blocks of 16 bytes each; block b sits in block row b / 4 and column b %
  // 4.
  for (uint32_t b = 0; b < 16; ++b) {
    uint8_t rgba[64];
    DecompressBlock(D3DFMT_DXT5, static_cast<uint8_t*>(locked.pBits) + (b / 4) * locked.Pitch + (b % 4) * 16, rgba);
    // Puts a block's texels at their place in the whole image: texel 9 of block 6 goes to row 1 *
    // 4 + 2 = 6, column 2 * 4 + 1 = 9.
    for (uint32_t i = 0; i < 16; ++i)
      std::memcpy(&cpu[(((b / 4) * 4 + i / 4) * 16 + (b % 4) * 4 + i % 4) * 4], rgba + i * 4, 4);
  }
  pTexture->UnlockRect(0);

  IDirect3DSurface9* pTarget = nullptr;
  pDevice->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr);
  pDevice->SetRenderTarget(0, pTarget);
  pDevice->SetTexture(0, pTexture);
  pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // Direct3D 9 has pixel centres at whole coordinates, so the half-pixel shift puts each one on a
  // texel centre: pixel 0 samples at 0.5 / 16. Without it the samples would fall between texels.
  const vd3d::Test::QuadVertex quad[4] = {
      {-0.5f, -0.5f, 0, 1, 0, 0}, {15.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 15.5f, 0, 1, 0, 1}, {15.5f, 15.5f, 0, 1, 1, 1}};
  ASSERT_EQ(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), S_OK);
  std::vector<uint32_t> gl = vd3d::Test::ReadTexels(*pDevice, pTarget);
  int nWorstGL = 0, nWorstOver = 0;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const uint8_t* c = &cpu[(y * 16 + x) * 4];
      uint32_t g = gl[y * 16 + x];
      int glRgb[3] = {int(g >> 16 & 0xFF), int(g >> 8 & 0xFF), int(g & 0xFF)};
      uint8_t over[4] = {255, 0, 0, 255};
      if (x < 8) {
        // The same gradient as in over.tga, now in R, G, B, A byte order, blended over the opaque
        // red base.
        const uint8_t layer[4] = {0, uint8_t(y * 16), uint8_t(255 - x * 16), 128};
        BlendTexelOver(over, layer);
      }
      for (int k = 0; k < 3; ++k) {
        nWorstGL = std::max(nWorstGL, std::abs(glRgb[k] - int(c[k])));
        nWorstOver = std::max(nWorstOver, std::abs(int(c[k]) - int(over[k])));
      }
    }
  }
  EXPECT_LE(nWorstGL, 1) << "GL against the CPU decode";
  // A block stores two colours and derives two between them, so a gradient running in both
  // directions can't come back exactly.
  EXPECT_LE(nWorstOver, 24) << "the decode against the over rule, within DXT5's colour steps";
  // The texture is unbound and the back buffer put back as target before the test gives up its own
  // references.
  pDevice->SetTexture(0, nullptr);
  IDirect3DSurface9* pBack = nullptr;
  pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
  pDevice->SetRenderTarget(0, pBack);
  pBack->Release();
  pTarget->Release();
  pTexture->Release();
  pDevice->Release();
}
