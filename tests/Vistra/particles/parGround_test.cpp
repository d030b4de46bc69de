// The ground displacers over a small world with a lake, the terrain
// gradient on flat and sloped ground, and emanation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/testGameWorld.h"
#include "common/testParticles.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/particles/parGround.h"

using namespace Vistra::Particles;

namespace {

const Corvel::Mat4F kIdentity = Corvel::Mat4Identity();

// A 33-sample world (96 m square), dry land at 10 m, and a lake at 15 m
// over the land east of x = 60 m.
class GroundTest : public GameWorldTest
{
protected:
  void SetUp() override
  {
    // The base fixture comes first, since the map file and the realm created from it rely on its
    // set-up.
    GameWorldTest::SetUp();
    WriteDisk("maps/Lake/mapdata.lua", "mapdata = {Width = 33, Height = 33}");
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Lake", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    // Heights are stored in centimetres, so 1000 is 10 m. Both height maps are filled alike, so
    // the ground is the same whichever one a lookup reads.
    std::fill_n(t.m_pVisHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, uint16_t(1000));
    std::fill_n(t.m_pHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, uint16_t(1000));
    for (int32_t y = 0; y < t.m_nWaterMapHeight; ++y)
      for (int32_t x = 0; x < t.m_nWaterMapWidth; ++x)
        t.m_pWaterMap[y * t.m_nWaterMapWidth + x] = x >= 5 ? 1500 : 0;
    // The displacers take no realm as an argument; they find the ground through this global.
    Pelgin::SetCurrentRealm(m_pRealm.get());
    SeedRandom(3);
  }

  void TearDown() override
  {
    // The global is cleared before the realm is destroyed, so it never points at a dead one.
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    GameWorldTest::TearDown();
  }

  // Heights rise 1 m every 3 m eastwards.
  void Ramp()
  {
    Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    for (int32_t y = 0; y < t.m_nHeightMapHeight; ++y)
      for (int32_t x = 0; x < t.m_nHeightMapWidth; ++x)
        t.m_pVisHeightMap[y * t.m_nHeightMapWidth + x] = uint16_t(1000 + 100 * x);
    // The lake is removed so that nothing covers the ramp.
    std::fill_n(t.m_pWaterMap, t.m_nWaterMapWidth * t.m_nWaterMapHeight, uint16_t(0));
  }

  static Particle At(float x, float y, bool bWorldSpace = true)
  {
    Particle p;
    // The z of 50 is far from any ground or water level used here, so a snapped particle is easy
    // to tell from one left alone.
    p.position = {x, y, 50.0f};
    p.bWorldSpace = bWorldSpace;
    p.nLifetime = 40;
    return p;
  }

