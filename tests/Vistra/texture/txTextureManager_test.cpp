// The texture manager: handles by name, what draws bind for missing files,
// and reloads and releases asked for from other threads.
#include "Vistra/texture/txTextureManager.h"

#include <gtest/gtest.h>

#include <thread>

#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/texture/txFallbackTextureSet.h"
#include "common/testAtlasFiles.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

using namespace vd3d;

// Drives the texture manager through its public calls over in-memory files and looks into its
// store for the state behind a handle. The test's own thread acts as the render thread, while
// OnWorker makes calls from another one; those wait until ProcessQueuedRequests runs here. Setting
// files.bHold keeps asynchronous reads open until pAsyncFiles->Finish, so a test can look at a
// texture in the middle of its read. Material requests are covered too, from the priority
// arithmetic to the kind stored on a streamed record.
struct TextureManagerTest : public ::testing::Test, public TestImages::ManagerFixture
{
  // A four-character code of 0 gives uncompressed pixels, and only those headers carry the pitch
  // flag.
  static std::vector<uint8_t> Dds(uint32_t uSide, uint32_t uFourCC = 0)
  {
    TestImages::DdsSpec spec;
    spec.uWidth = spec.uHeight = uSide;
    spec.uFourCC = uFourCC;
    spec.bPitchFlag = uFourCC == 0;
    return TestImages::MakeDds(spec);
  }
  // Runs the call on a thread that is not the render thread.
  template <typename Fn> static void OnWorker(Fn fn) { std::thread(fn).join(); }
};

TEST_F(TextureManagerTest, NamesGiveOneLowerCaseHandleAndBadNamesNone)
{
  for (const char* pBad : {"", static_cast<const char*>(nullptr), "textures/folder/"})
    EXPECT_EQ(manager.GetTextureHandle(pBad, 0), -1);
  // A refused name must not leave an empty record behind.
  EXPECT_EQ(manager.Store().GetRecordCount(), 0);
  int32_t h = manager.GetTextureHandle("Textures/Rock.DDS", 0);
  EXPECT_EQ(manager.GetTextureHandle("textures/rock.dds", 1), h) << "mode 1 with streaming off is ordinary";
  EXPECT_STREQ(manager.GetTextureName(h), "textures/rock.dds");
  EXPECT_EQ(manager.FindTexture("TEXTURES/ROCK.DDS"), h);
  EXPECT_FALSE(manager.Store().RawRecord(h).bStreamed);
  // FindOrLoadTexture gives up on a missing file without adding a record, whereas GetTextureHandle
  // hands out a handle even when there is no file.
  EXPECT_EQ(manager.FindOrLoadTexture("textures/none.dds"), -1);
  EXPECT_EQ(manager.Store().GetRecordCount(), 1);
}

