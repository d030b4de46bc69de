// Texture streaming over the recording device: the slot pool a budget gives,
// plans (keep, load, copy of a displaced texture), the reload delay and the
// draw-time choice between slot, fallback and error textures.
#include "Vistra/texture/txDynamicTextureManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTestDevice.h"

namespace Vistra {
namespace {

using namespace vd3d;

// Slot textures on a traced null device; reads finish when the test says.
struct FakeServices : public IDtmServices
{
  FakeServices() : inner(vd3d::Test::MakeNull(vd3d::Test::TestConfig(512))), pTracer(new TracingDevice(inner.pDevice, "dtm"))
  {
    pTracer->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pError, nullptr);
    pTracer->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pWhite, nullptr);
    pTracer->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pFallback, nullptr);
  }
  ~FakeServices() override
  {
    for (auto* p : {pError, pWhite, pFallback})
      p->Release();
    pTracer->Release();
  }
  uint32_t TickMs() override { return uNow; }
  bool Describe(int32_t nTexture, uint32_t* pWidth, uint32_t* pFourCC, int32_t* pKind) override
  {
    auto it = widths.find(nTexture);
    if (it == widths.end())
      return false;
    *pWidth = it->second;
    *pFourCC = kFourDxt1;
    *pKind = 0;
    return true;
  }
  IDirect3DTexture9* CreateSlotTexture(uint32_t uEdge, uint32_t uFourCC, bool bManaged) override
  {
    IDirect3DTexture9* p = nullptr;
    pTracer->CreateTexture(uEdge, uEdge, 0, bManaged ? 0 : D3DUSAGE_DYNAMIC, D3DFORMAT(uFourCC),
                           bManaged ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, &p, nullptr);
    return p;
  }
  int32_t StartRead(int32_t nTexture, IDirect3DTexture9*, bool) override
  {
    reads.push_back(nTexture);
    status[int32_t(reads.size())] = nReadAnswer;
    return int32_t(reads.size());
  }
  int32_t PollRead(int32_t nRead) override { return status[nRead]; }
  void CancelRead(int32_t nRead) override { status[nRead] = -1; }
  void UnlockStaging() override {}
  IDirect3DBaseTexture9* Fallback(int32_t, const float** ppRect) override
  {
    *ppRect = fallbackRect;
    return pFallback;
  }
  IDirect3DBaseTexture9* ErrorTexture() override { return pError; }
  IDirect3DBaseTexture9* WhiteTexture() override { return pWhite; }
  void Print(const char* pLine) override { lines.push_back(pLine); }
  void RequestForcedTextures(const MaterialRecord& material, float fPriority) override
  {
    forced.emplace_back(material.Textures[0], fPriority);
  }
  uint64_t LevelBytes(uint32_t uFourCC, uint32_t uEdge) override
  {
    return bDecoded ? uint64_t(uEdge) * uEdge * 4 : DtmBlockLevelBytes(uFourCC, uEdge);
  }

  vd3d::Test::DevicePtr inner;
  TracingDevice* pTracer;
  IDirect3DTexture9 *pError = nullptr, *pWhite = nullptr, *pFallback = nullptr;
  const float fallbackRect[4] = {0.5f, 0.0f, 0.75f, 0.25f};
  uint32_t uNow = 100000;
  std::map<int32_t, uint32_t> widths;
  std::vector<int32_t> reads;
  std::map<int32_t, int32_t> status;
  int32_t nReadAnswer = 2;
  std::vector<std::string> lines;
  std::vector<std::pair<int32_t, float>> forced; // first texture of the material, priority
  bool bDecoded = false; // the device keeps blocks as four-byte texels
};

