// Surfaces encoded into files in memory: JPEG and PNG of 32-bit surfaces,
// one-channel images of A8 scratch surfaces, and the surfaces refused.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdImageSave.h"
#include "vdTestDevice.h"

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
  EXPECT_EQ(why, "damaged image: a TGA shorter than its pixels");
  EXPECT_TRUE(image.pixels.empty());

  // 1024 x 1024 texels of one colour, 128 texels per 5-byte run.
  std::vector<uint8_t> runs = TgaHead(10, 1024, 1024);
  for (int i = 0; i < 1024 * 1024 / 128; ++i)
    runs.insert(runs.end(), {0xff, 0x30, 0x20, 0x10, 0xff});
  ASSERT_TRUE(DecodeImage(runs.data(), runs.size(), &image, nullptr, &why)) << why;
  EXPECT_EQ(image.uWidth, 1024u);
  EXPECT_EQ(image.pixels[4 * 1000 + 0], 0x10);
}

// Files cut short or with parts that run past their end are refused with
// the cause before the decoder reads them; the whole files still decode.
TEST(ImageHeads, ShortOrDamagedFilesAreRefusedWithTheCause)
{
  std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
  std::vector<uint8_t> png = EncodeImage(ImageFileFormat::Png, 4, 4, 4, pixels.data());
  std::vector<uint8_t> bmp = EncodeImage(ImageFileFormat::Bmp, 4, 4, 4, pixels.data());
  std::vector<uint8_t> jpg = EncodeImage(ImageFileFormat::Jpg, 4, 4, 4, pixels.data());
  std::vector<uint8_t> raw = TgaHead(2, 4, 4);
  raw.insert(raw.end(), 4 * 4 * 4, 0x40);
  std::vector<uint8_t> runs = TgaHead(10, 4, 4);
  for (int i = 0; i < 4; ++i)
    runs.insert(runs.end(), {0x83, 0x30, 0x20, 0x10, 0xff});
  std::vector<uint8_t> literal = TgaHead(10, 4, 4);
  literal.push_back(0x0f);  // sixteen texels stored as they are: 64 bytes due
  literal.insert(literal.end(), 40, 0x22);
  // Huffman tables of a JPEG head: counts past 256 codes overran the
  // decoder's arrays (found by the image fuzzer), and a segment longer
  // than the file.
  std::vector<uint8_t> manyCodes = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 2 + 17 + 16, 0x00};
  manyCodes.insert(manyCodes.end(), 16, 0x11);
  manyCodes.insert(manyCodes.end(), 16, 0x00);
  std::vector<uint8_t> afterPadding = {0xFF, 0xD8, 0x7F, 0x7F, 0x7F};
  afterPadding.insert(afterPadding.end(), manyCodes.begin() + 2, manyCodes.end());
  std::vector<uint8_t> afterFill = {0xFF, 0xFF};
  afterFill.insert(afterFill.end(), manyCodes.begin(), manyCodes.end());
  // A segment of 6 bytes whose table the decoder reads on past its end.
  const std::vector<uint8_t> pastSegment = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x08, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA5, 0x00, 0xD0, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> longSegment = {0xFF, 0xD8, 0xFF, 0xC4, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x0A, 0x30};
  std::vector<uint8_t> noData(png.begin(), png.begin() + 33);
  const char kEnd[] = "\0\0\0\0IEND\xae\x42\x60\x82";
  noData.insert(noData.end(), kEnd, kEnd + 12);
  struct Case
  {
    const char* pWhat;
    std::vector<uint8_t> bytes;
    const char* pWhy;  // null: decodes
  } cases[] = {
      {"whole PNG", png, nullptr},
      {"PNG cut in its data", {png.begin(), png.end() - 20}, "a PNG chunk runs past the end of the file"},
      {"PNG without its end", {png.begin(), png.end() - 12}, "a PNG cut short before its end chunk"},
      {"PNG without data", noData, "a PNG without image data"},
      {"whole BMP", bmp, nullptr},
      {"BMP cut in its rows", {bmp.begin(), bmp.end() - 5}, "a BMP shorter than its rows"},
      {"whole raw TGA", raw, nullptr},
      {"raw TGA cut short", {raw.begin(), raw.end() - 1}, "a TGA shorter than its pixels"},
      {"whole packed TGA", runs, nullptr},
      {"packed TGA cut in a run", {runs.begin(), runs.end() - 2}, "a TGA whose packed pixels run past the end"},
      {"packed TGA cut in a literal", literal, "a TGA whose packed pixels run past the end"},
      {"whole JPEG", jpg, nullptr},
      {"JPEG table of too many codes", manyCodes, "a JPEG Huffman table of more than 256 codes"},
      {"JPEG table after padding", afterPadding, "a JPEG Huffman table of more than 256 codes"},
      {"JPEG table after fill bytes", afterFill, "a JPEG Huffman table of more than 256 codes"},
      {"JPEG table read past its segment", pastSegment, "a JPEG Huffman table of more than 256 codes"},
      {"JPEG segment past the end", longSegment, "a JPEG segment runs past the end of the file"},
  };
  for (const Case& c : cases) {
    ImageRGBA image;
    uint32_t uChannels = 0;
    std::string why;
    bool bRead = DecodeImage(c.bytes.data(), c.bytes.size(), &image, &uChannels, &why);
    EXPECT_EQ(bRead, c.pWhy == nullptr) << c.pWhat << ": " << why;
    if (c.pWhy) {
      EXPECT_NE(why.find(c.pWhy), std::string::npos) << c.pWhat << ": " << why;
      EXPECT_TRUE(image.pixels.empty()) << c.pWhat;
    } else {
      EXPECT_EQ(image.pixels.size(), 4u * 4u * 4u) << c.pWhat;
    }
  }
  // A head read for its size needs no pixels, but a table that would overrun
  // the decoder is refused there too.
  uint32_t uWidth = 0, uHeight = 0;
  EXPECT_TRUE(ImageSizeInMemory(raw.data(), 18, &uWidth, &uHeight));
  EXPECT_EQ(uWidth, 4u);
  EXPECT_FALSE(ImageSizeInMemory(manyCodes.data(), manyCodes.size(), &uWidth, &uHeight));
  EXPECT_FALSE(ImageSizeInMemory(pastSegment.data(), pastSegment.size(), &uWidth, &uHeight));
  std::string why;
  EXPECT_FALSE(DecodeImage(afterFill.data(), afterFill.size(), nullptr, nullptr, &why));
  EXPECT_NE(why.find("more than 256 codes"), std::string::npos) << why;
}
