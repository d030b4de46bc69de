// A frame's visible lights: what is taken, the fades, the order, the shadow-view budget and the statistics line.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/scene/scLightGather.h"

namespace {

using namespace Vistra::Lights;
namespace Var = Pelgin::Var::vistra;

// Puts the settings it changed back.
class VarGuard
{
public:
  // Restores newest first, so a setting changed twice ends at its oldest saved value: going 1, 2,
  // 3 saves 1 and 2, and the undo writes 2 and then 1.
  ~VarGuard()
  {
    for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
      it->first->value = it->second;
  }
  void Set(Pelgin::LuaInt& v, int32_t n)
  {
    // The old value has to be read before the write below. Only the setting's address is kept, so
    // the setting must outlive the guard.
    m_Saved.emplace_back(&v, v.value.load());
    v.value = n;
  }

private:
  std::vector<std::pair<Pelgin::LuaInt*, int32_t>> m_Saved;
};

// The light registry is shared by the whole process, so it is emptied on both sides of a test.
// TearDown runs before the members are destroyed, which means the registry is reset while the
// owners still exist; the settings go back after that.
class LightGathering : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetForTest();
    Init();
  }
  void TearDown() override { ResetForTest(); }

  // A white light of the type at x metres on the x axis, 5 m radius.
  LightOwner& Add(uint32_t uFlags, float fX = 0.0f, uint32_t uShadowRange = 10000)
  {
    // Tests hold on to returned references while adding more lights, and a deque's emplace_back
    // leaves existing elements where they are. A vector could move them.
    LightOwner& o = owners.emplace_back();
    // The top byte is 100 and the low 24 bits are white; both words get the same value.
    o.words[0] = o.words[1] = 100u << 24 | 0xffffff;
    // Lengths in the words are hundredths of a metre: 500 is the 5 m radius, and a shadow range of
    // 400 is 4 m.
    o.words[4] = 500;
    o.words[5] = o.words[6] = uint32_t(-1);
    o.words[7] = uShadowRange;
    o.words[8] = 60;
    o.world = Corvel::Mat4Translation(fX, 0.0f, 0.0f);
    RegisterLight(o);
    SetFlags(o, uFlags | elfSeen);
    return o;
  }
  void Gather()
  {
    // Tests edit an owner's words or visibility after Add, so the records must be refreshed from
    // the owners before gathering.
    UpdateAll(0, 0, colors);
    GatherVisibleLights(frame, eye);
  }

  std::deque<LightOwner> owners;
  SceneColors colors;
  LightFrame frame;
  LightEye eye;
  VarGuard vars;
};

TEST_F(LightGathering, NothingActiveGivesNoEntryAndNoView)
{
  Gather();
  EXPECT_EQ(frame.nCount, 0);
  for (const LightShadowView& v : frame.views)
    EXPECT_FALSE(v.bUsed);
}

TEST_F(LightGathering, DarkOrOffLightsAreNotTaken)
{
  LightOwner& dark = Add(eLightTypePoint);
  dark.words[0] = dark.words[1] = 0; // sums below 0.0001
  LightOwner& hidden = Add(eLightTypePoint);
  hidden.bVisible = false;
  Add(eLightTypeSpot);
  Gather();
  ASSERT_EQ(frame.nCount, 1);
  EXPECT_EQ(frame.entries[0].light.m_flags & kTypeMask, eLightTypeSpot);
  // Slots count from 0 in order of registration, and the two lights left out still hold 0 and 1.
  EXPECT_EQ(frame.entries[0].m_cookie, 2);
}

TEST_F(LightGathering, SpecularFadesBeyondTheRadius)
{
  struct Case
  {
    float fBeyond, fSpecular;
    bool bKept;
  };
  // Full at 10 m beyond the radius, half at 21.5 m, gone by 25 m, where the specular flag is
  // dropped too though the light itself stays in the list.
  const Case cases[] = {{10.0f, 2.0f, true}, {21.5f, 1.0f, true}, {25.0f, 0.0f, false}, {40.0f, 0.0f, false}};
  for (const Case& c : cases) {
    // The registry lets go of the last case's light before its owner is destroyed.
    ResetForTest();
    owners.clear();
    Add(eLightTypePoint | elfHasSpecular, 5.0f + c.fBeyond);
    Gather();
    ASSERT_EQ(frame.nCount, 1);
    EXPECT_NEAR(frame.entries[0].m_specular, c.fSpecular, 1e-4f) << c.fBeyond; // white is 2 after overbright
    EXPECT_EQ((frame.entries[0].light.m_flags & elfHasSpecular) != 0, c.bKept) << c.fBeyond;
  }
}

TEST_F(LightGathering, ShadowFadesWithTheSquaredRange)
{
  Add(eLightTypeSpot | elfCastShadow, 16.0f, 400); // range 4 m, squared 16
  Add(eLightTypeSpot | elfCastShadow, 8.0f, 400);
  Gather();
  ASSERT_EQ(frame.nCount, 2);
  // Picks the two by position, so the test does not depend on their order in the list.
  const VisibleLight& far = frame.entries[0].light.m_pos.x > 10.0f ? frame.entries[0] : frame.entries[1];
  const VisibleLight& near = &far == &frame.entries[0] ? frame.entries[1] : frame.entries[0];
  EXPECT_EQ(far.light.m_flags & (elfCastShadow | elfCastShadowImportant), 0u);
  EXPECT_FLOAT_EQ(far.m_shadowFade, 1.0f);
  EXPECT_EQ(far.m_firstShadowView, -1);
  EXPECT_FLOAT_EQ(near.m_shadowFade, 1.0f / 256.0f);
  EXPECT_EQ(near.m_shadowViewCount, 1);
}