struct DtmTest : public ::testing::Test
{
  DtmTest() : dtm(services, settings) {}
  // One frame: requests, then the update.
  void Frame(const std::map<int32_t, float>& requests)
  {
    dtm.BeginFrame();
    for (auto [nTexture, fPriority] : requests)
      dtm.RequestPriority(nTexture, fPriority);
    dtm.Update();
  }
  // A small pool of DXT1 slots, 512 and 256 alternating; answers the count of 512s.
  int32_t SmallPool()
  {
    settings.nMaxSlotSize = 512;
    settings.dxt1PerLevel[3] = settings.dxt1PerLevel[4] = 100;
    settings.nVideoMemory = 1;
    settings.nMaxActiveLoads = 16;
    dtm.Reset();
    EXPECT_GE(dtm.SlotUsage(256, kFourDxt1).nTotal, 2);
    return dtm.SlotUsage(512, kFourDxt1).nTotal;
  }

  FakeServices services;
  DtmSettings settings;
  CDynamicTextureManager dtm;
};

TEST_F(DtmTest, DefaultBudgetCyclesThroughEdgesAndFormats)
{
  dtm.Reset();
  const std::vector<DtmSlot>& slots = dtm.Slots();
  ASSERT_GE(slots.size(), 8u);
  const uint32_t cycle[8] = {2048, 2048, 1024, 1024, 512, 512, 256, 256};
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i].uEdge, cycle[i % 8]) << "slot " << i;
    EXPECT_EQ(slots[i].uFormat, i % 2 ? kFourDxt5 : kFourDxt1) << "slot " << i;
  }
  // The pool stops where the next top level no longer fits in 100 MB.
  uint64_t uBytes = 0;
  for (const DtmSlot& s : slots) {
    for (uint32_t e = s.uEdge; e >= 1; e /= 2)
      uBytes += uint64_t(e) * e / (s.uFormat == kFourDxt1 ? 2 : 1);
  }
  uint32_t uNext = cycle[slots.size() % 8];
  EXPECT_LE(uBytes, 100ull << 20);
  EXPECT_GT(uint64_t(uNext) * uNext / (slots.size() % 2 ? 1 : 2), (100ull << 20) - uBytes);
  std::vector<std::string> want = {"[DTM] DTM starting in 100 mb", "[DTM] DTM Reset slots:\n"};
  for (uint32_t uEdge : {2048u, 1024u, 512u, 256u}) {
    auto n = std::count_if(slots.begin(), slots.end(), [uEdge](const DtmSlot& s) { return s.uEdge == uEdge; });
    want.push_back("[DTM]     " + std::to_string(uEdge) + " - " + std::to_string(n) + "\n");
  }
  ASSERT_GE(services.lines.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(services.lines.begin(), services.lines.begin() + long(want.size())), want);
  // Every slot is a managed texture with its full chain on the device.
  Trace trace = Trace::Parse(services.pTracer->Text());
  std::vector<TraceRecord> creates = trace.Calls("CreateTexture");
  ASSERT_EQ(creates.size(), 3 + slots.size());
  EXPECT_NE(creates[3].text.find("2048x2048 L12 0 DXT1 MANAGED"), std::string::npos) << creates[3].text;
  EXPECT_NE(creates[4].text.find("2048x2048 L12 0 DXT5 MANAGED"), std::string::npos) << creates[4].text;
}

// A device that keeps DXT blocks as plain texels holds four or eight times
// their bytes: the budget counts what it really keeps, or 100 MB of slots
// would take over 500 MB.
TEST_F(DtmTest, TheBudgetCountsTheBytesTheDeviceKeeps)
{
  services.bDecoded = true;
  dtm.Reset();
  std::map<uint32_t, int> count;
  uint64_t uBytes = 0;
  for (const DtmSlot& s : dtm.Slots()) {
    ++count[s.uEdge];
    for (uint32_t e = s.uEdge; e >= 1; e /= 2)
      uBytes += uint64_t(e) * e * 4;
  }
  EXPECT_EQ(count, (std::map<uint32_t, int>{{256, 2}, {512, 2}, {1024, 2}, {2048, 4}}));
  EXPECT_LE(uBytes, 100ull << 20);
  EXPECT_GT(1024ull * 1024 * 4, (100ull << 20) - uBytes) << "the next slot, a 1024 DXT1, does not fit";
}

