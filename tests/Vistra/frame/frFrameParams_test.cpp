// Frame parameter setup: scene parameters to shader parameters, the engine
// fields it sets, and the double-buffered colour look-up texture.
#include "Vistra/frame/frFrameParams.h"

#include <gtest/gtest.h>

#include "common/testLogCapture.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frLutTexture.h"
#include "Vistra/frame/frSceneParams.h"
#include "Vistra/shader/reStandardParams.h"

namespace {

using Vistra::FrameParamResults;
using Vistra::StandardParams;

// One rig per test, from scene settings to shader values. Run may be called again on the same
// Frame: sp and params keep their contents, so a later run sees what the earlier one stored, as it
// would from frame to frame.
struct Frame
{
  Pelgin::SceneParams sp;
  StandardParams params;
  Vistra::FrameParamInputs in;
  FrameParamResults out;

  // Time 0 and duration 0 make the value jump, so no transition is running unless a test starts
  // one through sp.SetParam. The index comes last here but second in SetParam.
  void Set(const char* pName, int32_t nValue, int nIndex = 0) { sp.SetParam(pName, nIndex, nValue, 0, 0); }
  void Run() { Vistra::SetupFrameParams(sp, params, in, out); }
  Corvel::Vec4F Vec(int i) { return params.GetVector(i); }
};

TEST(FrameParams, SkyFogEndStaysBeyondItsStart)
{
  // Scene distances are hundredths of a metre. An end at or before the start is replaced by start
  // + 0.01: 5000 and 4000 give 50 and 50.01, not 50 and 40.
  struct Case
  {
    int32_t nStart, nEnd;
    float fStart, fEnd;
  } cases[] = {{5000, 4000, 50.0f, 50.01f}, {1000, 3000, 10.0f, 30.0f}, {700, 700, 7.0f, 7.01f}};
  for (const Case& c : cases) {
    Frame f;
    f.Set("SkyFogStart", c.nStart);
    f.Set("SkyFogEnd", c.nEnd);
    f.Run();
    Corvel::Vec4F v = f.Vec(Vistra::kVecSkyFog);
    EXPECT_FLOAT_EQ(v.x, c.fStart);
    EXPECT_FLOAT_EQ(v.y, c.fEnd);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.w, 0.0f);
  }
}

TEST(FrameParams, ShadowRangeFromSceneSettingsAndOverride)
{
  struct Case
  {
    const char* pName;
    bool bShadowmap;
    float fPrevious;
    int32_t nOverride;
    // With shadow maps off the range is negative and its square keeps the minus sign, so no
    // squared distance can be below it.
    float fParam, fRange, fRangeSq;
  } cases[] = {
    // The default 30000 x 100 x 0.0001 is 300 m.
    {"scene", true, 0.0f, 0, 300.0f, 300.0f, 90000.0f},
    {"override after a frame with shadows", true, 300.0f, 50, 50.0f, 50.0f, 2500.0f},
    {"override needs shadows last frame", true, 0.0f, 50, 300.0f, 300.0f, 90000.0f},
    {"shadow maps off", false, 300.0f, 50, 0.0f, -10000000.0f, -1e14f},
  };
  for (const Case& c : cases) {
    Pelgin::Var::vistra::ShadowRangeOverride.Set(c.nOverride);
    Frame f;
    f.in.bShadowmap = c.bShadowmap;
    // Plants the range of the frame before. Run reads this value to decide on the override and
    // then overwrites it, so it has to be set first.
    f.params.SetFloat(Vistra::kScShadowmapRange, c.fPrevious);
    f.Run();
    EXPECT_FLOAT_EQ(f.params.GetFloat(Vistra::kScShadowmapRange), c.fParam) << c.pName;
    EXPECT_FLOAT_EQ(f.out.fShadowRange, c.fRange) << c.pName;
    EXPECT_FLOAT_EQ(f.out.fShadowRangeSq, c.fRangeSq) << c.pName;
  }
  // The Lua variables are global and outlive the Frame, so a leftover override would reach later
  // tests.
  Pelgin::Var::vistra::ShadowRangeOverride.Set(0);
}