// Neither ui file exists. The first is listed in the atlas index and draws its part of the atlas;
// the second is listed nowhere and draws the error texture.
TEST_F(TextureManagerTest, MissingFilesDrawTheirAtlasRegionOrTheErrorTexture)
{
  files.files["common/ui/system/gold-master-error.dds"] = Dds(8);
  files.files["textures/high/atlas.dds"] = Dds(64);
  files.files["textures/high/index.bin"] =
      TestImages::MakeAtlasIndex({{"ui/missing.dds", "atlas.dds", {0.5f, 0, 1, 0.25f}}});
  manager.ApplyTextureSet("");
  int32_t hMissing = manager.GetTextureHandle("ui/missing.dds", 0);
  int32_t hOther = manager.GetTextureHandle("ui/other.dds", 0);
  int32_t hAtlas = manager.FindTexture("textures/high/atlas.dds");
  ASSERT_NE(hAtlas, -1);
  IDirect3DBaseTexture9* pDrawn = manager.GetDeviceTexture(hMissing);
  EXPECT_EQ(pDrawn, manager.GetLoadedTexture(hAtlas));
  const float* pRect = manager.GetTexCoordRect(hMissing);
  EXPECT_EQ(std::vector<float>(pRect, pRect + 4), (std::vector<float>{0.5f, 0, 1, 0.25f}));
  int32_t w = 0, hgt = 0, nLevels = 0;
  manager.GetTextureSize(hMissing, &w, &hgt, &nLevels);
  // The size is that of the region, not of the atlas: half of 64 is 32 wide and a quarter of 64 is
  // 16 high.
  EXPECT_EQ(w, 32);
  EXPECT_EQ(hgt, 16);

  IDirect3DBaseTexture9* pError = manager.GetDeviceTexture(hOther);
  ASSERT_NE(pError, nullptr);
  // An invalid handle is drawn with the same error texture, so a draw has something to bind.
  EXPECT_EQ(manager.GetDeviceTexture(-1), pError);
  EXPECT_NE(pError, manager.GetLoadedTexture(hAtlas));
  // The error texture's own 8 x 8 size is not reported for a missing file: the size is 0 x 0, with
  // the largest int32_t as level count.
  manager.GetTextureSize(hOther, &w, &hgt, &nLevels);
  EXPECT_EQ(std::vector<int32_t>({w, hgt, nLevels}), (std::vector<int32_t>{0, 0, 0x7fffffff}));
  pRect = manager.GetTexCoordRect(hOther);
  EXPECT_EQ(pRect[2], 1.0f);
}

TEST_F(TextureManagerTest, WorkerReloadsWaitForTheRenderThread)
{
  files.files["c/a.dds"] = Dds(8, TestImages::kFourDxt1);
  int32_t h = manager.NewCustomTextureRecord();
  const char* pResult = "not run";
  // OnWorker joins before it returns, so pResult can be read here without a race. Null means that
  // the reload was accepted, not that it has run.
  OnWorker([&] { pResult = manager.ReloadTexture(h, "c/a.dds", true); });
  EXPECT_EQ(pResult, nullptr);
  EXPECT_EQ(manager.GetLoadedTexture(h), nullptr) << "nothing happens off the render thread";
  // Set before the queue runs, because the read starts there and would otherwise be free to finish
  // before the checks below. The texture already exists while its contents are still being read.
  files.bHold = true;
  manager.ProcessQueuedRequests();
  ASSERT_NE(manager.GetLoadedTexture(h), nullptr);
  EXPECT_TRUE(manager.IsTextureReading(h));
  EXPECT_STREQ(manager.GetTexturePath(h), "c/a.dds");
  // A refusal for a running read comes back to the worker at once and does not wait for the queue.
  OnWorker([&] { pResult = manager.ReloadTexture(h, "c/a.dds", false); });
  EXPECT_STREQ(pResult, "Texture in use");
  pAsyncFiles->Finish();
  manager.ProcessQueuedRequests();
  EXPECT_FALSE(manager.IsTextureReading(h));
  EXPECT_TRUE(manager.IsTextureReady(h));

  // A release from a worker is queued as well, so the texture survives until the next
  // ProcessQueuedRequests.
  OnWorker([&] { manager.ReleaseTexture(h); });
  EXPECT_NE(manager.GetLoadedTexture(h), nullptr);
  manager.ProcessQueuedRequests();
  EXPECT_EQ(manager.GetLoadedTexture(h), nullptr);
}