TEST_F(DtmTest, NoWeightsOrNoRoomMakeNoSlotsAndDrawsUseFallbacks)
{
  for (int& n : settings.slotWeights)
    n = 0;
  dtm.Reset();
  EXPECT_TRUE(dtm.Slots().empty());
  settings = DtmSettings();
  settings.nVideoMemory = 1; // below a 2048 DXT1 top level of 2 MB
  dtm.Reset();
  EXPECT_TRUE(dtm.Slots().empty());
  services.widths[7] = 1024;
  Frame({{7, 5000.0f}});
  EXPECT_TRUE(services.reads.empty());
  EXPECT_EQ(dtm.GetDeviceTexture(7), services.pFallback);
  EXPECT_EQ(dtm.GetTexCoordRect(7)[0], 0.5f);
}

TEST_F(DtmTest, LoadedTextureIsDisplayedAndKeptWithoutAnotherLoad)
{
  SmallPool();
  services.widths[3] = 512;
  services.nReadAnswer = 1;
  Frame({{3, 400.0f}}); // wants 512
  ASSERT_EQ(services.reads, std::vector<int32_t>{3});
  EXPECT_EQ(dtm.GetDeviceTexture(3), services.pFallback) << "still loading";
  services.status[1] = 2;
  Frame({{3, 400.0f}});
  int32_t nSlot = dtm.DisplayedSlot(3);
  ASSERT_GE(nSlot, 0);
  EXPECT_EQ(dtm.Slots()[size_t(nSlot)].uEdge, 512u);
  EXPECT_EQ(dtm.GetDeviceTexture(3), dtm.Slots()[size_t(nSlot)].pTexture);
  EXPECT_EQ(dtm.GetTexCoordRect(3)[2], 1.0f);
  for (int i = 0; i < 3; ++i)
    Frame({{3, 400.0f}});
  EXPECT_EQ(services.reads.size(), 1u) << "a texture shown at its wanted edge keeps its slot";
  EXPECT_EQ(dtm.DisplayedSlot(3), nSlot);
}

// The overlay's draws as text lines, one per painter call.
struct RecordingPainter : public IDtmOverlayPainter
{
  void Fill(float x0, float y0, float x1, float y1, uint32_t uArgb) override
  {
    Add("fill %g %g %g %g %08X", x0, y0, x1, y1, uArgb);
  }
  void Texture(float x0, float y0, float x1, float y1, int32_t nTexture) override
  {
    Add("texture %g %g %g %g %d", x0, y0, x1, y1, nTexture);
  }
  void Text(float x, float y, uint32_t uArgb, const char* pText) override { Add("text %g %g %08X %s", x, y, uArgb, pText); }
  template <typename... Args> void Add(const char* pFormat, Args... args)
  {
    char line[128];
    std::snprintf(line, sizeof line, pFormat, args...);
    calls.push_back(line);
  }
  std::vector<std::string> calls;
};

TEST(DtmOverlay, SquareSideGrowsWithRowsWhileRowsHelp)
{
  const struct
  {
    uint32_t uSlots;
    float fWidth, fHeight, fSide;
  } cases[] = {
      {1, 200, 100, 78},   // one square: limited by the height less the text band
      {4, 400, 100, 78},   // one row of four: 400 / 4 - 8 = 92 but 100 - 22 = 78
      {4, 200, 400, 92},   // two rows of two: min(92, 178); three rows no better
      {9, 300, 300, 78},   // three rows of three: min(92, 78)
      {0, 300, 300, 0},
  };
  for (const auto& t : cases)
    EXPECT_FLOAT_EQ(CDynamicTextureManager::OverlaySquareSide(t.uSlots, t.fWidth, t.fHeight), t.fSide)
        << t.uSlots << " slots in " << t.fWidth << "x" << t.fHeight;
}

