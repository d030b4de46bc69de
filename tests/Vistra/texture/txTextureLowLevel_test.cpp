// The texture store: path resolution against listed and present files,
// size clamps, normal maps, whole-file reads and header-sized textures.
#include "Vistra/texture/txTextureLowLevel.h"

#include <gtest/gtest.h>

#include "common/testTextureStore.h"
#include "Vistra/device/vdTextureLoad.h"

namespace Vistra {
namespace {

using namespace vd3d;

// Runs the texture store over files held in memory: a test puts bytes under a path in files.files,
// asks the store to resolve, describe or load that name, then checks the returned path, the record
// or the device texture. The bytes go in before the name is asked for, because the answer depends
// on what is present at that moment. The fixture also counts existence checks and read requests
// and can make chosen reads fail. GoogleTest builds a fresh fixture for each test, so records and
// handles do not carry over.
struct TextureStoreTest : public ::testing::Test, public TestImages::StoreFixture
{
  // With uLevelsWritten at 0 the bytes give size, format and level count but no pixels, which is
  // enough for a record or a texture that is sized from its header.
  std::vector<uint8_t> DdsHead(uint32_t uWidth, uint32_t uHeight, uint32_t uLevels = 1)
  {
    TestImages::DdsSpec spec;
    spec.uWidth = uWidth;
    spec.uHeight = uHeight;
    spec.uLevels = uLevels;
    spec.uFourCC = TestImages::kFourDxt1;
    spec.uLevelsWritten = 0;
    return TestImages::MakeDds(spec);
  }
};

TEST_F(TextureStoreTest, ListedNamesResolveWithoutTheFileSystem)
{
  store.AddKnownFile("Textures/Rock.DDS");
  store.AddKnownFile("textures/only.dds");
  struct Case
  {
    const char* pName;
    const char* pPath;
  } cases[] = {{"textures/rock.dds", "textures/rock.dds"},
               {"Textures/ROCK.dds", "textures/rock.dds"},
               {"textures/only.tga", "textures/only.dds"},
               {"textures/only.png", "textures/only.dds"}};
  for (const Case& c : cases)
    EXPECT_STREQ(store.ResolvePath(c.pName).c_str(), c.pPath) << c.pName;
  // Zero existence checks prove that the list alone gave the four answers.
  EXPECT_EQ(nExists, 0);
}

// The name as asked and its sibling extensions are tried first, then the same under
// textures/high/. So sky/d.dds ends at a .tga in the set, while a name without an extension
// resolves to nothing even though ui/b.dds is there.
TEST_F(TextureStoreTest, UnlistedNamesTrySiblingsAndTheTextureSet)
{
  files.files["ui/b.dds"] = {1};
  files.files["textures/high/sky/c.dds"] = {1};
  files.files["textures/high/sky/d.tga"] = {1};
  struct Case
  {
    const char* pName;
    const char* pPath;
  } cases[] = {{"ui/b.png", "ui/b.dds"},
               {"ui/b", ""},
               {"sky/c.dds", "textures/high/sky/c.dds"},
               {"sky/d.dds", "textures/high/sky/d.tga"},
               {"sky/e.dds", ""}};
  for (const Case& c : cases)
    EXPECT_STREQ(store.ResolvePath(c.pName).c_str(), c.pPath) << c.pName;
}

// The side that exceeds its limit the most sets one scale for both. 8192 x 3000 under 4096 x 2048
// is halved for its width, and the resulting height of 1500 already fits.
TEST_F(TextureStoreTest, LargeImagesAreClampedToTheDeviceKeepingTheirAspect)
{
  struct Case
  {
    uint32_t uW, uH, uMaxW, uMaxH, uWantW, uWantH;
  } cases[] = {{8192, 4096, 4096, 4096, 4096, 2048},
               {4096, 8192, 4096, 4096, 2048, 4096},
               {8192, 6000, 4096, 4096, 4096, 3000},
               {8192, 3000, 4096, 2048, 4096, 1500},
               {1024, 512, 4096, 4096, 1024, 512}};
  for (const Case& c : cases) {
    store.SetMaxSize(c.uMaxW, c.uMaxH);
    std::vector<uint8_t> tga = TestImages::MakeTgaHead(c.uW, c.uH, 32); // the head is all the clamp reads
    uint32_t uW = 0, uH = 0;
    // The return value says whether the size changed: false for 1024 x 512, which fits as it is.
    EXPECT_EQ(store.ClampToDevice(tga.data(), uint32_t(tga.size()), &uW, &uH), c.uW != c.uWantW || c.uH != c.uWantH);
    EXPECT_EQ(uW, c.uWantW);
    EXPECT_EQ(uH, c.uWantH);
    // A DDS record described from its head clamps the same way.
    std::string path = "big" + std::to_string(c.uW) + "x" + std::to_string(c.uH) + "_" + std::to_string(c.uMaxH) + ".dds";
    // The sizes in the path give each case a record of its own, described under the limits just
    // set; a repeated name would return the earlier record.
    files.files[path] = DdsHead(c.uW, c.uH);
    TextureRecord& record = store.GetRecord(store.FindOrAddRecord(path.c_str(), 0, false));
    EXPECT_EQ(record.nWidth, int32_t(c.uWantW)) << path;
    EXPECT_EQ(record.nHeight, int32_t(c.uWantH)) << path;
  }
}

// Red must end up in the alpha half of each DXT5 block and green in the colour half, so the test
// reads the block bytes themselves.
TEST_F(TextureStoreTest, NormalMapsBecomeDxt5WithEveryLevelWritten)
{
  // Red rises along x, green is one value: alpha indices vary, colour indices are 0.
  auto texel = [](uint32_t x, uint32_t) { return 0xFF000000u | (x * 60) << 16 | 0x8000u | 0x40u; };
  files.files["t/bump.norm.tga"] = TestImages::MakeTga(8, 8, 32, texel, true);
  int32_t h = store.FindOrAddRecord("t/bump.norm.tga", 0, false);
  auto* pTexture = static_cast<IDirect3DTexture9*>(store.LoadNow(h));
  ASSERT_NE(pTexture, nullptr);
  D3DSURFACE_DESC desc;
  pTexture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_DXT5);
  // An 8 x 8 image has levels of 8, 4, 2 and 1 pixels a side.
  ASSERT_EQ(pTexture->GetLevelCount(), 4u);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  const auto* pBlock = static_cast<const uint8_t*>(locked.pBits);
  // The first block covers x = 0 to 3, where red is 0, 60, 120 and 180. Bytes 0 and 1 are the
  // alpha end points, here the maximum and then the minimum.
  EXPECT_EQ(pBlock[0], 180); // red maximum of the first block (x = 3)
  EXPECT_EQ(pBlock[1], 0);
  EXPECT_EQ(pBlock[2] & 7, 1); // texel 0 holds the minimum: index 1
  // The first colour end point is 5:6:5 with only green set: 0x80 keeps its top six bits, 32,
  // which shifted up by five is 0x400. The blue of 0x40 in the source must not show up here.
  EXPECT_EQ(uint16_t(pBlock[8] | pBlock[9] << 8), (0x80 * 8) & 0x7E0);
  EXPECT_EQ(pBlock[12] | pBlock[13] | pBlock[14] | pBlock[15], 0);
  pTexture->UnlockRect(0);
  // These levels are 2 x 2 and 1 x 1, smaller than a block, yet each still takes one whole block.
  // A nonzero green end point shows that it was filled.
  for (UINT uLevel : {2u, 3u}) {
    ASSERT_EQ(pTexture->LockRect(uLevel, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    const auto* p = static_cast<const uint8_t*>(locked.pBits);
    EXPECT_NE(p[8] | p[9], 0) << "level " << uLevel << " left unwritten";
    pTexture->UnlockRect(uLevel);
  }
}

// The name asks for the normal map treatment, but a run-length file keeps its four channels and is
// not turned into DXT5.
TEST_F(TextureStoreTest, RunLengthNormalMapLoadsAsAnOrdinaryTexture)
{
  files.files["t/rle.norm.tga"] = TestImages::MakeRleTga(4, 4, 0xFF336699u);
  auto* pTexture = static_cast<IDirect3DTexture9*>(store.LoadNow(store.FindOrAddRecord("t/rle.norm.tga", 0, false)));
  ASSERT_NE(pTexture, nullptr);
  D3DSURFACE_DESC desc;
  pTexture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
}

TEST_F(TextureStoreTest, CubeFilesLoadAsCubesAndBrokenOnesAsNothing)
{
  TestImages::DdsSpec spec;
  spec.uWidth = spec.uHeight = 8;
  spec.uLevels = 2;
  spec.bCube = true;
  files.files["t/sky.cube.dds"] = TestImages::MakeDds(spec);
  IDirect3DBaseTexture9* pTexture = store.LoadNow(store.FindOrAddRecord("t/sky.cube.dds", 0, false));
  ASSERT_NE(pTexture, nullptr);
  EXPECT_EQ(pTexture->GetType(), D3DRTYPE_CUBETEXTURE);
  EXPECT_EQ(pTexture->GetLevelCount(), 2u);
  // Only the cube flag changes, so the null result comes from a flat image under a cube name.
  spec.bCube = false;
  files.files["t/flat.cube.dds"] = TestImages::MakeDds(spec);
  EXPECT_EQ(store.LoadNow(store.FindOrAddRecord("t/flat.cube.dds", 0, false)), nullptr);
}

// A null result means success, otherwise it is the reason for refusal. The steps build on each
// other: the first success leaves a 256 x 256 texture on the record, and the later files are
// compared with it.
TEST_F(TextureStoreTest, VerifyCustomLoadComparesTheTextureWithTheHeader)
{
  files.files["c/small.dds"] = DdsHead(256, 256);
  files.files["c/large.dds"] = DdsHead(512, 512);
  int32_t h = store.AppendRecord();
  EXPECT_STREQ(store.VerifyCustomLoad(h, Corvel::StrID()), "Path Not Found");
  EXPECT_STREQ(store.VerifyCustomLoad(h, Corvel::StrID("c/none.dds")), "No texture header");
  EXPECT_EQ(store.VerifyCustomLoad(h, Corvel::StrID("c/small.dds")), nullptr);
  IDirect3DBaseTexture9* pMade = store.RawRecord(h).pTexture;
  ASSERT_NE(pMade, nullptr);
  EXPECT_STREQ(store.VerifyCustomLoad(h, Corvel::StrID("c/large.dds")), "Texture size differs");
  EXPECT_EQ(store.RawRecord(h).pTexture, pMade);
  // Any value but -1 marks a read in progress. small.dds matches in size, so only this field can
  // cause the refusal.
  store.RawRecord(h).nRead = 7;
  EXPECT_STREQ(store.VerifyCustomLoad(h, Corvel::StrID("c/small.dds")), "Texture in use");
  store.RawRecord(h).nRead = -1;
  store.ReleaseRecordTextures(h);
  // The second release meets a record that has no texture left and must do nothing.
  store.ReleaseRecordTextures(h);
  EXPECT_EQ(store.RawRecord(h).pTexture, nullptr);
}

TEST_F(TextureStoreTest, FailedWholeFileReadIsNotStartedAgain)
{
  files.files["i/late.tga"] = TestImages::MakeTga(4, 4, 32, [](uint32_t, uint32_t) { return 0xFF00FF00u; });
  files.failing.insert("i/late.tga");
  int32_t h = store.FindOrAddRecord("i/late.tga", 2, false);
  EXPECT_NE(store.RawRecord(h).nRead, -1);
  store.ProcessPendingReads();
  // Another pass and another request for the same name are the two places where a failed read
  // could start over; the request count must stay at 1.
  store.ProcessPendingReads();
  store.FindOrAddRecord("i/late.tga", 2, false);
  EXPECT_EQ(store.RawRecord(h).pTexture, nullptr);
  EXPECT_EQ(files.nRequests, 1);

  files.failing.clear();
  int32_t hGood = store.FindOrAddRecord("I/Late2.tga", 2, false);
  EXPECT_EQ(hGood, h + 1);
  EXPECT_TRUE(store.RawRecord(hGood).path.IsEmpty()) << "no file: an ordinary record";
  EXPECT_FALSE(store.RawRecord(hGood).bImmediate);
  files.files["i/now.tga"] = files.files["i/late.tga"];
  int32_t hNow = store.FindOrAddRecord("i/now.tga", 2, false);
  store.ProcessPendingReads();
  ASSERT_NE(store.RawRecord(hNow).pTexture, nullptr);
  EXPECT_EQ(store.RawRecord(hNow).nWidth, 4);
  // Once the texture is made, the record no longer holds the file's bytes.
  EXPECT_EQ(store.RawRecord(hNow).file.pData, nullptr);
}

TEST_F(TextureStoreTest, FormatNamesAndByteSizes)
{
  EXPECT_STREQ(CTextureLowLevel::GetFormatName(D3DFMT_DXT5), "dxt5");
  EXPECT_STREQ(CTextureLowLevel::GetFormatName(D3DFMT_R5G6B5), "unknown");
  EXPECT_EQ(CTextureLowLevel::GetFormatByName("ARGB32"), uint32_t(D3DFMT_A8R8G8B8));
  EXPECT_EQ(CTextureLowLevel::GetFormatByName("bc1"), 0u);
  TextureRecord record;
  record.nWidth = record.nHeight = 64;
  record.uFormat = D3DFMT_DXT1;
  // 64 x 64 is 16 x 16 blocks of 8 bytes, 2048 in all. A format outside the table gives 0.
  EXPECT_EQ(CTextureLowLevel::GetImageByteSize(record), 2048u);
  record.uFormat = D3DFMT_R5G6B5;
  EXPECT_EQ(CTextureLowLevel::GetImageByteSize(record), 0u);
}

} // namespace
} // namespace Vistra
