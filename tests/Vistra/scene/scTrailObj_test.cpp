// Trail objects in the scene: the copied parent spots answer by time, and a
// trail fed from the copies samples once per frame, follows the attach
// spot's numbered siblings and empties when it leaves its parent.
#include "Vistra/scene/scTrailObj.h"

#include <gtest/gtest.h>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/scene/scSceneFrame.h"

namespace {

using namespace Vistra;

TEST(ScTrailObj, SpotStemDropsTrailingDigits)
{
  const struct
  {
    const char* pName;
    const char* pStem;
  } kCases[] = {{"trail1", "trail"}, {"trail12", "trail"}, {"hand", "hand"}, {"7", ""}, {"", ""}, {"a2b3", "a2b"}};
  for (const auto& c : kCases)
    EXPECT_EQ(TrailSpotStem(c.pName), c.pStem) << c.pName;
}

TEST(ScTrailObj, CopyInterpolatesBetweenVisitsAndRestartsOnOtherSpots)
{
  TrailSpotCopy copy;
  EXPECT_TRUE(copy.IsEmpty());
  copy.Set({"trail1", "trail2"}, {{0, 0, 0}, {0, 100, 0}}, 1000, {1, 2, 3});
  copy.Set({"trail1", "trail2"}, {{100, 0, 0}, {100, 100, 0}}, 1100, {1, 2, 3});
  EXPECT_EQ(copy.FindSpot("trail2"), 1);
  EXPECT_EQ(copy.FindSpot("trail3"), -1);
  EXPECT_EQ(copy.FindSpot(nullptr), -1);
  EXPECT_FLOAT_EQ(copy.GetSpotPos(0, 1050).x, 50.0f);
  EXPECT_FLOAT_EQ(copy.GetSpotPos(1, 900).x, 0.0f);   // before the older copy
  EXPECT_FLOAT_EQ(copy.GetSpotPos(1, 5000).x, 100.0f); // after the newer one
  EXPECT_FLOAT_EQ(copy.GetSpotPos(7, 1050).y, 2.0f);   // unknown spot: the centre
  // A visit at the same time replaces the newer copy only.
  copy.Set({"trail1", "trail2"}, {{200, 0, 0}, {200, 100, 0}}, 1100, {1, 2, 3});
  EXPECT_FLOAT_EQ(copy.GetSpotPos(0, 1050).x, 100.0f);
  // Another spot list has nothing to interpolate from.
  copy.Set({"trail1", "trail2", "trail3"}, {{300, 0, 0}, {300, 0, 0}, {300, 0, 0}}, 1200, {});
  EXPECT_FLOAT_EQ(copy.GetSpotPos(0, 1150).x, 300.0f);
  copy.Clear();
  EXPECT_TRUE(copy.IsEmpty());
}

class ScTrailObjTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Pelgin::Var::vistra::MaxTrails.value = 2;
    Pelgin::Var::vistra::MaxTrailLength.value = 16;
    Pelgin::Var::vistra::TrailSamplingTime.value = 10;
    Trails::ResetForTests();
    Trails::Init(nullptr, nullptr);
    klass.name = "HandTrail";
    klass.texture = "Textures/Particles/trail.dds";
    klass.nSampleLength = 8;
  }
  void TearDown() override
  {
    Trails::ResetForTests();
    Pelgin::Var::vistra::MaxTrails.value = 40;
    Pelgin::Var::vistra::MaxTrailLength.value = 128;
    Pelgin::Var::vistra::TrailSamplingTime.value = 5;
  }
  // One visit and one frame of the main view (and a reflection view that must not sample).
  void Frame(TrailSceneObj& trail, int32_t nTime, bool bActive = true)
  {
    float x = float(nTime);
    trail.Spots().Set({"trail1", "trail2", "trail3"}, {{x, 0, 100}, {x, 10, 100}, {x, 20, 100}}, nTime,
                      {x * 0.01f, 0, 1});
    trail.SetInput(bActive, "trail1", {x * 0.01f, 0, 1});
    SceneView view;
    view.uFrameNumber = ++uFrame;
    trail.QueueOps(view, 0, 1.0f, 0);
    view.nKind = SceneView::kReflection;
    trail.QueueOps(view, 0, 1.0f, 1);
  }
  TrailClass klass;
  uint32_t uFrame = 0;
};

TEST_F(ScTrailObjTest, SamplesTheAttachSpotsSiblingsOncePerPeriod)
{
  TrailSceneObj trail(klass);
  for (int32_t t = 1000; t <= 1050; t += 10)
    Frame(trail, t);
  EXPECT_EQ(trail.Object().GetWidth(), 3u);
  EXPECT_GE(trail.Object().GetSlot(), 0);
  // The first frame only starts the clock; each later one adds one sample.
  EXPECT_EQ(trail.Object().GetSampleCount(), 5u);
  // Rows hold the copied spots in metres.
  const TrailVertex& v = trail.Object().GetRing()[size_t(trail.Object().GetWidth()) + 2];
  EXPECT_FLOAT_EQ(v.Pos[1], 0.2f);
  EXPECT_FLOAT_EQ(v.Pos[2], 1.0f);
  // The ring never grows beyond the class's length.
  for (int32_t t = 1060; t <= 1200; t += 10)
    Frame(trail, t);
  EXPECT_EQ(trail.Object().GetSampleCount(), 8u);
}

TEST_F(ScTrailObjTest, LeavingTheParentEmptiesTheRing)
{
  TrailSceneObj trail(klass);
  for (int32_t t = 1000; t <= 1040; t += 10)
    Frame(trail, t);
  ASSERT_GT(trail.Object().GetSampleCount(), 1u);
  Frame(trail, 1050, false);
  EXPECT_EQ(trail.Object().GetSampleCount(), 0u);
  // Trails beyond "vistra.MaxTrails" get no slot and draw nothing.
  TrailSceneObj second(klass), third(klass);
  for (int32_t t = 1000; t <= 1040; t += 10) {
    Frame(second, t);
    Frame(third, t);
  }
  EXPECT_GE(second.Object().GetSlot(), 0);
  EXPECT_EQ(third.Object().GetSlot(), -1);
  EXPECT_EQ(third.Object().GetSampleCount(), 0u);
}

} // namespace