TEST_F(DtmTest, SlotOverlayShowsEachSlotsStateAndOnlyTheBackgroundWithoutSlots)
{
  const float rect[4] = {10, 20, 410, 120};
  RecordingPainter before;
  dtm.DrawSlots(rect, 512, before); // no pool yet
  EXPECT_EQ(before.calls, std::vector<std::string>{"fill 10 20 410 120 BF000000"});
  int32_t n512 = SmallPool();
  RecordingPainter none;
  dtm.DrawSlots(rect, 1024, none); // an edge the pool has no slots of
  EXPECT_EQ(none.calls, std::vector<std::string>{"fill 10 20 410 120 BF000000"});

  services.widths[3] = 512;
  services.nReadAnswer = 1; // the load stays pending: a red square
  Frame({{3, 400.0f}});
  RecordingPainter loading;
  dtm.DrawSlots(rect, 512, loading);
  ASSERT_EQ(loading.calls.size(), 1u + 4u * size_t(n512));
  float fSide = CDynamicTextureManager::OverlaySquareSide(uint32_t(n512), 400, 100);
  char first[64];
  std::snprintf(first, sizeof first, "fill 10 20 %g %g BF7F00FF", 14 + fSide + 4, 24 + fSide + 18);
  EXPECT_EQ(loading.calls[1], first) << "the DXT1 format band around the first square";
  int nRed = 0;
  for (const std::string& call : loading.calls)
    nRed += call.find("FFFF0000") != std::string::npos;
  EXPECT_EQ(nRed, 1);

  services.status[1] = 2; // loaded: the slot's texture drawn, its priority coloured by the wanted edge
  Frame({{3, 400.0f}});
  RecordingPainter ready;
  dtm.DrawSlots(rect, 512, ready);
  int nTextures = 0;
  bool bIndex = false, bEqualColour = false;
  for (const std::string& call : ready.calls) {
    nTextures += call.rfind("texture ", 0) == 0 && call.substr(call.size() - 2) == " 3";
    bIndex |= call.rfind("text ", 0) == 0 && call.find("FFFFFFFF 3") != std::string::npos;
    bEqualColour |= call.rfind("text ", 0) == 0 && call.find("FFFFFF3F") != std::string::npos;
  }
  EXPECT_EQ(nTextures, 1) << "the slot's texture, by the handle it streams";
  EXPECT_TRUE(bIndex) << "the texture index below its square";
  EXPECT_TRUE(bEqualColour) << "wanted 512 in a 512 slot";
}

TEST_F(DtmTest, DisplacedTextureIsCopiedIntoAHalfSlotBeforeItsSlotIsCleared)
{
  int32_t nLarge = SmallPool();
  settings.nReloadDelayMs = 0;
  // Every 512 slot shows a texture of its own.
  std::map<int32_t, float> shown;
  for (int32_t t = 1; t <= nLarge; ++t) {
    services.widths[t] = 512;
    shown[t] = 300.0f;
  }
  Frame(shown);
  Frame(shown);
  for (int32_t t = 1; t <= nLarge; ++t)
    ASSERT_GE(dtm.DisplayedSlot(t), 0) << t;
  // Texture 99 outranks them by far: it takes a 512 slot, whose texture moves into a 256 slot.
  services.widths[99] = 512;
  services.uNow += 50;
  for (auto& [t, f] : shown)
    f = 30.0f;
  shown[99] = 100000.0f;
  size_t uReads = services.reads.size();
  Frame(shown);
  int32_t nMoved = -1;
  for (int32_t t = 1; t <= nLarge; ++t) {
    int32_t s = dtm.DisplayedSlot(t);
    if (s >= 0 && dtm.Slots()[size_t(s)].uEdge == 256)
      nMoved = t;
  }
  ASSERT_NE(nMoved, -1) << "the displaced texture is shown from a half-size slot";
  EXPECT_EQ(services.reads.size(), uReads) << "the copy reads no file, and the load waits a frame";
  EXPECT_EQ(dtm.LoadingSlot(99) >= 0, true);
  Frame(shown);
  ASSERT_EQ(services.reads.size(), uReads + 1);
  EXPECT_EQ(services.reads.back(), 99);
}

