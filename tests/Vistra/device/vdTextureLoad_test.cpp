// Textures from files in memory on the null device: sizes, levels and
// formats as the files give them, and level bytes copied untouched.
#include "Vistra/device/vdTextureLoad.h"

#include <gtest/gtest.h>

#include "Vistra/device/vdImage.h"
#include "common/testImageFiles.h"
#include "vdTestDevice.h"

namespace Vistra::vd3d {
namespace {

using TestImages::DdsSpec;
using TestImages::MakeDds;

// Builds small DDS, TGA and PNG images in memory, turns them into managed textures through Load,
// and compares the resulting descriptions, level counts and locked bytes with what went in. Load
// puts the new texture into a Loaded, which owns that reference and releases it at scope end. Each
// test makes its device before any Loaded, so the textures go first on the way out.
struct Loaded
{
  IDirect3DTexture9* pTexture = nullptr;
  ~Loaded()
  {
    if (pTexture)
      pTexture->Release();
  }
  D3DSURFACE_DESC Desc(UINT uLevel = 0)
  {
    D3DSURFACE_DESC d;
    pTexture->GetLevelDesc(uLevel, &d);
    return d;
  }
  // Copies whole pitch rows, so any row padding would be part of the result. The lock is
  // read-only, and the bytes stay valid after the unlock because they are copied out first.
  std::vector<uint8_t> Bytes(UINT uLevel)
  {
    D3DLOCKED_RECT locked;
    D3DSURFACE_DESC d = Desc(uLevel);
    EXPECT_EQ(pTexture->LockRect(uLevel, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    auto* p = static_cast<uint8_t*>(locked.pBits);
    std::vector<uint8_t> out(p, p + size_t(locked.Pitch) * PitchRowsOf(d));
    pTexture->UnlockRect(uLevel);
    return out;
  }
  static uint32_t PitchRowsOf(const D3DSURFACE_DESC& d)
  {
    // Block formats store one pitch row per four texel rows, rounded up: a DXT1 level 8 high has 2
    // rows, and one 2 high still has 1. DXT1 and DXT5 are the block formats known here; another
    // would be read past its end.
    bool bBlock = d.Format == D3DFMT_DXT1 || d.Format == D3DFMT_DXT5;
    return bBlock ? (d.Height + 3) / 4 : d.Height;
  }
};

// The defaults leave size and level count to the file, and D3DFMT_UNKNOWN does the same for the
// format. The managed pool lets the tests lock the levels afterwards.
HRESULT Load(IDirect3DDevice9* pDevice, const std::vector<uint8_t>& file, Loaded& out, UINT uW = D3DX_DEFAULT,
             UINT uH = D3DX_DEFAULT, UINT uLevels = D3DX_DEFAULT)
{
  return D3DXCreateTextureFromFileInMemoryEx(pDevice, file.data(), UINT(file.size()), uW, uH, uLevels, 0,
                                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR,
                                             0, nullptr, nullptr, &out.pTexture);
}

TEST(TextureLoad, DdsKeepsFormatAndLevelsByteExact)
{
  auto device = vd3d::Test::MakeNull();
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 16;
  spec.uLevels = 5;
  spec.uFourCC = TestImages::kFourDxt5;
  Loaded t;
  ASSERT_EQ(Load(device.pDevice, MakeDds(spec), t), S_OK);
  EXPECT_EQ(t.Desc().Format, D3DFMT_DXT5);
  ASSERT_EQ(t.pTexture->GetLevelCount(), 5u);
  for (UINT i = 0; i < 5; ++i) {
    std::vector<uint8_t> bytes = t.Bytes(i);
    // The file's level i is filled with the byte i + 1, so a swapped or shifted level shows up.
    // The expected vector takes its length from the bytes read, so this checks values and not
    // sizes.
    EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), uint8_t(i + 1))) << "level " << i;
  }
}

TEST(TextureLoad, SmallerDdsSizeDropsTopLevels)
{
  auto device = vd3d::Test::MakeNull();
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 16;
  spec.uLevels = 5;
  spec.uFourCC = TestImages::kFourDxt1;
  Loaded t;
  // Asking for 4x4 from a 16x16 chain skips 16x16 and 8x8, leaving 4x4, 2x2 and 1x1.
  ASSERT_EQ(Load(device.pDevice, MakeDds(spec), t, 4, 4), S_OK);
  EXPECT_EQ(t.Desc().Width, 4u);
  EXPECT_EQ(t.pTexture->GetLevelCount(), 3u);
  // The file's third level, filled with 3, becomes level 0. At 4x4 and below a DXT1 level is a
  // single block of 8 bytes.
  EXPECT_EQ(t.Bytes(0), std::vector<uint8_t>(8, 3));
  EXPECT_EQ(t.Bytes(2), std::vector<uint8_t>(8, 5));
}

TEST(TextureLoad, UncompressedDdsGainsItsMissingLevels)
{
  auto device = vd3d::Test::MakeNull();
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 8;
  spec.uLevels = 2;
  Loaded t;
  ASSERT_EQ(Load(device.pDevice, MakeDds(spec), t), S_OK);
  // The file brings 8x8 and 4x4; the loader adds 2x2 and 1x1 to complete the chain.
  ASSERT_EQ(t.pTexture->GetLevelCount(), 4u);
  EXPECT_EQ(t.Bytes(1), std::vector<uint8_t>(4 * 4 * 4, 2));
  EXPECT_EQ(t.Bytes(3), std::vector<uint8_t>(4, 2)); // box reductions of a flat level keep its value
}

TEST(TextureLoad, DamagedDdsFilesAreRefusedOrCutToWhatTheyHold)
{
  auto device = vd3d::Test::MakeNull();
  DdsSpec spec;
  spec.uWidth = spec.uHeight = 8;
  spec.uLevels = 4;
  spec.uFourCC = TestImages::kFourDxt1;
  spec.uLevelsWritten = 2; // the head promises four levels
  Loaded cut;
  ASSERT_EQ(Load(device.pDevice, MakeDds(spec), cut), S_OK);
  EXPECT_EQ(cut.pTexture->GetLevelCount(), 2u);

  std::vector<uint8_t> headOnly = MakeDds(spec);
  // A DDS head takes 128 bytes, so 10 bytes of data remain, while the 8x8 DXT1 top level needs
  // four blocks, or 32 bytes. Without a whole top level there is nothing to cut down to.
  headOnly.resize(128 + 10);
  Loaded none;
  EXPECT_EQ(Load(device.pDevice, headOnly, none), D3DERR_INVALIDCALL);
  EXPECT_EQ(none.pTexture, nullptr);
  std::vector<uint8_t> huge = MakeDds(spec);
  // Offset 16 is the width field of the DDS head; the data behind it stays as small as before.
  TestImages::PutLE32(huge, 16, 1u << 30);
  EXPECT_EQ(Load(device.pDevice, huge, none), D3DERR_INVALIDCALL);
  std::vector<uint8_t> noise(64, 0x5A);
  EXPECT_EQ(Load(device.pDevice, noise, none), D3DERR_INVALIDCALL);
}

TEST(TextureLoad, TgaKeepsItsSizeAndBecomesX8WithoutAlpha)
{
  auto device = vd3d::Test::MakeNull();
  // Red follows x and green follows y, so a mirrored or transposed image fails the comparison. The
  // alpha of 0x80 is not opaque, though a 24-bit file has no room for it.
  auto texel = [](uint32_t x, uint32_t y) { return 0x80000000u | (x * 20) << 16 | (y * 20) << 8 | 0x33; };
  struct Case
  {
    uint32_t uBits;
    D3DFORMAT format;
  } cases[] = {{24, D3DFMT_X8R8G8B8}, {32, D3DFMT_A8R8G8B8}};
  for (const Case& c : cases) {
    Loaded t;
    ASSERT_EQ(Load(device.pDevice, TestImages::MakeTga(10, 6, c.uBits, texel, true), t), S_OK);
    D3DSURFACE_DESC d = t.Desc();
    EXPECT_EQ(d.Width, 10u);
    EXPECT_EQ(d.Height, 6u);
    EXPECT_EQ(d.Format, c.format);
    EXPECT_EQ(t.pTexture->GetLevelCount(), 4u); // 10x6, 5x3, 2x1, 1x1
    std::vector<uint8_t> top = t.Bytes(0);
    uint32_t uTexel = 0;
    // A row is 10 texels of 4 bytes, so (3, 2) starts at 2 * 40 + 12 = 92.
    std::memcpy(&uTexel, &top[size_t(2) * 40 + 3 * 4], 4); // (3, 2): the bottom-up file reads top row first
    // Alpha is masked off because the 24-bit case does not carry it; the colour to match is
    // 0x3C2833.
    EXPECT_EQ(uTexel & 0xFFFFFF, texel(3, 2) & 0xFFFFFF);
  }
}

TEST(TextureLoad, ImagesAreResampledOnlyWhenAskedSmaller)
{
  auto device = vd3d::Test::MakeNull();
  auto texel = [](uint32_t x, uint32_t) { return x < 4 ? 0xFF000000u : 0xFFFFFFFFu; };
  std::vector<uint8_t> tga = TestImages::MakeTga(8, 8, 32, texel);
  D3DXIMAGE_INFO info;
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(tga.data(), UINT(tga.size()), &info), S_OK);
  EXPECT_EQ(info.Width, 8u);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
  Loaded t;
  // Each texel of the 2x2 result covers 4x4 source texels of one colour, so averaging leaves pure
  // black and pure white.
  ASSERT_EQ(Load(device.pDevice, tga, t, 2, 2, 1), S_OK);
  EXPECT_EQ(t.Desc().Width, 2u);
  std::vector<uint8_t> bytes = t.Bytes(0);
  EXPECT_EQ(bytes[0], 0x00); // left half black, right half white
  EXPECT_EQ(bytes[4], 0xFF);
}

TEST(TextureLoad, PngWithAlphaStaysA8)
{
  auto device = vd3d::Test::MakeNull();
  ImageRGBA image;
  image.uWidth = 4;
  image.uHeight = 4;
  image.pixels.assign(64, 0x40);
  std::vector<uint8_t> png = EncodePng(image);
  Loaded t;
  ASSERT_EQ(Load(device.pDevice, png, t), S_OK);
  EXPECT_EQ(t.Desc().Format, D3DFMT_A8R8G8B8);
  // A8R8G8B8 lies in memory as blue, green, red, alpha, so byte 3 is the first texel's alpha.
  EXPECT_EQ(t.Bytes(0)[3], 0x40);
}

} // namespace
} // namespace Vistra::vd3d