TEST(FrameParams, NeutralGammaAndBloomGiveTheClearColour)
{
  Frame f;
  // A gamma ramp halfway from 127 to 128 is 0.5 in every channel.
  f.Set("Gamma", 0x7F7F7F7F);
  // The ramp starts from the value in force, so the jump to 0x7F7F7F7F must come first. At time
  // 500 each channel is 127.5 / 255 = 0.5, which gives the neutral exponent 1 / 2.2.
  f.sp.SetParam("Gamma", 0, int32_t(0x80808080u), 0, 1000);
  f.in.nTime = 500;
  f.Set("FogColor", 0x00336699);
  // Bloom element 4 supplies the clear colour's alpha: 50 percent of 255 is 127.5, cut to 0x7F.
  // The fog colour supplies only the RGB.
  f.Set("Bloom", 50, 4);
  f.Run();
  Corvel::Vec4F g = f.Vec(Vistra::kVecGamma);
  for (float v : {g.x, g.y, g.z, g.w})
    EXPECT_NEAR(v, 1.0f / 2.2f, 1e-6f);
  EXPECT_EQ(f.out.uClearColor, 0x7F336699u);
  // A set clear colour keeps the bloom alpha.
  Pelgin::Var::vistra::UseClearColor.Set(1);
  // The alpha 0xAA is there to be dropped: the expected result takes only 102030 from this
  // variable.
  Pelgin::Var::vistra::ClearColor.Set(int32_t(0xAA102030u));
  f.Run();
  Pelgin::Var::vistra::UseClearColor.Set(0);
  Pelgin::Var::vistra::ClearColor.Set(0);
  EXPECT_EQ(f.out.uClearColor, 0x7F102030u);
}

// A view nobody set a far plane for still reaches 500 m, not 5 m.
TEST(FrameParams, DefaultFarPlaneReachesOverTheWorld)
{
  Frame f;
  Vistra::Camera camera;
  camera.Init();
  // With a camera set, the far plane is written to the camera as well as to the shader parameters,
  // and the two must agree.
  f.in.pCamera = &camera;
  f.Run();
  EXPECT_FLOAT_EQ(f.params.GetFloat(Vistra::kScFarZ), 500.0f);
  EXPECT_FLOAT_EQ(camera.m_fFarZ, 500.0f);
}

