// Sun shadow cascades: recompute only on change, the screen split of a
// group, the base range against the spacing, which records are drawn, the
// depth-bias powers, sun snapping and the viewport of a cascade.
#include "Vistra/scene/scShadowCascades.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "tests/common/testLogCapture.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;

// The cascade list, overlap and multiplier are global variables that steer the setup, so TearDown
// puts back their values and then takes down the change marks; otherwise one test's settings would
// reach the next.
struct CascadesTest : ::testing::Test
{
  CascadeCamera camera;
  std::unique_ptr<CascadeSet> pSet = std::make_unique<CascadeSet>();

  void SetUp() override
  {
    camera.fFovY = 1.0f;
    camera.fFovX = 1.2f;
    camera.fNear = 1.0f;
    camera.projection = Corvel::Mat4PerspectiveFovLH(1.0f, 1.25f, 1.0f, 1000.0f);
  }
  void TearDown() override
  {
    Var::ShadowCSMCascades.SetValue("1,1,1,1");
    Var::ShadowCSMRangeOverlap.Set(10);
    Var::ShadowCSMRangeMultiplier.Set(250);
    Var::ShadowCascadeCenterZ.changed = 0;
    Var::ShadowCSMCascades.changed = 0;
  }
  // Stores a list and raises its change mark, so that the next SetupCascades recomputes. Each
  // number counts the cascades of one group: "1,1,1,1" is four groups of one, "4" is one group of
  // four.
  void Use(const char* pList)
  {
    Var::ShadowCSMCascades.SetValue(pList);
    Var::ShadowCSMCascades.changed = 1;
  }
};

// SetupCascades returns true when it recomputed. The mark raised by Use counts for one call only,
// and the multiplier is compared after clamping: 5000 and 2000 both become 1000.
TEST_F(CascadesTest, NothingChangedDoesNothing)
{
  Use("1,1,1,1");
  EXPECT_TRUE(SetupCascades(*pSet, camera, 100.0f));
  EXPECT_EQ(pSet->state.nTotal, 4);
  EXPECT_FALSE(SetupCascades(*pSet, camera, 100.0f));
  EXPECT_TRUE(SetupCascades(*pSet, camera, 120.0f)) << "a new sun range";
  EXPECT_FALSE(SetupCascades(*pSet, camera, 120.0f));
  Var::ShadowCSMRangeMultiplier.Set(300);
  EXPECT_TRUE(SetupCascades(*pSet, camera, 120.0f)) << "a new multiplier";
  Var::ShadowCSMRangeMultiplier.Set(5000);
  EXPECT_TRUE(SetupCascades(*pSet, camera, 120.0f));
  EXPECT_EQ(pSet->state.nMultiplier, 1000);
  Var::ShadowCSMRangeMultiplier.Set(2000);
  EXPECT_FALSE(SetupCascades(*pSet, camera, 120.0f)) << "both clamp to the same multiplier";
}

