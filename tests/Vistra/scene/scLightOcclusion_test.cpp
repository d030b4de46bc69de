// A shadow-casting point light's own indoor culler: its level face that
// looks at a wall drops the caster behind the wall, the wall's depth bounds
// the light's down face too, and the settings switch the culler off.
#include "Vistra/scene/scLightOcclusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frClipVolume.h"
#include "common/testOcclusionWorld.h"
#include "common/testTerrainGrid.h"

namespace {

using namespace Vistra;
using Corvel::Vec3F;
using testocc::Obj;
using testocc::Thing;
namespace Var = Pelgin::Var::vistra;

// A point light 20 m up at the origin reaching 30 m; a wall across +x at
// 10 m (an occluding object), a caster behind it and one before it.
struct LightBesideAWall : ::testing::Test
{
  void SetUp() override
  {
    vars.Set(Var::Occlusion, 2);
    vars.Set(Var::LightShadowsOC, 1);
    vars.Set(Var::LightOcclusionRes, 256);
    world.things[0] = Thing{{10.0f, 0.0f, 0.0f}, 1.0f, true, {{10.0f, -60.0f, 0.0f}, {10.0f, 60.0f, 0.0f}}};
    world.things[1] = Thing{{15.0f, 0.0f, 1.0f}, 0.5f};
    world.things[2] = Thing{{5.0f, 1.0f, 1.0f}, 0.5f};
    light.light.m_flags = Lights::eLightTypePoint | Lights::elfCastShadow;
    light.light.m_pos = {0.0f, 0.0f, 20.0f};
    light.light.m_radius = 30.0f;
    for (int32_t f = 0; f < 6; ++f)
      Lights::SetupPerspectiveShadowView(Lights::LightEye{}, views[f], light, f);
  }
  // The casters a level face queues, every object offered.
  std::vector<int32_t> RunFace(int32_t nFace)
  {
    world.queued.clear();
    occlusion.RunFace(views[nFace], light.light.m_radius, 1, world, [](OcclusionCuller& c) {
      for (int32_t i = 0; i < 3; ++i)
        c.AddObject(Obj(i));
    });
    std::vector<int32_t> q = world.queued;
    std::sort(q.begin(), q.end());
    return q;
  }

  Vistra::Test::VarGuard vars;
  testocc::World world;
  Lights::VisibleLight light;
  Lights::LightShadowView views[6];
  LightOcclusion occlusion;
};

TEST_F(LightBesideAWall, TheFaceTowardsTheWallDropsTheCasterBehindIt)
{
  ASSERT_TRUE(LightOcclusion::Applies(light.light.m_flags));
  ASSERT_GT(views[1].forward.x, 0.99f) << "face 1 looks along +x";
  EXPECT_EQ(RunFace(0), (std::vector<int32_t>{0, 1, 2})) << "no wall ahead: all stay";
  EXPECT_EQ(RunFace(1), (std::vector<int32_t>{0, 2}));
  RunFace(2);
  RunFace(3);
  // Only the face with the wall has walled every column, 10 m plus the
  // occluder bias out.
  ASSERT_EQ(occlusion.Planes().size(), 1u);
  const Corvel::PlaneF& p = occlusion.Planes()[0];
  EXPECT_NEAR(p.a, -1.0f, 1e-5f);
  EXPECT_NEAR(-p.d / p.a, 10.5f, 0.05f) << "the plane stands at x = 10.5";
}

// The down face sees 19 m out sideways at the ground; with the planes of
// the level faces it no longer reaches past the wall.
TEST_F(LightBesideAWall, TheDownFaceStopsAtTheWall)
{
  const Vec3F behind = world.things[1].centre, before = world.things[2].centre;
  ASSERT_EQ(views[4].volume.TestSphere(behind, 0.5f), 0u);
  for (int32_t f = 0; f < 4; ++f)
    RunFace(f);
  ClipVolume down = views[4].volume;
  occlusion.AddPlanes(down);
  EXPECT_EQ(down.TestSphere(behind, 0.5f), ClipVolume::Outside);
  EXPECT_EQ(down.TestSphere(before, 0.5f), 0u);
  // The next light starts its planes anew on its face 0.
  world.things[0] = Thing{{50.0f, 50.0f, 0.0f}, 0.5f};
  RunFace(0);
  EXPECT_TRUE(occlusion.Planes().empty());
}

TEST_F(LightBesideAWall, SettingsAndLightTypesSwitchTheCullerOff)
{
  const struct
  {
    int32_t nOcclusion, nLightShadowsOC;
    uint32_t uType;
    bool bApplies;
  } cases[] = {
      {2, 1, Lights::eLightTypePoint, true}, {2, 1, Lights::eLightTypeSpot, true},
      {2, 1, Lights::eLightTypeBox, false},  {2, 0, Lights::eLightTypePoint, false},
      {1, 1, Lights::eLightTypePoint, false}, {0, 1, Lights::eLightTypeSpot, false},
  };
  for (const auto& c : cases) {
    vars.Set(Var::Occlusion, c.nOcclusion);
    vars.Set(Var::LightShadowsOC, c.nLightShadowsOC);
    EXPECT_EQ(LightOcclusion::Applies(c.uType | Lights::elfCastShadow), c.bApplies)
        << c.nOcclusion << " " << c.nLightShadowsOC << " " << c.uType;
  }
}

} // namespace
