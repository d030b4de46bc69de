// The facing behaviours: the axis and flags they set on particles, and the
// constant direction they give emitters.
#include <gtest/gtest.h>

#include "common/testParticles.h"
#include "Pelgin/ge/geRealm.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parFacing.h"

using namespace Vistra::Particles;

namespace {

// Drives three ways of setting the axis by hand on one particle. Each leaves a unit vector in
// facing and raises kFacingAxisSet, while facing along the movement only adds its own flag.
TEST(FacingTest, AxesAndFlagsOfOneStep)
{
  RenderObj system;
  ParticleList list;
  Particle p;
  p.position = {1.0f, 1.0f, 0.0f};
  // Length 5 (3-4-5), so the unit axis has y = 3 / 5 = 0.6.
  p.velocity = {0.0f, 3.0f, 4.0f};

  FaceMovement movement;
  movement.UpdateParticle(p, system);
  EXPECT_FLOAT_EQ(p.facing.y, 0.6f);
  EXPECT_EQ(p.uFacingFlags, kFacingAxisSet);

  FacePoint point;
  // Straight above the particle by 4, so the unit direction to the centre is (0, 0, 1).
  point.m_Centre = {1.0f, 1.0f, 5.0f};
  // Cleared by hand, or the bit left by the movement step would satisfy the check below.
  p.uFacingFlags = 0;
  point.InitParticle(p, list, nullptr);
  EXPECT_FLOAT_EQ(p.facing.z, 1.0f);
  EXPECT_EQ(p.uFacingFlags, kFacingAxisSet);

  // Along the movement and a fixed direction together: both bits.
  FaceDirection direction;
  direction.m_Direction = {0.0f, 0.0f, -7.0f};
  // Scales the direction to unit length: z goes from -7 to -1.
  direction.Prepare();
  FaceAlongMovement along;
  p.uFacingFlags = 0;
  along.UpdateParticle(p, system);
  direction.UpdateParticle(p, system);
  EXPECT_EQ(p.uFacingFlags, kFacingAxisSet | kFacingAlongMovement);
  EXPECT_FLOAT_EQ(p.facing.z, -1.0f);
}

TEST(FacingTest, TerrainFacingNeedsAWorld)
{
  RenderObj system;
  FaceTerrain terrain;
  Particle p;
  terrain.UpdateParticle(p, system);
  EXPECT_EQ(p.uFacingFlags, 0u) << "between maps: left alone";
  Pelgin::Realm realm;
  // Terrain facing looks the ground up through the current realm; until one is set the particle
  // keeps its flags at 0.
  Pelgin::SetCurrentRealm(&realm);
  terrain.SetTransform(Corvel::Mat4Translation(10.0f, 10.0f, 0.0f), Corvel::Mat4Identity(), Corvel::Mat4Identity());
  terrain.UpdateParticle(p, system);
  // Unset before the test ends, because the realm is a local and the global pointer would outlive
  // it.
  Pelgin::SetCurrentRealm(nullptr);
  EXPECT_EQ(p.uFacingFlags, kFacingAxisSet);
  EXPECT_FLOAT_EQ(p.facing.z, 1.0f) << "flat walkable ground";
}

TEST(FacingTest, ConstantDirectionReachesOnlyEmittersOfItsBins)
{
  RenderObj system;
  PlainEmitter* pMine = new PlainEmitter();
  pMine->m_uBins = 1;
  PlainEmitter* pOther = new PlainEmitter();
  pOther->m_uBins = 2;
  system.AddBehavior(pMine);
  system.AddBehavior(pOther);
  FaceAlongConstDir* pConst = new FaceAlongConstDir();
  // A mask of two bins: 1 | 4 shares a bit with pMine (1) and none with pOther (2).
  pConst->m_uBins = 1 | 4;
  pConst->m_Direction = {0.0f, 2.0f, 0.0f};
  pConst->Prepare();
  system.AddBehavior(pConst);
  // Binding comes after every AddBehavior, as the direction has to find the emitters already in
  // the system.
  system.BindBehaviors();
  EXPECT_TRUE(pMine->GetRenderSettings()->bFacesConstDirection);
  EXPECT_FLOAT_EQ(pMine->GetRenderSettings()->facingDirection.y, 1.0f);
  EXPECT_FALSE(pOther->GetRenderSettings()->bFacesConstDirection) << "foreign bins change nothing";
  EXPECT_EQ(pOther->GetRenderSettings()->facingDirection.y, 0.0f);
  Particle p;
  ParticleList list;
  pConst->InitParticle(p, list, nullptr);
  EXPECT_EQ(p.uFacingFlags, 0u) << "particles keep their billboards";
}

class FacingScriptTest : public ParticleScriptTest
{
};

TEST_F(FacingScriptTest, KeysAndClones)
{
  Describe(R"({ { name = "face", behaviors = {
      { class = "ParticleEmitter", bins = "A" },
      { class = "FacePoint", bins = "A", center = point(0, 0, 500) },
      { class = "FaceAlongConstDir", bins = "A", direction = point(300, 0, 400) } } } })");
  RenderObj* pSystem = Prototype("face");
  ASSERT_NE(pSystem, nullptr);
  // Script lengths are in hundredths, so 500 reads as 5. Behaviours keep the script's order, and
  // the reference cast throws if another class stands at the index.
  EXPECT_FLOAT_EQ(dynamic_cast<FacePoint&>(*pSystem->GetBehavior(1)).m_Centre.z, 5.0f);
  // (300, 0, 400) has length 500, which gives x = 0.6 once normalised.
  EXPECT_FLOAT_EQ(pSystem->GetBehavior(0)->GetRenderSettings()->facingDirection.x, 0.6f);
  RenderObj* pLive = PlaceAtOrigin("face");
  ASSERT_NE(pLive, nullptr);
  // The placed instance has its own emitter, so the constant direction must reach that one as well
  // as the prototype's.
  EXPECT_TRUE(pLive->GetBehavior(0)->GetRenderSettings()->bFacesConstDirection);
  pLive->Release();
}

} // namespace
