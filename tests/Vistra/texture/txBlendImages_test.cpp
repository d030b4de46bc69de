// Blend images: loading by base name, the three refusals, stored blocks kept
// bit for bit, translucent layers blended "over" and compressed again.
#include "Vistra/texture/txBlendImages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "Corvel/core/crError.h"
#include "Vistra/device/vdTestDevice.h"
#include "common/testRleDxt5.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

using namespace vd3d;

// Files live in an in-memory map, so a test provides one by assigning files.files[path] before
// calling Load. The map is declared before the image set that reads through it and is therefore
// destroyed after it.
struct BlendImagesTest : public ::testing::Test
{
  BlendImagesTest() : device(vd3d::Test::MakeNull()) { images.SetFileAccess(TestImages::FileAccessOver(files, nExists)); }
  ~BlendImagesTest() override
  {
    // The destructor body runs before the members are destroyed, so the device still exists while
    // its textures are released.
    for (auto* p : textures)
      p->Release();
  }
  // The fixture keeps the reference and releases it at the end, so tests must not release the
  // result themselves.
  IDirect3DTexture9* Target(UINT uSide, UINT uLevels = 1, D3DFORMAT format = D3DFMT_DXT5)
  {
    IDirect3DTexture9* p = nullptr;
    EXPECT_EQ(device->CreateTexture(uSide, uSide, uLevels, 0, format, D3DPOOL_MANAGED, &p, nullptr), S_OK);
    textures.push_back(p);
    return p;
  }
  // Copies the raw blocks of level 0. One pitch of a block-compressed texture spans a row of 4x4
  // blocks, hence Height / 4 rows: a 16x16 DXT5 level is 4 rows of 64 bytes. The count is wrong
  // for uncompressed formats and gives nothing for heights below 4.
  static std::vector<uint8_t> Level0(IDirect3DTexture9* p)
  {
    D3DSURFACE_DESC d;
    p->GetLevelDesc(0, &d);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(p->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    auto* pBits = static_cast<uint8_t*>(locked.pBits);
    // The bits are copied out before the unlock, since the locked pointer is not valid afterwards.
    std::vector<uint8_t> out(pBits, pBits + size_t(locked.Pitch) * (d.Height / 4));
    p->UnlockRect(0);
    return out;
  }
  // The decoded RGBA texel (x, y) of a DXT5 level 0.
  static std::array<uint8_t, 4> TexelOf(IDirect3DTexture9* p, uint32_t x, uint32_t y)
  {
    std::vector<uint8_t> bytes = Level0(p);
    D3DSURFACE_DESC d;
    p->GetLevelDesc(0, &d);
    uint8_t rgba[64];
    // Finds the block first and then the texel within it. In a 16-wide texture, texel (9, 9) is in
    // block (2, 2) at byte (2 * 4 + 2) * 16 = 160, and is entry 1 * 4 + 1 = 5 of the decoded
    // block. This relies on rows of blocks following each other without padding.
    DecompressBlock(D3DFMT_DXT5, &bytes[(y / 4) * (d.Width / 4) * 16 + (x / 4) * 16], rgba);
    const uint8_t* t = rgba + ((y % 4) * 4 + x % 4) * 4;
    return {t[0], t[1], t[2], t[3]};
  }

  TestImages::FakeFileReader::Shared files;
  int nExists = 0;
  vd3d::Test::DevicePtr device;
  BlendImageSet images;
  std::vector<IDirect3DTexture9*> textures;
};

// Stored blocks numbered by position; every third block empty.
std::vector<uint8_t> NumberedRle(uint32_t uSide)
{
  return TestImages::MakeRleDxt5(uSide, uSide, [](uint32_t c, uint32_t r, uint8_t* p) {
    // Returning false stores the block as empty. In a 4x4 grid of blocks that hits the ones whose
    // column and row add up to 2 or 5, five of sixteen.
    if ((c + r) % 3 == 2)
      return false;
    // Column 2, row 1 gets colour 0x3001. The scheme stays unique only for small images: from
    // column 15 on, the 16-bit colour wraps.
    TestImages::SolidDxt5(p, uint16_t(0x1000 * (c + 1) + r), 255);
    p[3] = uint8_t(c * 16 + r); // alpha indices make each block unique
    return true;
  });
}

TEST_F(BlendImagesTest, OneRleImageIsCopiedBlockForBlockWithEmptyBlocksZero)
{
  files.files["ui/layer.rledxt5"] = NumberedRle(16);
  // The file is stored as .rledxt5 but asked for as .png: the extension in the name does not
  // decide which file is found.
  int32_t h = images.Load("ui/layer.png");
  ASSERT_GE(h, 0);
  int32_t nW = 0, nH = 0;
  EXPECT_TRUE(images.Measure(h, &nW, &nH));
  EXPECT_EQ(nW, 16);
  IDirect3DTexture9* pTarget = Target(16);
  ASSERT_EQ(images.Blend(pTarget, 50, {h}), nullptr);
  std::vector<uint8_t> out = Level0(pTarget);
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) {
      // The expected block starts as zeros and is filled only where NumberedRle stored one, so a
      // skipped block must come out as 16 zero bytes even in a freshly blended target.
      uint8_t want[16] = {};
      if ((c + r) % 3 != 2) {
        TestImages::SolidDxt5(want, uint16_t(0x1000 * (c + 1) + r), 255);
        want[3] = uint8_t(c * 16 + r);
      }
      EXPECT_EQ(std::memcmp(&out[(r * 4 + c) * 16], want, 16), 0) << "block " << c << "," << r;
    }
  }
  // The reader starts over for each composition.
  std::vector<uint8_t> first = out;
  // Blending the same handle again must read the stored blocks from the beginning; a reader left
  // at its end would give a different result.
  ASSERT_EQ(images.Blend(pTarget, 50, {h}), nullptr);
  EXPECT_EQ(Level0(pTarget), first);
}