TEST_F(LightGathering, CastersComeFirstAndOnlySixteenGetShadows)
{
  // Added first but expected last, at index 20, so order of creation cannot make the test pass.
  // Likewise the important caster is added last and expected first.
  Add(eLightTypeSpot);
  for (int i = 0; i < 20; ++i)
    Add(eLightTypeSpot | (i == 19 ? elfCastShadowImportant : elfCastShadow));
  Gather();
  ASSERT_EQ(frame.nCount, 21);
  EXPECT_NE(frame.entries[0].light.m_flags & elfCastShadowImportant, 0u);
  int nShadowed = 0;
  for (int i = 0; i < 21; ++i)
    nShadowed += frame.entries[size_t(i)].m_firstShadowView >= 0;
  EXPECT_EQ(nShadowed, 16);
  EXPECT_EQ(frame.entries[16].light.m_flags & elfCastShadow, 0u) << "the 17th keeps no shadow flags";
  EXPECT_EQ(frame.entries[20].light.m_flags & kTypeMask, eLightTypeSpot);
  EXPECT_EQ(GetLightCounters().nShadowPasses.load(), 16);
}

TEST_F(LightGathering, PointLightsRunOutOfViews)
{
  for (int i = 0; i < 16; ++i)
    Add(eLightTypePoint | elfCastShadow);
  // View 0 counts as taken. Six views a light then puts the 15th at 1 + 14 × 6 = 85, filling 85 to
  // 90. With just 16 casters the limit of sixteen shadowed lights is not what stops the last one.
  frame.nFirstFreeView = 1;
  Gather();
  ASSERT_EQ(frame.nCount, 16);
  EXPECT_EQ(frame.entries[14].m_firstShadowView, 85);
  EXPECT_EQ(frame.entries[14].m_shadowViewCount, 6);
  EXPECT_EQ(frame.entries[15].m_firstShadowView, -1) << "1 + 90 + 6 > 96";
  EXPECT_EQ(frame.entries[15].light.m_flags & elfCastShadow, 0u);
  EXPECT_EQ(GetLightCounters().nShadowLights.load(), 15);
}

TEST_F(LightGathering, CubeFacesLookAlongTheSixAxes)
{
  Add(eLightTypePoint | elfCastShadow, 3.0f);
  Gather();
  ASSERT_EQ(frame.entries[0].m_shadowViewCount, 6);
  // Each axis has its negative face before its positive one, and the views are checked in that
  // order.
  const float expect[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (int f = 0; f < 6; ++f) {
    const LightShadowView& v = frame.views[size_t(f)];
    EXPECT_TRUE(v.bUsed);
    EXPECT_FLOAT_EQ(v.forward.x, expect[f][0]);
    EXPECT_FLOAT_EQ(v.forward.y, expect[f][1]);
    EXPECT_FLOAT_EQ(v.forward.z, expect[f][2]);
    // A point 2 m ahead of the face is inside its volume and at depth (2 - near) / (far - near).
    Corvel::Vec3F ahead = Corvel::Vec3Add({3.0f, 0.0f, 0.0f}, Corvel::Vec3Scale(v.forward, 2.0f));
    EXPECT_NE(v.volume.TestSphere(ahead, 0.1f), Vistra::ClipVolume::Outside) << f;
    // Vectors are rows here, so the view matrix comes first in the product.
    Corvel::Vec4F p = Corvel::Vec4Transform({ahead.x, ahead.y, ahead.z, 1.0f},
                                            Corvel::Mat4Multiply(v.lightView, v.lightProj));
    // Depth is linear and compared without dividing by w: 1.95 / 4.95 is about 0.394, with the 5 m
    // radius as the far plane.
    EXPECT_NEAR(p.z, (2.0f - 0.05f) / (5.0f - 0.05f), 1e-4f) << f;
  }
}

TEST_F(LightGathering, MaxLightsCutsTheList)
{
  vars.Set(Var::MaxLights, 2);
  for (int i = 0; i < 4; ++i)
    Add(eLightTypeSpot);
  Gather();
  EXPECT_EQ(frame.nCount, 2);
  // The total counts the lights kept after the cut, not the four added.
  EXPECT_EQ(GetLightCounters().nTotal.load(), 2);
}

TEST_F(LightGathering, StatisticsLine)
{
  char buffer[256] = {};
  vars.Set(Var::StatsLights, 0);
  EXPECT_EQ(PrintLightStats(false, buffer, sizeof(buffer)), 0u);
  Add(eLightTypePoint | elfCastShadow);
  Add(eLightTypeSpot);
  Gather();
  vars.Set(Var::StatsLights, 1);
  uint32_t n = PrintLightStats(false, buffer, sizeof(buffer));
  // The string is built from the returned length, so this also checks that the length covers
  // exactly the text. All six passes come from the point light's faces.
  EXPECT_EQ(std::string(buffer, n), "Lights: 1 shadow, 1 non-shadow, 6 shadow passes, 512 reserved\n");
  EXPECT_EQ(PrintLightStats(false, buffer, 8), 8u) << "too small a buffer answers its size";
}

} // namespace
