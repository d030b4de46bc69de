// Surfaces encoded into files in memory: JPEG and PNG of 32-bit surfaces,
// one-channel images of A8 scratch surfaces, and the surfaces refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdImageSave.h"
#include "vdTestDevice.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// A system-memory or scratch surface filled texel by texel.
IDirect3DSurface9* FilledSurface(CoreDevice* pDevice, D3DFORMAT format, D3DPOOL pool, UINT uWidth, UINT uHeight,
                                 uint8_t (*pfnByte)(UINT x, UINT y, UINT c), UINT uBytes)
{
  IDirect3DSurface9* p = nullptr;
  EXPECT_EQ(pDevice->CreateOffscreenPlainSurface(uWidth, uHeight, format, pool, &p, nullptr), S_OK);
  if (!p)
    return nullptr;
  D3DLOCKED_RECT locked;
  EXPECT_EQ(p->LockRect(&locked, nullptr, 0), S_OK);
  for (UINT y = 0; y < uHeight; ++y)
    for (UINT x = 0; x < uWidth; ++x)
      for (UINT c = 0; c < uBytes; ++c)
        static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x * uBytes + c] = pfnByte(x, y, c);
  p->UnlockRect();
  return p;
}

uint8_t Gradient(UINT x, UINT y, UINT c) { return uint8_t(c == 3 ? 255 : x * 16 + y * (c + 1)); }

} // namespace

TEST(SurfaceFiles, EncodedFilesDecodeToTheSurfaceBytes)
{
  DevicePtr device = MakeNull();
  IDirect3DSurface9* pRgb = FilledSurface(device.pDevice, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 8, 4, Gradient, 4);
  IDirect3DSurface9* pAlpha = FilledSurface(
      device.pDevice, D3DFMT_A8, D3DPOOL_SCRATCH, 8, 4, [](UINT x, UINT y, UINT) { return uint8_t(x * 30 + y); }, 1);
  ASSERT_TRUE(pRgb && pAlpha);
  struct Case
  {
    IDirect3DSurface9* pSurface;
    D3DXIMAGE_FILEFORMAT format;
    int nChannels;
    int nTolerance; // JPEG is lossy (and writes grey as three channels)
  };
  const Case cases[] = {{pRgb, D3DXIFF_PNG, 4, 0}, {pRgb, D3DXIFF_TGA, 4, 0}, {pRgb, D3DXIFF_BMP, 4, 0},
                        {pRgb, D3DXIFF_JPG, 3, 24}, {pAlpha, D3DXIFF_PNG, 1, 0}, {pAlpha, D3DXIFF_JPG, 3, 24}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(&bytes, c.format, c.pSurface), S_OK) << c.format;
    if (c.format == D3DXIFF_JPG) {
      EXPECT_TRUE(bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) << "a JPEG starts with SOI";
    }
    int nW = 0, nH = 0, nComp = 0;
    stbi_uc* pPixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &nW, &nH, &nComp, 0);
    ASSERT_NE(pPixels, nullptr) << c.format;
    EXPECT_EQ(nW, 8);
    EXPECT_EQ(nH, 4);
    EXPECT_EQ(nComp, c.nChannels) << c.format;
    // Texel (5, 3): red is byte 2 of the surface's texel; A8's one byte is grey.
    const stbi_uc* p = pPixels + (3 * 8 + 5) * nComp;
    int nExpected = c.pSurface == pAlpha ? 5 * 30 + 3 : Gradient(5, 3, 2);
    EXPECT_NEAR(int(p[0]), nExpected, c.nTolerance) << c.format;
    stbi_image_free(pPixels);
  }
  std::vector<uint8_t> bytes;
  EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&bytes, D3DXIFF_DDS, pRgb), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&bytes, D3DXIFF_PNG, nullptr), D3DERR_INVALIDCALL);
  IDirect3DSurface9* pTarget = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(8, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr), S_OK);
  EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&bytes, D3DXIFF_PNG, pTarget), D3DERR_INVALIDCALL)
      << "a target that cannot be locked is read back first";
  pTarget->Release();
  pRgb->Release();
  pAlpha->Release();
}

namespace {

// An 18-byte TGA head of 32-bit texels; kind 2 is raw, 10 run-length coded.
std::vector<uint8_t> TgaHead(uint8_t uKind, uint16_t uWidth, uint16_t uHeight)
{
  std::vector<uint8_t> head(18, 0);
  head[2] = uKind;
  head[12] = uint8_t(uWidth);
  head[13] = uint8_t(uWidth >> 8);
  head[14] = uint8_t(uHeight);
  head[15] = uint8_t(uHeight >> 8);
  head[16] = 32;
  head[17] = 8;
  return head;
}

} // namespace

// A tiny file whose head claims a huge picture is refused before the decoder
// allocates it; a large picture its bytes can really hold still decodes.
TEST(ImageHeads, PicturesLargerThanTheirFileCouldHoldAreRefused)
{
  std::vector<uint8_t> huge = TgaHead(2, 16384, 16384);
  huge.resize(78, 0x7f);
  ImageRGBA image;
  std::string why;
  EXPECT_FALSE(DecodeImage(huge.data(), huge.size(), &image, nullptr, &why));
  EXPECT_EQ(why, "not a readable image");
  EXPECT_TRUE(image.pixels.empty());

  // 1024 x 1024 texels of one colour, 128 texels per 5-byte run.
  std::vector<uint8_t> runs = TgaHead(10, 1024, 1024);
  for (int i = 0; i < 1024 * 1024 / 128; ++i)
    runs.insert(runs.end(), {0xff, 0x30, 0x20, 0x10, 0xff});
  ASSERT_TRUE(DecodeImage(runs.data(), runs.size(), &image, nullptr, &why)) << why;
  EXPECT_EQ(image.uWidth, 1024u);
  EXPECT_EQ(image.pixels[4 * 1000 + 0], 0x10);
}