TEST_F(DtmTest, ASlotLoadedRecentlyIsNotTakenEvenForAMuchHigherPriority)
{
  settings.nMaxSlotSize = settings.nMinSlotSize = 256;
  settings.nVideoMemory = 1;
  settings.dxt1PerLevel[4] = 100;
  settings.nVideoMemory = 0;
  dtm.Reset();
  settings.nVideoMemory = 1;
  dtm.Reset();
  size_t uSlots = dtm.Slots().size();
  ASSERT_GT(uSlots, 0u);
  std::map<int32_t, float> fill;
  for (int32_t t = 0; t < int32_t(uSlots); ++t) {
    services.widths[t] = 256;
    fill[t] = 200.0f;
  }
  settings.nMaxActiveLoads = int(uSlots);
  Frame(fill);
  Frame(fill);
  services.widths[99] = 256;
  services.uNow += settings.nReloadDelayMs - 1;
  fill[99] = 1e9f;
  size_t uReads = services.reads.size();
  Frame(fill);
  EXPECT_EQ(services.reads.size(), uReads);
  services.uNow += 2;
  Frame(fill);
  Frame(fill);
  EXPECT_EQ(services.reads.back(), 99);
}

TEST_F(DtmTest, ErrorTexturesWinOverFallbacksWhichWinOverDebugTextures)
{
  SmallPool();
  services.widths[5] = 512;
  Frame({{5, 400.0f}});
  Frame({{5, 400.0f}});
  IDirect3DBaseTexture9* pSlot = dtm.GetDeviceTexture(5);
  ASSERT_NE(pSlot, services.pFallback);
  struct Case
  {
    int nError, nFallbacks;
    bool bDebug;
    IDirect3DBaseTexture9* pWant;
  };
  const Case cases[] = {{1, 1, true, services.pError},
                        {0, 1, true, services.pFallback},
                        {0, 0, true, services.pWhite},
                        {0, 0, false, pSlot}};
  for (const Case& c : cases) {
    settings.nForceErrorTextures = c.nError;
    settings.nForceFallbacks = c.nFallbacks;
    dtm.SetDebugTextures(c.bDebug);
    EXPECT_EQ(dtm.GetDeviceTexture(5), c.pWant) << c.nError << c.nFallbacks << c.bDebug;
  }
}

// Stand-ins for game objects: streaming only passes their addresses on.
const Pelgin::GameObject* FakeObject(int n)
{
  static int s_Objects[4];
  return reinterpret_cast<const Pelgin::GameObject*>(&s_Objects[n]);
}

// A material copy naming its first texture.
MaterialRecord Showing(int32_t nTexture)
{
  MaterialRecord material;
  material.Textures[0] = nTexture;
  return material;
}