// Releasing during a whole-file read cancels the read, and the handle stays usable: asking for the
// name again starts a new read into the same record.
TEST_F(TextureManagerTest, ImmediateReadsAreTheirOwnAndCancelWhole)
{
  files.files["i/a.tga"] = TestImages::MakeTga(4, 4, 32, [](uint32_t, uint32_t) { return 0xFF102030u; });
  files.bHold = true;
  int32_t h = manager.GetTextureHandle("i/a.tga", 2);
  ASSERT_TRUE(manager.IsTextureReading(h));
  EXPECT_EQ(manager.PollAsyncLoad(h), 1) << "a whole-file read is not polled as a DDS read";
  EXPECT_STREQ(manager.GetTexturePath(h), "i/a.tga");
  manager.ReleaseTexture(h);
  EXPECT_FALSE(manager.IsTextureReading(h));
  EXPECT_EQ(files.nCancels, 1);
  // Finishing after the cancel checks that a late completion cannot put a texture on the released
  // record.
  pAsyncFiles->Finish();
  manager.Update();
  EXPECT_EQ(manager.GetLoadedTexture(h), nullptr);

  files.bHold = false;
  int32_t hLater = manager.GetTextureHandle("i/a.tga", 2); // asked again: read again
  EXPECT_EQ(hLater, h);
  manager.Update();
  ASSERT_NE(manager.GetLoadedTexture(h), nullptr);
  EXPECT_TRUE(manager.IsTextureReady(h));
}

// No record has been made, so 5 is as far out of range as 1 << 30. Queries return a neutral value,
// a reload returns an error text, and release and cancel do nothing.
TEST_F(TextureManagerTest, HandlesFromCallersAreRangeChecked)
{
  for (int32_t h : {-1, 5, 1 << 30}) {
    EXPECT_FALSE(manager.IsTextureReady(h));
    EXPECT_FALSE(manager.IsTextureReading(h));
    EXPECT_EQ(manager.PollAsyncLoad(h), 0);
    EXPECT_NE(manager.ReloadTexture(h, "c/a.dds", true), nullptr);
    manager.ReleaseTexture(h);
    manager.CancelTextureRead(h);
    EXPECT_STREQ(manager.GetTextureName(h), "");
  }
  // Runs the queue too, in case one of the calls above had left a request for a bad handle in it.
  manager.ProcessQueuedRequests();
}

TEST_F(TextureManagerTest, HeaderSizedRecordsRollBackWhenTheHeaderIsMissing)
{
  files.files["c/b.dds"] = Dds(16, TestImages::kFourDxt5);
  int32_t h = manager.NewTextureRecord("c/b.dds");
  ASSERT_EQ(h, 0);
  EXPECT_NE(manager.GetLoadedTexture(h), nullptr);
  // The failed call must take its new record back, so the count stays at the one made for c/b.dds.
  EXPECT_EQ(manager.NewTextureRecord("c/none.dds"), -1);
  EXPECT_EQ(manager.Store().GetRecordCount(), 1);
}

// Each kind scales the base by its own picked factor: a kind whose factor is 0
// asks for 0 and leaves the kinds after it alone.
TEST(MaterialTexturePriorities, EachKindTakesItsOwnFactor)
{
  MaterialRecord material;
  material.TextureRequestFactor = -2.0f; // its size counts
  material.Factors[0] = 3.0f;
  material.Factors[1] = 0.5f;
  // Kinds 5, 6 and 7 are given no handle and must come out as -1.
  for (int i : {0, 1, 2, 3, 4, 8})
    material.Textures[i] = 10 + i;
  // Diffuse by its first mask, normal by neither, gloss by its second,
  // colorization by its first, SS mask by its first; env mask weighs 0.
  material.Key.MaterialBits = 0x1 | 0x10 | 0x800 | 0x2000000;
  const float kWeights[9] = {1, 1, 1, 0.5f, 0, 1, 1, 1, 1};
  float fOut[9];
  MaterialTexturePriorities(material, 10.0f, kWeights, fOut);
  // The base is 10 times the size 2 of the request factor, 20. Diffuse gives 20 * 3 = 60, gloss 20
  // * 0.5 = 10, and colorization 20 * 3 * 0.5 = 30 with its weight. Normal has a texture but no
  // mask bit, so it asks for 0, while a weight of 0 gives -1, the same as no texture.
  const float kExpected[9] = {60, 0, 10, 30, -1, -1, -1, -1, 60};
  for (int i = 0; i < 9; ++i)
    EXPECT_FLOAT_EQ(fOut[i], kExpected[i]) << "kind " << i;

  // Both kinds now pick the factor 0.5: 20 * 0.5 = 10.
  material.Key.MaterialBits = 0x100000 | 0x4; // the second masks of diffuse and normal
  MaterialTexturePriorities(material, 10.0f, kWeights, fOut);
  EXPECT_FLOAT_EQ(fOut[0], 10.0f);
  EXPECT_FLOAT_EQ(fOut[1], 10.0f);
}