TEST(FrameParams, ScaledIntegersBecomeShaderUnits)
{
  Frame f;
  f.Set("FogStart", 1234);
  f.Set("FarZ", 80000);
  f.Set("FogDensity", 250);
  // Lift is centred on 0x80, not on 0.5: the colour channels come out as 0, and alpha 0xFF as (1 -
  // 128 / 255) x 0.1, about 0.05.
  f.Set("Lift", int32_t(0xFF808080u));
  f.Set("Gain", int32_t(0x00404040u));
  // The elements of PostProc scale differently: element 0 is in hundredths, so 150 becomes 1.5,
  // while element 2 passes through as 7.
  f.Set("PostProc", 150, 0);
  f.Set("PostProc", 7, 2);
  f.in.nRealTime = -100;
  f.in.nMapWidth = 51200;
  f.in.nMapHeight = 0;
  Vistra::Camera camera;
  camera.Init();
  f.in.pCamera = &camera;
  f.Run();
  EXPECT_FLOAT_EQ(f.params.GetFloat(Vistra::kScFogStart), 12.34f);
  EXPECT_FLOAT_EQ(f.params.GetFloat(Vistra::kScFarZ), 800.0f);
  EXPECT_FLOAT_EQ(f.params.GetFloat(Vistra::kScFogDensity), 0.25f);
  // The remainder keeps the sign of a negative real time.
  EXPECT_FLOAT_EQ(f.params.GetFloat(Vistra::kScTime), -100.0f / 8192.0f);
  EXPECT_FLOAT_EQ(camera.m_fFarZ, 800.0f);
  EXPECT_NEAR(f.Vec(Vistra::kVecLift).x, 0.0f, 1e-6f);
  EXPECT_NEAR(f.Vec(Vistra::kVecLift).w, (1.0f - 128.0f / 255.0f) * 0.1f, 1e-6f);
  // 0x40 is 64 / 255, about 0.251. The normal gain is then 0.251 x 8 / 2, about 1.004, and the one
  // without overbright is sqrt(2.008), about 1.417.
  float g = 0x40 * 0.003921569f;
  EXPECT_NEAR(f.Vec(Vistra::kVecGain).x, g * 8.0f / 2.0f, 1e-5f);
  EXPECT_NEAR(f.Vec(Vistra::kVecGainNoOverbright).x, std::sqrt(8.0f * g), 1e-5f);
  EXPECT_FLOAT_EQ(f.Vec(Vistra::kVecPostProcBlurDesat).x, 1.5f);
  EXPECT_FLOAT_EQ(f.Vec(Vistra::kVecPostProcBlurDesat).z, 7.0f);
  // A map 512 m wide; no height yet gives 0, not infinity.
  EXPECT_FLOAT_EQ(f.Vec(Vistra::kVecRecipWorldSize).x, 1.0f / 512.0f);
  EXPECT_EQ(f.Vec(Vistra::kVecRecipWorldSize).y, 0.0f);
}

// A texture store whose loads finish after a set number of polls.
struct FakeLutStore : Vistra::ILutTextureStore
{
  struct Record
  {
    std::string name;
    int nPollsLeft = 0;
    bool bLoaded = false;
  };
  std::vector<Record> records;
  int nPollsPerLoad = 2;
  int nReloads = 0;

  int32_t CreateRecord(const char* pName) override
  {
    // A handle is an index into records. Nothing is ever erased, so handles stay valid while the
    // vector grows.
    records.push_back({pName});
    return int32_t(records.size()) - 1;
  }
  bool IsLoading(int32_t h) override { return records[h].nPollsLeft > 0; }
  void FinishLoad(int32_t h) override { records[h].nPollsLeft = 0; }
  const char* Reload(int32_t h, const char* pName) override
  {
    ++nReloads;
    // Fails before the record is touched, so its old name and load state survive. The returned
    // text is the cause that the log line must carry.
    if (missing == pName)
      return "Path Not Found";
    records[h] = {pName, nPollsPerLoad, false};
    return nullptr;
  }
  void PollLoad(int32_t h) override
  {
    // Only the poll that brings the count to exactly 0 settles the load. A damaged file ends its
    // load like the others but leaves bLoaded false.
    if (--records[h].nPollsLeft == 0)
      records[h].bLoaded = damaged != records[h].name;
  }
  std::string missing, damaged;  // files that are not there, and that give no texture
  bool HasDeviceTexture(int32_t h) override { return records[h].bLoaded; }
};

// Stands in for the thread check, so a test can act as another thread without starting one. It is
// shared, so a test that clears it must set it back.
bool g_bOnRenderThread = true;
bool OnRenderThread() { return g_bOnRenderThread; }