// Each frame start asks for the textures of the copies the frames handed
// over, for the objects still in the set; a copy for an object that left
// the set (it may be gone) is dropped, and an object a frame did not list
// keeps the materials it had.
TEST_F(DtmTest, ForcedObjectsAskForTheirCopiedMaterialsAtFullSizeEveryFrameStart)
{
  using Calls = std::vector<std::pair<int32_t, float>>;
  constexpr float kFull = 2000000.0f;
  dtm.AddForcedObject(FakeObject(0));
  dtm.AddForcedObject(FakeObject(1));
  dtm.AddForcedObject(FakeObject(1));
  dtm.AddForcedObject(nullptr);
  EXPECT_EQ(dtm.ForcedObjectCount(), 2u);
  EXPECT_EQ(dtm.ForcedObjects(), (std::vector{FakeObject(0), FakeObject(1)}));
  dtm.BeginFrame();
  EXPECT_TRUE(services.forced.empty()) << "no frame handed their materials yet";

  dtm.SetForcedMaterials({{FakeObject(0), {Showing(10), Showing(11)}}, {FakeObject(1), {Showing(20)}},
                          {FakeObject(2), {Showing(30)}}});
  dtm.BeginFrame();
  EXPECT_EQ(services.forced, (Calls{{10, kFull}, {11, kFull}, {20, kFull}}));
  services.forced.clear();
  dtm.BeginFrame();
  EXPECT_EQ(services.forced.size(), 3u) << "every frame start";

  dtm.SetForcedMaterials({{FakeObject(0), {Showing(12)}}});
  dtm.RemoveForcedObject(FakeObject(1));
  services.forced.clear();
  dtm.BeginFrame();
  EXPECT_EQ(services.forced, (Calls{{12, kFull}}));
  dtm.RemoveForcedObject(FakeObject(0));
  dtm.SetForcedMaterials({{FakeObject(0), {Showing(13)}}});
  services.forced.clear();
  dtm.BeginFrame();
  EXPECT_TRUE(services.forced.empty()) << "a copy made before the object left";
}

TEST_F(DtmTest, WantedSizeHalvesWithinTwiceTheDemandUnderTheCap)
{
  const struct
  {
    float fPriority;
    uint32_t uWidth, uWant;
    int nCap;
  } cases[] = {{0.0f, 1024, 0, 0}, {300.0f, 1024, 512, 0}, {512.0f, 1024, 1024, 0}, {1e6f, 2048, 2048, 0},
               {1e6f, 2048, 512, 512}, {100.0f, 2048, 128, 512}};
  for (const auto& c : cases) {
    settings.caps[0] = c.nCap;
    EXPECT_EQ(dtm.WantedSize(c.fPriority, c.uWidth, 0), c.uWant) << c.fPriority << " " << c.uWidth;
  }
}

} // namespace
} // namespace Vistra

#include "Pelgin/luaVars/luaVarsDtm.h"
#include "Vistra/texture/txTextureManager.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/texture/txDtmDeviceHooks.h"
#include "Vistra/texture/txDtmServices.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

struct StreamingManagerTest : public ::testing::Test, public TestImages::ManagerFixture
{
  // Streaming on with room for 512-texel slots, and a 512 DXT1 file streamed
  // until a slot displays it (-1 when none did within a few frames).
  int32_t StreamIntoSlot(const char* pName, int32_t* pSlot)
  {
    TestImages::DdsSpec spec;
    spec.uWidth = spec.uHeight = 512;
    spec.uLevels = 10;
    spec.uFourCC = TestImages::kFourDxt1;
    files.files[pName] = TestImages::MakeDds(spec);
    manager.SetStreamingSettingsFromVariables(false);
    manager.SetMode(true);
    manager.StreamingSettings().nVideoMemory = 2;
    manager.StreamingSettings().nMaxSlotSize = 512;
    int32_t h = manager.GetTextureHandle(pName, 1);
    *pSlot = -1;
    for (int nFrame = 0; nFrame < 6 && *pSlot < 0; ++nFrame) {
      manager.SetTexturePriority(h, 600.0f, 0);
      manager.Update();
      *pSlot = manager.Streaming()->DisplayedSlot(h);
    }
    return h;
  }
};