TEST_F(BlendImagesTest, HalfAlphaLayerOverOpaqueRedFollowsTheOverRule)
{
  // Texel arithmetic first, exactly: a = 128 over opaque red.
  uint8_t below[4] = {255, 0, 0, 255};
  const uint8_t layer[4] = {40, 200, 90, 128};
  BlendTexelOver(below, layer);
  // The division truncates: (32385 + 5120) / 255 gives 147, and green below is 25600 / 255 = 100.
  EXPECT_EQ(below[0], (255 * 127 + 40 * 128) / 255);
  EXPECT_EQ(below[1], 200 * 128 / 255);
  EXPECT_EQ(below[3], 255);
  // Then through the blocks: an opaque red RLE base and a half-blue TGA over it.
  files.files["base.rledxt5"] = TestImages::MakeRleDxt5(8, 8, [](uint32_t, uint32_t, uint8_t* p) {
    TestImages::SolidDxt5(p, 0xF800, 255);
    return true;
  });
  files.files["over.tga"] = TestImages::MakeTga(8, 8, 32, [](uint32_t x, uint32_t) {
    // The pixels are ARGB, so 0x800000FF is blue 255 at alpha 128, and zero is fully transparent.
    return x < 4 ? 0x800000FFu : 0x00000000u; // left blocks half blue, right ones clear
  });
  int32_t hBase = images.Load("base."), hOver = images.Load("over.dds");
  ASSERT_GE(hBase, 0);
  ASSERT_GE(hOver, 0);
  IDirect3DTexture9* pTarget = Target(8);
  ASSERT_EQ(images.Blend(pTarget, 81, {hBase, hOver}), nullptr);
  std::array<uint8_t, 4> mixed = TexelOf(pTarget, 1, 1), red = TexelOf(pTarget, 6, 6);
  // The exact mix is red 127 and blue 128. The tolerance covers the 5-bit red and blue endpoints
  // of the compressed block, whose steps are about 8 apart.
  EXPECT_NEAR(mixed[0], 127, 4);
  EXPECT_NEAR(mixed[2], 128, 4);
  EXPECT_EQ(mixed[3], 255);
  // A clear layer block leaves the stored red block as it was.
  std::vector<uint8_t> out = Level0(pTarget);
  uint8_t stored[16];
  TestImages::SolidDxt5(stored, 0xF800, 255);
  // Bytes 16 to 31 are the second block of the top row, where the layer is clear. Comparing bytes
  // instead of colours also catches a block that was decoded and compressed again to the same
  // look.
  EXPECT_EQ(std::memcmp(&out[16], stored, 16), 0);
  EXPECT_EQ(red[0], 255);
}