TEST(LutTexture, ScheduledTableIsRequestedOnceAndSwapsInWhenLoaded)
{
  FakeLutStore store;
  Vistra::LutTextures lut(store, &OnRenderThread);
  Frame f;
  f.in.pLut = &lut;
  f.sp.m_LookupName = "grade_a.dds";
  f.sp.m_nLookupTime = 100;
  f.in.nTime = 250;
  f.Run();
  // The first run is past time 100, requests the table and sets the time to -1; this second run
  // therefore finds nothing scheduled.
  f.Run();
  EXPECT_EQ(store.nReloads, 1);
  EXPECT_EQ(f.sp.m_nLookupTime, -1);
  ASSERT_EQ(store.records.size(), 2u);
  const int32_t first = lut.GetCurrentHandle();
  // Each update polls once and a load takes two polls, so the swap comes with the second update.
  lut.UpdateLutTexture();
  lut.UpdateLutTexture();
  const int32_t a = lut.GetCurrentHandle();
  EXPECT_NE(a, first);
  EXPECT_EQ(store.records[a].name, "grade_a.dds");

  // A second table loads beside the first, which stays in use until then
  // and does not come back once swapped out.
  f.sp.m_LookupName = "grade_b.dds";
  // The clock still stands at 250, so the next run requests nothing. Reaching exactly 300 is
  // enough to start the load.
  f.sp.m_nLookupTime = 300;
  f.Run();
  EXPECT_EQ(store.nReloads, 1);
  f.in.nTime = 300;
  f.Run();
  EXPECT_EQ(store.nReloads, 2);
  lut.UpdateLutTexture();
  EXPECT_EQ(lut.GetCurrentHandle(), a);
  lut.UpdateLutTexture();
  const int32_t b = lut.GetCurrentHandle();
  EXPECT_NE(b, a);
  EXPECT_EQ(store.records[b].name, "grade_b.dds");
  for (int i = 0; i < 3; ++i) {
    lut.UpdateLutTexture();
    EXPECT_EQ(lut.GetCurrentHandle(), b);
  }
}

// A table whose file is missing, or gives no texture, is named in one log
// line with the cause; the table in use stays.
TEST(LutTexture, AMissingOrDamagedTableIsNamedAndTheOldOneStays)
{
  FakeLutStore store;
  store.missing = "gone.dds";
  store.damaged = "bad.dds";
  Vistra::LutTextures lut(store, &OnRenderThread);
  lut.RequestLutTexture("good.dds");
  lut.UpdateLutTexture();
  lut.UpdateLutTexture();
  const int32_t good = lut.GetCurrentHandle();
  ASSERT_EQ(store.records[good].name, "good.dds");
  // Capturing starts after the good table is in, so only the two failures are counted.
  Corvel::Test::ScopedLogCapture log;
  lut.RequestLutTexture("gone.dds");
  lut.RequestLutTexture("bad.dds");
  // bad.dds needs two polls before it proves to have no texture. The further updates show that
  // neither failure is logged again.
  for (int i = 0; i < 4; ++i)
    lut.UpdateLutTexture();
  EXPECT_EQ(lut.GetCurrentHandle(), good);
  EXPECT_EQ(log.Count("cube map gone.dds not loaded: Path Not Found"), 1u) << log.Text();
  EXPECT_EQ(log.Count("cube map bad.dds not loaded: its file gave no texture"), 1u) << log.Text();
}

TEST(LutTexture, OtherThreadsLeaveTheNameForTheMainThread)
{
  FakeLutStore store;
  // With a single poll per load, one update can take the waiting name, start its load and swap it
  // in.
  store.nPollsPerLoad = 1;
  Vistra::LutTextures lut(store, &OnRenderThread);
  g_bOnRenderThread = false;
  lut.RequestLutTexture("first.dds");
  // Only one name waits, and the later request replaces the earlier: the store sees a single
  // reload, for second.dds.
  lut.RequestLutTexture("second.dds");
  g_bOnRenderThread = true;
  EXPECT_TRUE(lut.HasPendingName());
  EXPECT_EQ(store.nReloads, 0);
  EXPECT_EQ(lut.GetCurrentHandle(), -1);
  lut.UpdateLutTexture();
  EXPECT_FALSE(lut.HasPendingName());
  EXPECT_EQ(store.nReloads, 1);
  EXPECT_EQ(store.records[lut.GetCurrentHandle()].name, "second.dds");
}

} // namespace