// Boxes run from -1 to 1 across the screen. A group of two splits in x; a group of four makes
// quadrants with y changing first, so cascade 1 has x -1 to 0 and y 0 to 1; a group of three is
// not split.
TEST_F(CascadesTest, GroupsSplitTheScreen)
{
  struct
  {
    const char* pList;
    int32_t nTotal;
    float boxes[4][4]; // x0, y0, x1, y1 per cascade
  } cases[] = {
      {"2", 2, {{-1, -1, 0, 1}, {0, -1, 1, 1}}},
      {"4", 4, {{-1, -1, 0, 0}, {-1, 0, 0, 1}, {0, -1, 1, 0}, {0, 0, 1, 1}}},
      {"3", 3, {{-1, -1, 1, 1}, {-1, -1, 1, 1}, {-1, -1, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pList);
    Use(c.pList);
    ASSERT_TRUE(SetupCascades(*pSet, camera, 100.0f));
    ASSERT_EQ(pSet->state.nTotal, c.nTotal);
    for (int32_t i = 0; i < c.nTotal; ++i) {
      const CascadeRecord& r = pSet->records[i];
      EXPECT_EQ(r.boxMin[0], c.boxes[i][0]);
      EXPECT_EQ(r.boxMin[1], c.boxes[i][1]);
      EXPECT_EQ(r.boxMax[0], c.boxes[i][2]);
      EXPECT_EQ(r.boxMax[1], c.boxes[i][3]);
      EXPECT_EQ(r.fNear, pSet->records[0].fNear) << "one group shares its depth range";
      EXPECT_EQ(r.fFar, pSet->records[0].fFar);
    }
    EXPECT_EQ(pSet->records[0].fNear, 1.0f);
    EXPECT_EQ(pSet->records[0].fFar, 1.0f + float(pSet->state.nBase));
    EXPECT_LT(pSet->records[0].boxMin[2], pSet->records[0].boxMax[2]);
    EXPECT_GT(pSet->records[0].fRadius, 0.0f);
  }
}

// The search uses 95 % and finds 45, as 45 x 2.21875 = 99.8 is close to 100. The spacing uses 80
// %: the second group starts 0.8 x 45 = 36 before the first ends, at 10. Searching with 80 % would
// give about 17.
TEST_F(CascadesTest, OverlapAbove80SpacesAt80ButSearchesWithItsOwnValue)
{
  // Four groups growing by 2.5: with 95 % the search sums b (1 + 0.05 x 24.375).
  Var::ShadowCSMRangeOverlap.Set(95);
  Use("1,1,1,1");
  ASSERT_TRUE(SetupCascades(*pSet, camera, 100.0f));
  EXPECT_EQ(pSet->state.nBase, 45);
  EXPECT_EQ(pSet->state.nOverlap, 80);
  EXPECT_FLOAT_EQ(pSet->records[1].fNear, 1.0f + 45.0f - 36.0f);
  EXPECT_FLOAT_EQ(pSet->records[1].fFar - pSet->records[1].fNear, 112.5f);
  EXPECT_FLOAT_EQ(pSet->records[0].fFade, 36.0f) << "the overlap fades into the next group";
  EXPECT_FLOAT_EQ(pSet->records[3].fFade, 45.0f * 2.5f * 2.5f * 2.5f) << "the last fades over its range";
  Var::ShadowCSMRangeOverlap.Set(10);
  // A base of 4 covers 91.75 and 5 covers 114.7, so 4 is nearer to 100.
  EXPECT_EQ(FindBaseRange(100.0f, 250, 4), 4) << "b (1 + 0.9 x 24.375) = 100 near b = 4.36";
  EXPECT_EQ(FindBaseRange(0.0f, 250, 1), 1);
  EXPECT_EQ(FindBaseRange(1.0e9f, 250, 1), 1) << "no b comes within a million";
  // A single group would need b = 500, but the search ends at 60.
  EXPECT_EQ(FindBaseRange(500.0f, 250, 1), 60);
}

TEST_F(CascadesTest, DrawnCascadesEndPastTheRange)
{
  Use("1,1,1,1");
  ASSERT_TRUE(SetupCascades(*pSet, camera, 100.0f));
  const float fNear2 = pSet->records[2].fNear;
  EXPECT_EQ(CountDrawnCascades(*pSet, fNear2), 3) << "a near equal to the range is drawn";
  EXPECT_EQ(CountDrawnCascades(*pSet, std::nextafter(fNear2, 0.0f)), 2) << "beyond it stops the rest";
  EXPECT_EQ(CountDrawnCascades(*pSet, 1.0e6f), 4);
}

// The scale is the multiplier 250 / 100 = 2.5 raised to nGroup, which starts at -1: 0.4, 1, 2.5,
// 6.25.
TEST_F(CascadesTest, BiasScalesGrowByTheMultiplier)
{
  Use("1,1,1,1");
  ASSERT_TRUE(SetupCascades(*pSet, camera, 100.0f));
  const float m = 2.5f;
  const float expected[4] = {1.0f / m, 1.0f, m, m * m};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pSet->records[i].nGroup, i - 1);
    EXPECT_FLOAT_EQ(CascadeBiasScale(*pSet, i), expected[i]) << i;
  }
  CascadeState s;
  s.nGroups = 2;
  s.counts[0] = 2;
  s.counts[1] = 2;
  // Each value is the group of the cascade before: cascade 2 opens the second group but still gets
  // 0, and cascade 0, with none before it, gets -1.
  const int32_t groups[4] = {-1, 0, 0, 1};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(CascadeGroupValue(s, i), groups[i]) << "\"2,2\" cascade " << i;
}

TEST_F(CascadesTest, ListsAreCutAt32WithOneMessage)
{
  Corvel::Test::ScopedLogCapture log;
  int32_t counts[kMaxCascades];
  std::string many;
  for (int i = 0; i < 40; ++i)
    many += i ? ",1" : "1";
  EXPECT_EQ(ParseCascadeList(many.c_str(), counts), 32);
  // 30 + 5 passes 32, so the second group keeps 2 and the third 0, but the return value still
  // counts three groups.
  EXPECT_EQ(ParseCascadeList("30,5,4", counts), 3);
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(log.Count("cut to 32 cascades"), 2u);
  EXPECT_EQ(ParseCascadeList("x,2", counts), 2);
  EXPECT_EQ(counts[0], 0) << "text that is no number counts 0";
  EXPECT_EQ(counts[1], 2);
  Use("");
  EXPECT_TRUE(SetupCascades(*pSet, camera, 100.0f));
  EXPECT_EQ(pSet->state.nTotal, 0);
  EXPECT_EQ(CountDrawnCascades(*pSet, 100.0f), 0);
}