  std::unique_ptr<Pelgin::Realm> m_pRealm;
  RenderObj m_System;
  ParticleList m_List;
};

TEST_F(GroundTest, TerrainBirthPlacesWithinTheRangeAboveTheGround)
{
  DisplacerTerrainBirth birth;
  birth.m_fRangeMin = 0.5f;
  birth.m_fRangeMax = 1.5f;
  float fLow = 100.0f, fHigh = 0.0f;
  for (int i = 0; i < 500; ++i) {
    Particle p = At(10.0f, 20.0f);
    birth.InitParticle(p, m_List, nullptr);
    fLow = std::min(fLow, p.position.z);
    fHigh = std::max(fHigh, p.position.z);
    // The random offset is drawn at birth and kept on the particle, and its height is the ground's
    // 10 m plus that offset.
    ASSERT_FLOAT_EQ(p.position.z, 10.0f + p.fDisplacement);
  }
  EXPECT_GE(fLow, 10.5f);
  EXPECT_LT(fHigh, 11.5f);
  // The range is 1 m wide, so 500 draws must cover most of it and not repeat one value.
  EXPECT_GT(fHigh - fLow, 0.9f);
  EXPECT_EQ(birth.GetPhase(), kPhaseBirth);

  // A particle in the carrier's axes: its z is measured from the carrier.
  birth.SetTransform(Corvel::Mat4Translation(10.0f, 20.0f, 4.0f), kIdentity, kIdentity);
  Particle local = At(0.0f, 0.0f, false);
  birth.InitParticle(local, m_List, nullptr);
  // The local origin stands over world (10, 20), where the ground is at 10. Taking off the
  // carrier's own height of 4 gives the local z.
  EXPECT_FLOAT_EQ(local.position.z, 10.0f + local.fDisplacement - 4.0f);
}

TEST_F(GroundTest, EachGetterStandsOnItsOwnGround)
{
  struct Case
  {
    const char* pName;
    std::unique_ptr<GroundDisplacer> pDisplacer;
    float fDry, fWet; // heights at 10 m and at 80 m east; -1 ends the particle
  };
  // Terrain refuses ground under water and ends the particle there. Water alone reports 0 over dry
  // land, and surface takes the lake where there is one and the land elsewhere. No range is set,
  // so the heights are exact.
  Case cases[] = {{"terrain", std::make_unique<DisplacerTerrain>(), 10.0f, -1.0f},
                  {"water", std::make_unique<DisplacerWater>(), 0.0f, 15.0f},
                  {"surface", std::make_unique<DisplacerSurface>(), 10.0f, 15.0f}};
  for (Case& c : cases) {
    Particle p = At(10.0f, 30.0f);
    c.pDisplacer->InitParticle(p, m_List, nullptr);
    EXPECT_FLOAT_EQ(p.position.z, c.fDry) << c.pName;
    p.position.x = 80.0f; // moved over the lake; the life step snaps again
    p.nAge = 3;
    c.pDisplacer->UpdateParticle(p, m_System);
    if (c.fWet < 0.0f) {
      // A displacer does not remove a particle itself; it raises the age from 3 to the lifetime of
      // 40 and counts it.
      EXPECT_EQ(p.nAge, p.nLifetime) << c.pName << ": ended, removed at the next step";
      EXPECT_FLOAT_EQ(p.position.z, 10.0f) << "left where it was";
      EXPECT_EQ(c.pDisplacer->GetEndedCount(), 1);
    } else {
      EXPECT_FLOAT_EQ(p.position.z, c.fWet) << c.pName;
      EXPECT_EQ(p.nAge, 3);
    }
  }
}

TEST_F(GroundTest, WithoutARealmParticlesAreLeftAlone)
{
  Pelgin::SetCurrentRealm(nullptr);
  DisplacerSurfaceBirth birth;
  TerrainGradient gradient;
  // A factor of 0 would stop the particle if the gradient ran, so a velocity still at 1 shows that
  // it did nothing.
  gradient.m_fPrevSpeed = 0.0f;
  Particle p = At(80.0f, 30.0f);
  p.velocity = {1.0f, 0.0f, 0.0f};
  birth.InitParticle(p, m_List, nullptr);
  gradient.UpdateParticle(p, m_System);
  EXPECT_FLOAT_EQ(p.position.z, 50.0f);
  EXPECT_FLOAT_EQ(p.velocity.x, 1.0f);
}

TEST_F(GroundTest, GradientDampsAndSlidesDownhill)
{
  TerrainGradient gradient;
  gradient.m_fPrevSpeed = -1.0f;
  // Prepare raises the negative factor to 0. On flat ground nothing is added, so all of the old
  // velocity, z included, is lost.
  gradient.Prepare();
  EXPECT_EQ(gradient.m_fPrevSpeed, 0.0f);
  Particle p = At(10.0f, 30.0f);
  p.velocity = {3.0f, -2.0f, 1.0f};
  gradient.UpdateParticle(p, m_System);
  EXPECT_EQ(Corvel::Vec3Length(p.velocity), 0.0f) << "flat ground: stops at once";

  Ramp();
  // A factor of 1 keeps the old velocity, but this particle starts at rest, so all it has
  // afterwards comes from the slope.
  gradient.m_fPrevSpeed = 1.0f;
  gradient.m_fGradSpeed = 2.0f;
  Particle slope = At(30.0f, 30.0f);
  gradient.UpdateParticle(slope, m_System);
  EXPECT_LT(slope.velocity.x, 0.0f) << "down the slope, westwards";
  EXPECT_NEAR(slope.velocity.y, 0.0f, 1e-6f);
  EXPECT_LT(slope.velocity.z, 0.0f);
  // West and down are both negative, so the ratio is positive and equals the ramp's rise of 1 m in
  // 3 m.
  EXPECT_NEAR(slope.velocity.z / slope.velocity.x, 1.0f / 3.0f, 0.01f) << "along the ground";
  Particle local = At(30.0f, 30.0f, false);
  gradient.UpdateParticle(local, m_System);
  EXPECT_EQ(Corvel::Vec3Length(local.velocity), 0.0f) << "object-space particles are left alone";
}

TEST(EmanateTest, CopiesFromAMatchingParticleOrEndsTheNewOne)
{
  SeedRandom(9);
  // The list holds the particle being born as well as the possible sources, and target bins decide
  // which of them may be copied.
  ParticleList list(3);
  list[0].uBins = 2; // B: the only source
  list[0].position = {1.0f, 2.0f, 3.0f};
  list[0].fAngle = 45.0f;
  list[0].uColor = 0x80123456u;
  list[0].afSize[0] = 7.0f;
  list[1].uBins = 1;
  list[2].uBins = 1; // the particle being born
  list[2].uColor = 0xFFABCDEFu;
  list[2].nLifetime = 20;

  struct Case
  {
    bool bColor, bAlpha;
    uint32_t uColor;
  };
  // Alpha is the top byte and colour the lower three, each copied on its own. Alpha alone gives
  // 0x80 from the source over the newborn's own ABCDEF.
  const Case cases[] = {{true, true, 0x80123456u}, {false, true, 0x80ABCDEFu}, {true, false, 0xFF123456u},
                        {false, false, 0xFFABCDEFu}};
  for (const Case& c : cases) {
    Emanate emanate;
    emanate.m_uTargetBins = 2;
    emanate.m_bCopyColor = c.bColor;
    emanate.m_bCopyAlpha = c.bAlpha;
    // A fresh copy for each case, so that one result does not become the next case's starting
    // colour.
    Particle p = list[2];
    emanate.InitParticle(p, list, nullptr);
    EXPECT_EQ(p.uColor, c.uColor) << c.bColor << c.bAlpha;
    EXPECT_FLOAT_EQ(p.position.y, 2.0f);
    EXPECT_FLOAT_EQ(p.fAngle, 45.0f);
    EXPECT_EQ(p.afSize[0], 0.0f) << "size not asked for";
  }

  Emanate none;
  none.m_uTargetBins = 4; // C: nobody
  Particle& born = list[2];
  none.InitParticle(born, list, nullptr);
  // With no source the age is set to one more than the lifetime of 20. The position stays as it
  // was.
  EXPECT_EQ(born.nAge, 21) << "ends at the next step";
  EXPECT_FLOAT_EQ(born.position.x, 0.0f);
}

class EmanateScriptTest : public ParticleScriptTest
{
};

TEST_F(EmanateScriptTest, KeysAndDefaults)
{
  Describe(R"({ { name = "e", behaviors = {
      { class = "ParticleEmitter", bins = "A" },
      { class = "Emanate", bins = "A", target_bins = "BC", copy_pos = false, copy_alpha = true },
      { class = "Emanate", bins = "A" },
      { class = "DisplacerWaterBirth", bins = "A", range_min = 250, range_max = 750 },
      { class = "TerrainGradientVelocity", bins = "A", grad_speed = 500 } } } })");
  RenderObj* pSystem = Prototype("e");
  ASSERT_NE(pSystem, nullptr);
  auto& e = dynamic_cast<Emanate&>(*pSystem->GetBehavior(1));
  // Letters map to bits from A = 1, so "BC" is 2 | 4 = 6.
  EXPECT_EQ(e.m_uTargetBins, 6u);
  EXPECT_FALSE(e.m_bCopyPosition);
  // Position and rotation are copied unless the script says no, while a missing target_bins leaves
  // an empty mask.
  EXPECT_TRUE(e.m_bCopyRotation);
  EXPECT_TRUE(e.m_bCopyAlpha);
  EXPECT_EQ(dynamic_cast<Emanate&>(*pSystem->GetBehavior(2)).m_uTargetBins, 0u);
  auto& water = dynamic_cast<DisplacerWaterBirth&>(*pSystem->GetBehavior(3));
  // Ranges and gradient speeds are in thousandths: 750 reads as 0.75 and 500 as 0.5.
  EXPECT_FLOAT_EQ(water.m_fRangeMax, 0.75f);
  EXPECT_STREQ(water.GetClassName(), "DisplacerWaterBirth");
  auto& gradient = dynamic_cast<TerrainGradient&>(*pSystem->GetBehavior(4));
  EXPECT_FLOAT_EQ(gradient.m_fPrevSpeed, 1.0f);
  EXPECT_FLOAT_EQ(gradient.m_fGradSpeed, 0.5f);
}

} // namespace
