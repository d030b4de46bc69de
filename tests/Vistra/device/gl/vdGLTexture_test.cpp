// Texture uploads on GL: DXT blocks written through a sub-rect lock, and a
// level whose locked memory another thread fills, each drawn and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdTextureLoad.h"
#include "common/testImageFiles.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// One DXT1 block of a single RGB565 colour: both end points equal, indices 0.
void PutSolidBlock(uint8_t* p, uint16_t uColor565)
{
  std::memset(p, 0, 8);
  std::memcpy(p, &uColor565, 2);
  std::memcpy(p + 2, &uColor565, 2);
}

struct GLTextureTest : public ::testing::Test
{
  void SetUp() override
  {
    std::string why;
    m_pDevice = GLDevice::Create(TestConfig(), TestParams(16, 16), &why);
    m_Why = why;
  }
  void TearDown() override
  {
    if (m_pDevice)
      m_pDevice->Release();
  }

  // Draws the texture over a 16x16 target texel for texel and reads it back.
  std::vector<uint32_t> DrawAndRead(IDirect3DTexture9* pTexture)
  {
    IDirect3DSurface9* pTarget = nullptr;
    m_pDevice->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr);
    m_pDevice->SetRenderTarget(0, pTarget);
    m_pDevice->SetTexture(0, pTexture);
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    const QuadVertex quad[4] = {
        {-0.5f, -0.5f, 0, 1, 0, 0}, {15.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 15.5f, 0, 1, 0, 1}, {15.5f, 15.5f, 0, 1, 1, 1}};
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), S_OK);
    std::vector<uint32_t> texels;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x)
        texels.push_back(ReadTexel(*m_pDevice, pTarget, x, y));
    }
    m_pDevice->SetTexture(0, nullptr);
    IDirect3DSurface9* pBack = nullptr;
    m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
    m_pDevice->SetRenderTarget(0, pBack);
    pBack->Release();
    pTarget->Release();
    return texels;
  }

  GLDevice* m_pDevice = nullptr;
  std::string m_Why;
};

#define REQUIRE_DEVICE()                                                                                    \
  if (!m_pDevice)                                                                                           \
  VERDANO_SKIP_WITHOUT_GL(m_Why)

} // namespace

TEST_F(GLTextureTest, Dxt1SubRectLockReplacesOnlyItsBlocks)
{
  REQUIRE_DEVICE();
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), S_OK);
  EXPECT_EQ(locked.Pitch, 4 * 8); // four blocks a row
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx)
      PutSolidBlock(static_cast<uint8_t*>(locked.pBits) + by * locked.Pitch + bx * 8, 0xF800);
  }
  pTexture->UnlockRect(0);
  RECT offGrid = {4, 4, 10, 8};
  EXPECT_EQ(pTexture->LockRect(0, &locked, &offGrid, 0), D3DERR_INVALIDCALL);
  RECT rect = {4, 8, 12, 12}; // blocks (1, 2) and (2, 2)
  ASSERT_EQ(pTexture->LockRect(0, &locked, &rect, 0), S_OK);
  PutSolidBlock(static_cast<uint8_t*>(locked.pBits), 0x07E0);
  PutSolidBlock(static_cast<uint8_t*>(locked.pBits) + 8, 0x001F);
  pTexture->UnlockRect(0);
  std::vector<uint32_t> texels = DrawAndRead(pTexture);
  EXPECT_EQ(texels[1 * 16 + 1], 0xFFFF0000u);
  EXPECT_EQ(texels[9 * 16 + 5], 0xFF00FF00u);
  EXPECT_EQ(texels[11 * 16 + 11], 0xFF0000FFu);
  EXPECT_EQ(texels[9 * 16 + 13], 0xFFFF0000u);
  EXPECT_EQ(texels[13 * 16 + 5], 0xFFFF0000u);
  pTexture->Release();
}

TEST_F(GLTextureTest, LevelFilledByAnotherThreadIsDrawnAfterUnlock)
{
  REQUIRE_DEVICE();
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), S_OK);
  std::thread filler([&locked] {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        uint32_t c = 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8;
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
      }
    }
  });
  filler.join();
  pTexture->UnlockRect(0);
  std::vector<uint32_t> texels = DrawAndRead(pTexture);
  EXPECT_EQ(texels[3 * 16 + 7], 0xFF703000u);
  EXPECT_EQ(texels[15 * 16 + 15], 0xFFF0F000u);
  pTexture->Release();
}

namespace {

// A DDS of solid blocks in a checker of two colours, every level.
std::vector<uint8_t> CheckerDds(uint32_t uFourCC, uint16_t uColorA, uint16_t uColorB)
{
  TestImages::DdsSpec spec;
  spec.uWidth = spec.uHeight = 16;
  spec.uLevels = 3;
  spec.uFourCC = uFourCC;
  uint32_t uBlock = uFourCC == TestImages::kFourDxt1 ? 8 : 16;
  return TestImages::MakeDds(spec, [&](uint32_t uLevel, uint8_t* p, size_t uSize) {
    uint32_t uWide = std::max(1u, 4u >> uLevel);
    for (size_t i = 0; i < uSize / uBlock; ++i) {
      uint8_t* pBlock = p + i * uBlock;
      std::memset(pBlock, 0, uBlock);
      if (uBlock == 16)
        pBlock[0] = pBlock[1] = 0xFF; // opaque alpha end points
      PutSolidBlock(pBlock + uBlock - 8, ((i % uWide) + (i / uWide)) % 2 ? uColorA : uColorB);
    }
  });
}

} // namespace