// A step of 50 means 0.05, and each component is rounded down to it: 0.33 is 6.6 steps and becomes
// 0.3, while -0.33 becomes -0.35. The result is not brought back to unit length. A nearly vertical
// sun or a step of 0 leaves the input as it is.
TEST(CascadeSun, SnappingSparesAnOverheadSun)
{
  const Corvel::Vec3F overhead{0.00005f, 0.00005f, -1.0f};
  Corvel::Vec3F d = SnapSunDirection(overhead, 50);
  EXPECT_EQ(d.x, overhead.x);
  EXPECT_EQ(d.z, overhead.z);
  d = SnapSunDirection({0.33f, -0.33f, -0.88f}, 50);
  EXPECT_FLOAT_EQ(d.x, 0.3f);
  EXPECT_FLOAT_EQ(d.y, -0.35f);
  EXPECT_FLOAT_EQ(d.z, -0.9f);
  d = SnapSunDirection({0.33f, -0.33f, -0.88f}, 0);
  EXPECT_EQ(d.x, 0.33f);
}

// The output holds half the box size, then the box centre: x from 0 to 1 gives 0.5 and 0.5, y from
// -1 to 0 gives 0.5 and -0.5.
TEST(CascadeSun, WholeScreenViewport)
{
  CascadeRecord r;
  r.boxMin[0] = r.boxMin[1] = -1.0f;
  r.boxMax[0] = r.boxMax[1] = 1.0f;
  float v[4];
  CascadeViewport(r, v);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 1.0f);
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_EQ(v[3], 0.0f);
  r.boxMin[0] = 0.0f;
  r.boxMax[1] = 0.0f;
  CascadeViewport(r, v);
  EXPECT_EQ(v[0], 0.5f);
  EXPECT_EQ(v[1], 0.5f);
  EXPECT_EQ(v[2], 0.5f);
  EXPECT_EQ(v[3], -0.5f);
}

// The fade is the line depth x v[0] + v[1], with v[0] = 1 / fFade and v[1] = 1 - fFar / fFade,
// here 1 - 50 / 10 = -4.
TEST(CascadeSun, MaskParameters)
{
  CascadeRecord r;
  r.fFar = 50.0f;
  r.fFade = 10.0f;
  float v[4];
  CascadeFadeParams(r, v);
  EXPECT_FLOAT_EQ(v[0], 0.1f);
  EXPECT_FLOAT_EQ(v[1], -4.0f);
  EXPECT_FLOAT_EQ(50.0f * v[0] + v[1], 1.0f) << "full at the far end";
  EXPECT_FLOAT_EQ(40.0f * v[0] + v[1], 0.0f) << "none a band nearer";
  r.fFade = 0.0f;
  CascadeFadeParams(r, v);
  EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1])) << "a zero band stays finite";
  EXPECT_GT(50.0f * v[0] + v[1], 0.99f);
  EXPECT_LT(49.9f * v[0] + v[1], 0.0f);

  CascadeShadowParams(false, 512, v);
  EXPECT_EQ(v[0], 0.0f) << "no noise map, no noise";
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_FLOAT_EQ(v[2], 1.0f / 512.0f);
  EXPECT_FLOAT_EQ(v[3], 2.0f / 512.0f);
  CascadeShadowParams(true, 0, v);
  EXPECT_FLOAT_EQ(v[0], 1.0f / 3.0f);
  EXPECT_EQ(v[2], 0.0f) << "no map, no step";
}

// Publish copies build into render, so the later change to 9 stays on the build side and the
// render side still reads 7.
TEST(CascadeSun, RenderSideKeepsItsCopyUntilPublished)
{
  auto pSun = std::make_unique<SunCascades>();
  pSun->build.state.nTotal = 4;
  pSun->build.records[3].fNear = 7.0f;
  EXPECT_EQ(pSun->render.state.nTotal, 0);
  pSun->Publish();
  pSun->build.records[3].fNear = 9.0f;
  EXPECT_EQ(pSun->render.state.nTotal, 4);
  EXPECT_EQ(pSun->render.records[3].fNear, 7.0f);
}

} // namespace
} // namespace Vistra
