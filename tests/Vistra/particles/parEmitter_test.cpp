// The emitter's counts per step (per second, per metre, density, fade and
// cap), its clamps and shader names, and the Rename behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/testParticles.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parRename.h"

using namespace Vistra::Particles;

namespace {

// Steps scripted emitters at 20 steps a second and counts the particles born, so that each
// expected number follows from a rate, a distance, a density, a fade or a cap. Fountain wraps
// extra Lua keys into a one-emitter system, loads it and places it; Counts or a test's own loop
// then advances it with times 50 ms apart. Counts needs an instance that has not been stepped,
// because it starts at 50 ms and expects the step number to match. The remaining tests read
// clamped values from a prototype, follow a Rename behaviour or compare render settings directly.
class EmitterTest : public ParticleScriptTest
{
protected:
  // A fountain whose one emitter has the given extra keys (Lua text).
  RenderObj* Fountain(const std::string& keys)
  {
    // The high live count keeps the cap out of tests that don't study it. The cap test repeats
    // that key in its extra text and relies on the later value taking effect.
    Describe(R"({ { name = "f", behaviors = { { class = "ParticleEmitter", bins = "A",
                   max_live_count = 100000, simul_fps = 20, )" + keys + " } } } }");
    Load();
    return PlaceAtOrigin("f");
  }

  // The cast is unchecked, so behaviour 0 must be an emitter, as it is in what Fountain builds.
  static PlainEmitter& Emitter(RenderObj& instance) { return *static_cast<PlainEmitter*>(instance.GetBehavior(0)); }

  // The particles born in each step, indexed by the steps since the start
  // (the first step after placing is step 1; index 0 stays 0).
  static std::vector<int> Counts(RenderObj& instance, int nSteps)
  {
    std::vector<int> counts(size_t(nSteps) + 1, 0);
    for (int s = 1; s <= nSteps; ++s) {
      EXPECT_TRUE(StepNext(instance, 50 * s));
      EXPECT_EQ(instance.GetStepsDone(), s);
      // Counting by birth step keeps older survivors out, but a particle that is gone by the end
      // of its birth step would be missed.
      for (const Particle& p : instance.GetParticles())
        counts[size_t(s)] += p.nBirthStep == s;
    }
    return counts;
  }
};

TEST_F(EmitterTest, OneAndAHalfPerSecondAlternatesOneAndTwoEvenlySpread)
{
  // Rates are given in hundredths, so 150 means 1.5 particles a second.
  RenderObj* pInstance = Fountain("parts_per_sec = 150");
  ASSERT_NE(pInstance, nullptr);
  // 99 steps plus the unused index 0 fill 100 slots, five seconds of 20. The sum is 7 of the 7.5
  // asked for; the last half is still owed.
  std::vector<int> counts = Counts(*pInstance, 99);
  std::vector<int> perSecond(5, 0);
  for (int s = 0; s < 100; ++s)
    perSecond[size_t(s / 20)] += counts[size_t(s)];
  EXPECT_EQ(perSecond, (std::vector<int>{1, 2, 1, 2, 1}));
  for (int second = 0; second < 5; ++second) {
    int nLast = counts[size_t(second * 20 + 19)];
    EXPECT_EQ(nLast, 1) << "second " << second << ": the last step always gets one";
    if (perSecond[size_t(second)] == 2) {
      EXPECT_EQ(counts[size_t(second * 20 + 9)], 1) << "second " << second << ": the other falls mid-second";
    }
  }
}

TEST_F(EmitterTest, PerMetreEmitsOnlyForWholeMetresMovedAndNoneAtFirst)
{
  RenderObj* pInstance = Fountain("parts_per_meter = 100");
  ASSERT_NE(pInstance, nullptr);
  // Positions along x (metres) before each step; the first transform starts the path.
  const float afX[] = {10.0f, 10.5f, 11.4f, 12.6f, 12.6f, 15.1f};
  // Whole metres are taken from each step's own move and the rest is dropped: moves of 0.5 and 0.9
  // emit nothing although they add up to 1.4, 1.2 emits one and 2.5 emits two.
  const int anWanted[] = {0, 0, 0, 1, 0, 2};
  for (size_t i = 0; i < std::size(afX); ++i) {
    Corvel::Mat4F world = Corvel::Mat4Translation(afX[i], 0.0f, 0.0f);
    pInstance->SetTransform(world, Corvel::Mat4Identity(), Corvel::Mat4Identity());
    int nBefore = pInstance->GetParticleCount();
    ASSERT_TRUE(StepNext(*pInstance, 50 * int(i + 1)));
    EXPECT_EQ(pInstance->GetParticleCount() - nBefore, anWanted[i]) << "step " << i;
  }
}