TEST_F(GLTextureTest, AQuadPerFileFormatMatchesItsGolden)
{
  REQUIRE_DEVICE();
  std::vector<std::vector<uint8_t>> files;
  files.push_back(CheckerDds(TestImages::kFourDxt1, 0xF800, 0x001F));
  files.push_back(CheckerDds(TestImages::kFourDxt5, 0x07E0, 0xFFFF));
  files.push_back(TestImages::MakeTga(16, 16, 24, [](uint32_t x, uint32_t y) { return 0xFF000000u | x * 16 << 16 | y * 16; }));
  ImageRGBA png;
  png.uWidth = png.uHeight = 16;
  for (uint32_t i = 0; i < 256; ++i)
    png.pixels.insert(png.pixels.end(), {uint8_t(i), uint8_t(255 - i), uint8_t((i % 16) * 16), 255});
  files.push_back(EncodePng(png));
  IDirect3DSurface9* pTarget = nullptr;
  m_pDevice->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  for (size_t i = 0; i < files.size(); ++i) {
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_pDevice, files[i].data(), UINT(files[i].size()), &pTexture), S_OK)
        << "file " << i;
    m_pDevice->SetTexture(0, pTexture);
    float x = float(i % 2) * 32 - 0.5f, y = float(i / 2) * 32 - 0.5f;
    const QuadVertex quad[4] = {{x, y, 0, 1, 0, 0}, {x + 32, y, 0, 1, 1, 0}, {x, y + 32, 0, 1, 0, 1},
                                {x + 32, y + 32, 0, 1, 1, 1}};
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), S_OK);
    m_pDevice->SetTexture(0, nullptr);
    pTexture->Release();
  }
  IDirect3DSurface9* pCopy = nullptr;
  m_pDevice->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
  ASSERT_EQ(m_pDevice->GetRenderTargetData(pTarget, pCopy), S_OK);
  ImageRGBA image;
  ASSERT_TRUE(SurfaceToImage(pCopy, image));
  EXPECT_TRUE(Verdano::Test::MatchesGolden("device", "texture-formats", image, "llvmpipe"));
  // The DXT1 checker's top-left block is its second colour, blue.
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 1, 1), 0xFF0000FFu);
  IDirect3DSurface9* pBack = nullptr;
  m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
  m_pDevice->SetRenderTarget(0, pBack);
  pBack->Release();
  pCopy->Release();
  pTarget->Release();
}

TEST_F(GLTextureTest, UpdateTextureUploadsTheDirtyBlocks)
{
  REQUIRE_DEVICE();
  IDirect3DTexture9 *pSource = nullptr, *pDest = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &pSource, nullptr), S_OK);
  ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &pDest, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pSource->LockRect(0, &locked, nullptr, 0), S_OK);
  for (int b = 0; b < 16; ++b)
    PutSolidBlock(static_cast<uint8_t*>(locked.pBits) + (b / 4) * locked.Pitch + (b % 4) * 8, 0xF800);
  pSource->UnlockRect(0);
  ASSERT_EQ(m_pDevice->UpdateTexture(pSource, pDest), S_OK);
  RECT block{8, 8, 12, 12};
  ASSERT_EQ(pSource->LockRect(0, &locked, &block, D3DLOCK_NO_DIRTY_UPDATE), S_OK);
  PutSolidBlock(static_cast<uint8_t*>(locked.pBits), 0x07E0);
  pSource->UnlockRect(0);
  pSource->AddDirtyRect(&block);
  ASSERT_EQ(m_pDevice->UpdateTexture(pSource, pDest), S_OK);
  std::vector<uint32_t> texels = DrawAndRead(pDest);
  EXPECT_EQ(texels[9 * 16 + 9], 0xFF00FF00u);
  EXPECT_EQ(texels[2 * 16 + 2], 0xFFFF0000u);
  pSource->Release();
  pDest->Release();
}

TEST_F(GLTextureTest, DxtTexelsDecodeFromSrgbOnlyWhenTheSamplerAsks)
{
  REQUIRE_DEVICE();
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), S_OK);
  PutSolidBlock(static_cast<uint8_t*>(locked.pBits), 0x8410); // about (132, 130, 132)
  pTexture->UnlockRect(0);
  uint32_t uRaw = DrawAndRead(pTexture)[5 * 16 + 5];
  m_pDevice->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 1);
  uint32_t uDecoded = DrawAndRead(pTexture)[5 * 16 + 5];
  m_pDevice->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
  EXPECT_NEAR(int(uRaw >> 16 & 0xFF), 132, 2);
  EXPECT_NEAR(int(uDecoded >> 16 & 0xFF), 59, 3); // 132 / 255 from sRGB to linear
  pTexture->Release();
}