// Streaming switched on in the texture manager: a streamed DDS is drawn from
// its fallback until a slot has read its levels, then from the slot.
TEST_F(StreamingManagerTest, StreamedDdsMovesFromItsFallbackIntoASlot)
{
  TestImages::DdsSpec spec;
  spec.uWidth = spec.uHeight = 512;
  spec.uLevels = 10;
  spec.uFourCC = TestImages::kFourDxt1;
  files.files["t/checker.dds"] = TestImages::MakeDds(spec);
  manager.SetStreamingSettingsFromVariables(false);
  manager.SetMode(true);
  ASSERT_NE(manager.Streaming(), nullptr);
  manager.StreamingSettings().nVideoMemory = 2;
  manager.StreamingSettings().nMaxSlotSize = 512;
  int32_t h = manager.GetTextureHandle("t/checker.dds", 1);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(manager.Store().RawRecord(h).bStreamed);
  IDirect3DBaseTexture9* pSlotTexture = nullptr;
  for (int nFrame = 0; nFrame < 6 && !pSlotTexture; ++nFrame) {
    manager.SetTexturePriority(h, 600.0f, 0);
    manager.Update();
    int32_t nSlot = manager.Streaming()->DisplayedSlot(h);
    if (nSlot >= 0)
      pSlotTexture = manager.Streaming()->Slots()[size_t(nSlot)].pTexture;
  }
  ASSERT_NE(pSlotTexture, nullptr) << "the texture reached a slot";
  EXPECT_EQ(manager.GetDeviceTexture(h), pSlotTexture);
  EXPECT_EQ(manager.GetTexCoordRect(h)[2], 1.0f);
  auto* pFlat = static_cast<IDirect3DTexture9*>(pSlotTexture);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pFlat->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[0], 1) << "level 0 holds the file's first level";
  pFlat->UnlockRect(0);
  manager.SetMode(false);
  EXPECT_NE(manager.GetDeviceTexture(h), pSlotTexture);
}

TEST_F(StreamingManagerTest, SizingVariablesRequestARebuild)
{
  manager.SetMode(true);
  manager.Update();
  ASSERT_FALSE(manager.Streaming()->IsResetRequested());
  int nWas = Pelgin::Var::DTM::VideoMemory;
  Pelgin::Var::DTM::VideoMemory.Set(nWas + 1);
  EXPECT_TRUE(manager.Streaming()->IsResetRequested());
  Pelgin::Var::DTM::ReloadDelayMs.Set(5); // not a sizing variable
  manager.Update();
  EXPECT_FALSE(manager.Streaming()->IsResetRequested());
  EXPECT_EQ(manager.StreamingSettings().nReloadDelayMs, 5);
  Pelgin::Var::DTM::VideoMemory.Set(nWas);
  Pelgin::Var::DTM::ReloadDelayMs.Set(10000);
}

// Releasing a streamed texture queues it for eviction instead of freeing a
// device texture: a frame that still draws it keeps the slot, the first
// frame without it empties the slot and draws go back to the fallback.
TEST_F(StreamingManagerTest, ReleasingAStreamedTextureEmptiesItsSlotOnceNoDrawWantsIt)
{
  int32_t nSlot = -1;
  int32_t h = StreamIntoSlot("t/released.dds", &nSlot);
  ASSERT_GE(nSlot, 0);
  IDirect3DBaseTexture9* pSlotTexture = manager.Streaming()->Slots()[size_t(nSlot)].pTexture;
  manager.ReleaseTexture(h);
  manager.SetTexturePriority(h, 600.0f, 0);
  manager.Update();
  EXPECT_EQ(manager.Streaming()->Slots()[size_t(nSlot)].nTexture, h) << "still drawn this frame";
  EXPECT_EQ(manager.GetDeviceTexture(h), pSlotTexture);
  manager.ReleaseTexture(h);
  manager.Update();
  EXPECT_EQ(manager.Streaming()->Slots()[size_t(nSlot)].nTexture, -1);
  EXPECT_EQ(manager.Streaming()->DisplayedSlot(h), -1);
  EXPECT_NE(manager.GetDeviceTexture(h), pSlotTexture);
  EXPECT_TRUE(manager.Store().RawRecord(h).bStreamed) << "the record stays";
}