TEST_F(BlendImagesTest, LoadingFindsTgaFirstAndRefusesOddSizes)
{
  // The key has no dot on purpose: the extension is appended to the base as it stands, so "x"
  // leads to "xtga" while "base." leads to "base.rledxt5".
  files.files["xtga"] = TestImages::MakeTga(4, 4, 32, [](uint32_t, uint32_t) { return 0xFF112233u; });
  files.files["xrledxt5"] = NumberedRle(8);
  // A width of 130 cannot be divided into whole 4x4 blocks.
  files.files["odd.tga"] = TestImages::MakeTga(130, 128, 32, [](uint32_t, uint32_t) { return 0xFF000000u; });
  files.files["bad.rledxt5"] = std::vector<uint8_t>{0x35, 0x58, 0x44, 0x52, 1, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0};
  int32_t h = images.Load("x");
  int32_t nW = 0, nH = 0;
  ASSERT_TRUE(images.Measure(h, &nW, &nH));
  EXPECT_EQ(nW, 4) << "the TGA wins";
  files.files.erase("xtga");
  int32_t h2 = images.Load("x");
  // The first handle is still loaded, so the second load gets the next number although it was
  // asked for under the same name.
  EXPECT_EQ(h2, h + 1);
  images.Measure(h2, &nW, &nH);
  EXPECT_EQ(nW, 8);
  EXPECT_EQ(images.Load("odd.png"), -1);
  EXPECT_EQ(images.Load("bad.x"), -1);
  EXPECT_EQ(images.Load("missing.tga"), -1);
  images.Free(h);
  EXPECT_FALSE(images.Measure(h, &nW, &nH));
  // A failed Measure also clears its outputs; nW still held 8 from the second image.
  EXPECT_EQ(nW, 0);
  images.Free(12345); // unknown: ignored
}

TEST_F(BlendImagesTest, RefusalsLeaveTheTargetUntouched)
{
  files.files["a.rledxt5"] = NumberedRle(8);
  int32_t h = images.Load("a.");
  IDirect3DTexture9* pTarget = Target(8);
  std::vector<uint8_t> before = Level0(pTarget);
  struct Case
  {
    IDirect3DBaseTexture9* pTarget;
    std::vector<int32_t> images;
    const char* pDetails;
  };
  const Case cases[] = {
      {nullptr, {h}, "Invalid blend target handle"},
      {Target(8, 1, D3DFMT_A8R8G8B8), {h}, "Invalid blend target handle"},
      {pTarget, {h, 99}, "Invalid blend image handle"},
      {pTarget, {}, "No images to blend"},
  };
  for (const Case& c : cases) {
    // The returned text is the same for each refusal; the thread's error text is what tells them
    // apart.
    EXPECT_STREQ(images.Blend(c.pTarget, 50, c.images), BlendImageSet::kError);
    EXPECT_NE(std::strstr(Corvel::GetThreadErrorText(), c.pDetails), nullptr) << c.pDetails;
  }
  // One of the cases lists a good image before the bad handle, so the handles have to be checked
  // before the first block is written.
  EXPECT_EQ(Level0(pTarget), before);
}

TEST_F(BlendImagesTest, QualityPicksTheFitAndSmallerLayersStayInsideTheirBlocks)
{
  // The pairs sit on both sides of each limit: up to 50 takes the range fit, 51 to 80 the cluster
  // fit, and 81 starts the iterative one.
  const std::pair<int32_t, BlockFit> fits[] = {{0, BlockFit::Range},     {50, BlockFit::Range},
                                               {51, BlockFit::Cluster},  {80, BlockFit::Cluster},
                                               {81, BlockFit::IterativeCluster}};
  for (auto [nQuality, fit] : fits)
    EXPECT_EQ(FitForQuality(nQuality), fit) << nQuality;
  // A 4x4 layer in a 16x16 two-level target: its block lands top left, the
  // rest is clear, and level 1 is rebuilt from the result.
  files.files["small.rledxt5"] = TestImages::MakeRleDxt5(4, 4, [](uint32_t, uint32_t, uint8_t* p) {
    TestImages::SolidDxt5(p, 0x07E0, 255);
    return true;
  });
  IDirect3DTexture9* pTarget = Target(16, 2);
  ASSERT_EQ(images.Blend(pTarget, 50, {images.Load("small.x")}), nullptr);
  EXPECT_EQ(TexelOf(pTarget, 1, 1)[1], 255);
  // Texel (9, 9) is in block (2, 2), which the 4x4 layer does not reach.
  EXPECT_EQ(TexelOf(pTarget, 9, 9)[3], 0);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pTarget->LockRect(1, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  uint8_t rgba[64];
  DecompressBlock(D3DFMT_DXT5, static_cast<uint8_t*>(locked.pBits), rgba);
  pTarget->UnlockRect(1);
  // Texel (0, 0) of level 1 stands for the 2x2 corner of level 0, which is all green. The loose
  // limit leaves room for compression, because the same block also holds clear texels.
  EXPECT_GT(rgba[1], 200) << "level 1 shows the green block";
  EXPECT_EQ(rgba[3], 255);
}

} // namespace
} // namespace Vistra