TEST_F(EmitterTest, DensityHalvesOnlyAboveADozenLiveAndNeverBelowIt)
{
  struct Case
  {
    int nLifetimeMs;
    int nWantedPerSecond; // 20 per second asked, density 50
  };
  // 2 s: 40 live -> halved to 10/s; 1 s: 20 live -> halved but kept at 12
  // live (12/s); 0.5 s: 10 live -> not thinned.
  const Case cases[] = {{2000, 10}, {1000, 12}, {500, 20}};
  for (const Case& c : cases) {
    RenderObj* pInstance = Fountain("parts_per_sec = 2000, lifetime_min = " + std::to_string(c.nLifetimeMs) +
                                    ", lifetime_max = " + std::to_string(c.nLifetimeMs));
    ASSERT_NE(pInstance, nullptr);
    // The density belongs to the manager and not to the instance, so it is put back to 100 at the
    // end of each round.
    GetManager()->SetDensityPercent(50);
    int nEmitted = 0;
    // One second of births is summed, not the live particles: with a 500 ms lifetime, about half
    // of the 20 born have died by the end.
    for (int n : Counts(*pInstance, 20))
      nEmitted += n;
    EXPECT_EQ(nEmitted, c.nWantedPerSecond) << "lifetime " << c.nLifetimeMs;
    GetManager()->SetDensityPercent(100);
  }
}

TEST_F(EmitterTest, DistanceFadeFullToNineMetresHalfAtTwentyNoneAtThirty)
{
  struct Case
  {
    float fDistance;
    float fLow, fHigh;
  };
  // With a fade from 10 to 30 m, 20 m is the midpoint. The bands leave room for the curve's exact
  // shape, but at 80 m the fade must be exactly 0.
  const Case cases[] = {{0.0f, 1.0f, 1.0f}, {9.0f, 0.999f, 1.0f}, {20.0f, 0.45f, 0.55f}, {30.0f, 0.0f, 0.001f},
                        {80.0f, 0.0f, 0.0f}};
  RenderObj* pInstance = Fountain("parts_per_sec = 2000, emit_fade = { from = 10, to = 30 }");
  ASSERT_NE(pInstance, nullptr);
  for (const Case& c : cases) {
    // The camera sits at the origin; the system stands fDistance metres away.
    Corvel::Mat4F world = Corvel::Mat4Translation(c.fDistance, 0.0f, 0.0f);
    pInstance->SetTransform(world, Corvel::Mat4Identity(), Corvel::Mat4Identity());
    // Read without a step in between, so SetTransform itself has to refresh the fade.
    float fFade = Emitter(*pInstance).GetFade();
    EXPECT_GE(fFade, c.fLow) << c.fDistance << " m";
    EXPECT_LE(fFade, c.fHigh) << c.fDistance << " m";
  }
  // The loop ended at 80 m; this returns to the very end of the fade, where a tiny remainder is
  // tolerated but must not yield a particle within a second.
  pInstance->SetTransform(Corvel::Mat4Translation(30.0f, 0.0f, 0.0f), Corvel::Mat4Identity(), Corvel::Mat4Identity());
  for (int n : Counts(*pInstance, 20))
    EXPECT_EQ(n, 0);
}

TEST_F(EmitterTest, LiveCapHoldsAndDeathsMakeRoom)
{
  // 40 a second living 0.25 s would settle at about 10 particles, so the cap of 7 really bites.
  RenderObj* pInstance = Fountain("parts_per_sec = 4000, lifetime_min = 250, lifetime_max = 250, max_live_count = 7");
  ASSERT_NE(pInstance, nullptr);
  int nMost = 0;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(StepNext(*pInstance, 50 * (i + 1)));
    nMost = std::max(nMost, pInstance->GetParticleCount());
    // Over 40 steps particles die many times over; a live count that missed deaths would drift
    // from the list and choke off emission.
    EXPECT_EQ(Emitter(*pInstance).GetLiveCount(), pInstance->GetParticleCount());
  }
  EXPECT_EQ(nMost, 7);
}