// Streaming answers the device reset as one restorer of the second pass and
// is listed among the statistics senders (silent, order 1100); with streaming
// off a reset leaves the slot textures unmade.
TEST_F(StreamingManagerTest, DeviceResetReleasesAndRemakesTheSlotsOnlyWhileStreaming)
{
  int32_t nSlot = -1;
  int32_t h = StreamIntoSlot("t/reset.dds", &nSlot);
  ASSERT_GE(nSlot, 0);
  DtmDeviceHooks* pHooks = nullptr;
  for (DeviceLostRestorer* p : Restorers()) {
    if (auto* pFound = dynamic_cast<DtmDeviceHooks*>(p))
      pHooks = pFound;
  }
  ASSERT_NE(pHooks, nullptr);
  EXPECT_EQ(pHooks->GetRestoreFlags(), 0x2u);
  std::vector<Corvel::StatsSender*> senders = Corvel::StatsSender::GetSenders();
  EXPECT_NE(std::find(senders.begin(), senders.end(), static_cast<Corvel::StatsSender*>(pHooks)), senders.end());
  EXPECT_EQ(pHooks->GetOrder(), 1100);
  char text[16] = "";
  EXPECT_EQ(pHooks->PrintStats(0.0f, 0, 1, text, sizeof text), 0u);

  auto slotTextures = [&] {
    size_t n = 0;
    for (const DtmSlot& slot : manager.Streaming()->Slots())
      n += slot.pTexture != nullptr;
    return n;
  };
  size_t uSlots = slotTextures();
  ASSERT_GT(uSlots, 0u);
  pHooks->OnDeviceLost();
  EXPECT_EQ(slotTextures(), 0u);
  EXPECT_EQ(manager.Streaming()->DisplayedSlot(h), -1);
  EXPECT_TRUE(pHooks->OnDeviceRestore(0x2));
  EXPECT_EQ(slotTextures(), uSlots);
  EXPECT_EQ(manager.Streaming()->Slots()[size_t(nSlot)].nTexture, -1) << "slots come back empty";

  manager.SetMode(false);
  pHooks->OnDeviceLost();
  EXPECT_TRUE(pHooks->OnDeviceRestore(0x2));
  EXPECT_EQ(slotTextures(), 0u);
  // Without a device the hooks leave both lists.
  manager.SetDevice(nullptr, 0, 0);
  EXPECT_EQ(std::count_if(Restorers().begin(), Restorers().end(),
                          [](DeviceLostRestorer* p) { return dynamic_cast<DtmDeviceHooks*>(p) != nullptr; }),
            0);
}

// A forced object's material reaches streaming through the texture manager
// with no draw asking: its streamed diffuse texture gets a slot.
TEST_F(StreamingManagerTest, AForcedObjectsMaterialTexturesAreStreamedWithoutDraws)
{
  int32_t nSlot = -1;
  int32_t h = StreamIntoSlot("t/forced.dds", &nSlot);
  ASSERT_GE(nSlot, 0);
  manager.ReleaseTexture(h);
  manager.Update();
  ASSERT_EQ(manager.Streaming()->DisplayedSlot(h), -1) << "evicted: nothing asks for it";
  MaterialRecord material;
  material.Textures[0] = h;
  material.Key.MaterialBits = 0x1; // the diffuse texture counts
  int nObject = 0;
  const auto* pObject = reinterpret_cast<const Pelgin::GameObject*>(&nObject);
  manager.AddHiResObject(pObject);
  ASSERT_EQ(manager.HiResObjects(), std::vector{pObject});
  manager.SetHiResMaterials({{pObject, {material}}});
  for (int nFrame = 0; nFrame < 6 && manager.Streaming()->DisplayedSlot(h) < 0; ++nFrame)
    manager.Update();
  EXPECT_GE(manager.Streaming()->DisplayedSlot(h), 0);
  manager.RemoveHiResObject(pObject);
  EXPECT_EQ(manager.Streaming()->ForcedObjectCount(), 0u);
}

} // namespace
} // namespace Vistra