// With streaming on, a material's streamed textures are asked for by kind.
TEST_F(TextureManagerTest, MaterialRequestsReachStreamedTexturesByKind)
{
  files.files["m/diffuse.dds"] = Dds(64, TestImages::kFourDxt1);
  files.files["m/gloss.dds"] = Dds(64, TestImages::kFourDxt1);
  // Streaming has to be on before the handles are asked for, because mode 1 gives an ordinary
  // record while it is off.
  manager.SetStreamingSettingsFromVariables(false);
  manager.SetMode(true);
  MaterialRecord material;
  material.Textures[0] = manager.GetTextureHandle("m/diffuse.dds", 1);
  material.Textures[2] = manager.GetTextureHandle("m/gloss.dds", 1);
  material.Key.MaterialBits = 0x1 | 0x10;
  ASSERT_TRUE(manager.Store().RawRecord(material.Textures[2]).bStreamed);
  manager.RequestMaterialTextures(&material, 100.0f);
  // A null material is accepted and leaves the kinds set by the call before it.
  manager.RequestMaterialTextures(nullptr, 100.0f);
  // The kind stored on the record is the texture's index in the material.
  EXPECT_EQ(manager.Store().RawRecord(material.Textures[0]).nKind, 0);
  EXPECT_EQ(manager.Store().RawRecord(material.Textures[2]).nKind, 2);
  EXPECT_EQ(manager.GetKindWeight(3), 1.0f);
}

// What draws bind is remembered per texture: a release and a new atlas list
// must be seen by the next lookup.
TEST_F(TextureManagerTest, DrawLookupsFollowReleasesAndAtlasLists)
{
  files.files["common/ui/system/gold-master-error.dds"] = Dds(8);
  files.files["d/a.dds"] = Dds(16);
  int32_t h = manager.GetTextureHandle("d/a.dds", 0);
  IDirect3DBaseTexture9* pOwn = manager.GetDeviceTexture(h);
  ASSERT_NE(pOwn, nullptr);
  EXPECT_EQ(manager.GetDeviceTexture(h), manager.GetLoadedTexture(h));
  // The file goes before the release, so the next lookup cannot load it again and has to fall back
  // to the error texture.
  files.files.erase("d/a.dds");
  manager.ReleaseTexture(h);
  IDirect3DBaseTexture9* pNow = manager.GetDeviceTexture(h);
  EXPECT_EQ(manager.GetLoadedTexture(h), nullptr);
  EXPECT_EQ(pNow, manager.GetLoadedTexture(manager.FindTexture(TextureManager::kErrorTexture)));

  int32_t hListed = manager.GetTextureHandle("ui/later.dds", 0);
  // This lookup comes before the list exists, so that a remembered full rectangle is there to go
  // stale. After ApplyTextureSet the same handle must start at 0.5.
  EXPECT_EQ(manager.GetTexCoordRect(hListed)[0], 0.0f);
  files.files["textures/high/atlas.dds"] = Dds(64);
  files.files["textures/high/index.bin"] =
      TestImages::MakeAtlasIndex({{"ui/later.dds", "atlas.dds", {0.5f, 0, 1, 0.25f}}});
  manager.ApplyTextureSet("");
  EXPECT_EQ(manager.GetTexCoordRect(hListed)[0], 0.5f);
}

} // namespace
} // namespace Vistra