TEST_F(EmitterTest, ReadsClampsAndShaderNames)
{
  // The values lie outside their ranges or have the wrong type, to show the limits: alpha 0 to
  // 255, drawing order at most 10, size at least 0 and rate at least 1.
  Describe(R"({ { name = "s", behaviors = {
      { class = "ParticleEmitter", alpha = { from = 300, to = -5 }, shader = "Add Light", drawing_order = 12,
        size_min = -4, simul_fps = 0, frames = point(4, 2), bins = {} },
      { class = "ParticleEmitter", shader = "Glow", frames = "x", mask = "ab" } } } })");
  RenderObj* pProto = Prototype("s");
  ASSERT_NE(pProto, nullptr);
  auto& first = *static_cast<PlainEmitter*>(pProto->GetBehavior(0));
  auto& second = *static_cast<PlainEmitter*>(pProto->GetBehavior(1));
  EXPECT_EQ(first.m_nAlphaFrom, 255);
  EXPECT_EQ(first.m_nAlphaTo, 0);
  EXPECT_EQ(first.m_Settings.nShaderMode, kAddLight);
  EXPECT_EQ(first.m_Settings.nDrawingOrder, 10);
  EXPECT_EQ(first.m_fSizeMin, 0.0f);
  EXPECT_EQ(first.m_Settings.nSimulFps, 1);
  EXPECT_EQ(first.m_Settings.nFrameColumns, 4);
  EXPECT_EQ(first.m_Settings.nFrameRows, 2);
  EXPECT_EQ(first.m_uBins, 0u) << "a bins value that is no string gives 0";
  EXPECT_EQ(second.m_Settings.nShaderMode, kBlend) << "an unknown shader keeps Blend";
  EXPECT_EQ(second.m_Settings.nFrameColumns, 0);
  // Each letter is one bit, and lower case gives the same bits as the capitals used for bins: a is
  // 1, b is 2.
  EXPECT_EQ(second.m_uMask, 1u | 2u);
  // The first emitter was clamped to 1, so a result of 20 can't have come from it.
  EXPECT_EQ(pProto->GetSimulFps(), 20) << "the last emitter decides the rate";
}

TEST_F(EmitterTest, RenameAtHalfLifeMovesBinsRestartsAgeAndBirthsAgain)
{
  // The cap of 1 leaves a single particle to follow. Its life is 1000 ms, or 20 steps, and the
  // Rename acts at 500 ms.
  Describe(R"({ { name = "r", behaviors = {
      { class = "ParticleEmitter", bins = "A", parts_per_sec = 2000, max_live_count = 1,
        lifetime_min = 1000, lifetime_max = 1000, simul_fps = 20 },
      { class = "Rename", bins = "A", life_time = 500, remove_bins = "A", add_bins = "B", reset_new_flag = 1 } } } })");
  Load();
  RenderObj* pInstance = PlaceAtOrigin("r");
  ASSERT_NE(pInstance, nullptr);
  ASSERT_TRUE(StepNext(*pInstance, 50));
  ASSERT_EQ(pInstance->GetParticleCount(), 1);
  // Stops at the step that changes the bins, so that the restarted age is still 0 when it is read.
  for (int i = 0; i < 9 && pInstance->GetParticles()[0].uBins == 1u; ++i)
    ASSERT_TRUE(StepNext(*pInstance, 100 + 50 * i));
  const Particle& p = pInstance->GetParticles()[0];
  EXPECT_EQ(p.uBins, 2u);
  EXPECT_EQ(p.nAge, 0);
  EXPECT_EQ(p.nLifetime, 20);
  // In bin B the Rename no longer acts: the particle lives out its full life.
  for (int i = 0; i < 19; ++i)
    ASSERT_TRUE(StepNext(*pInstance, 1000 + 50 * i));
  EXPECT_EQ(pInstance->GetParticleCount(), 1);
  EXPECT_EQ(pInstance->GetParticles()[0].nAge, 19);
}

TEST(RenderSettingsTest, MatchIgnoresTextureAndRatesButNotAFixedFacing)
{
  RenderSettings a, b;
  b.texture = "other.dds";
  b.nSimulFps = 5;
  b.nPresimTime = 300;
  EXPECT_TRUE(RenderSettings::Matches(a, b));
  // A fixed facing on one side is already a mismatch; once both sides have one, the directions
  // must agree as well.
  b.bFacesConstDirection = true;
  b.facingDirection = {0.0f, 0.0f, 1.0f};
  EXPECT_FALSE(RenderSettings::Matches(a, b));
  a.bFacesConstDirection = true;
  a.facingDirection = {0.0f, 1.0f, 0.0f};
  EXPECT_FALSE(RenderSettings::Matches(a, b));
  a.facingDirection = b.facingDirection;
  EXPECT_TRUE(RenderSettings::Matches(a, b));
}

} // namespace
