// Size curves, colour curves in packed HSV, fades, spin and texture frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/testLogCapture.h"
#include "common/testParticles.h"
#include "Corvel/core/crText.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parVisual.h"

using namespace Vistra::Particles;

namespace {

// Built on the first call and shared by the tests that call it, so none of them may change it. It
// has no behaviours added; the curves tested with it use only the particle's age and lifetime.
RenderObj& System20()
{
  static RenderObj* s_pSystem = [] {
    RenderObj* p = new RenderObj();
    p->SetSimulFps(20);
    return p;
  }();
  return *s_pSystem;
}

// Sets just age and lifetime, both counted in simulation steps; a lifetime of 0 stands for an
// endless particle. Whatever else a behaviour reads, such as uColorKey, has to be filled by the
// test or by InitParticle.
Particle Aged(int32_t nAge, int32_t nLifetime)
{
  Particle p;
  p.nAge = nAge;
  p.nLifetime = nLifetime;
  return p;
}

TEST(ResizeTest, CurvesWithAndWithoutAMiddle)
{
  struct Case
  {
    float fMiddlePoint;
    int32_t nLifetime;
    std::vector<float> sizes; // by age from 0
  };
  // With a middle the size runs in two straight pieces that meet at step m. For a life of 10 and a
  // middle at 0.5, age 3 gives 1 + 2 * 3/5 = 2.2 and age 6 gives 3 - 3 * 1/5 = 2.4. With m = 1 the
  // second piece has 9 steps, so age 2 gives 3 - 3/9.
  const Case cases[] = {
      {-1.0f, 4, {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}},
      {0.5f, 10, {1.0f, 1.4f, 1.8f, 2.2f, 2.6f, 3.0f, 2.4f, 1.8f, 1.2f, 0.6f, 0.0f}}, // m = 5
      {0.0f, 10, {1.0f, 3.0f, 2.6666667f}},                                            // 0.01: m raised to 1
      {-1.0f, 0, {1.0f, 1.0f}},                                                       // infinite: the start
  };
  for (const Case& c : cases) {
    Resize resize;
    resize.afStartMin[0] = resize.afStartMax[0] = 1.0f;
    resize.afMiddle[0] = 3.0f;
    resize.afEnd[0] = 0.0f;
    // A negative point switches the middle off: the first case runs straight from 1 to 0 and the
    // middle size of 3 never shows.
    resize.afMiddlePoint[0] = c.fMiddlePoint;
    resize.Prepare();
    ParticleList list;
    Particle p = Aged(0, c.nLifetime);
    resize.InitParticle(p, list, nullptr);
    for (size_t age = 0; age < c.sizes.size(); ++age) {
      p.nAge = int32_t(age);
      resize.UpdateParticle(p, System20());
      EXPECT_NEAR(p.afSize[0], c.sizes[age], 1e-5f) << c.fMiddlePoint << " age " << age;
      // Only index 0 was configured, so without m_bNonSquare the second axis must copy the first
      // instead of running its own curve.
      EXPECT_EQ(p.afSize[1], p.afSize[0]) << "square";
    }
  }
}

// The two axes run separate curves. The first goes from 1 to 1 and stays put; the second falls
// from 4 to 0 over 8 steps, so at age 2 it is 4 * (1 - 2/8) = 3.
TEST(ResizeTest, NonSquareSizesDrawTheirOwnStart)
{
  Resize resize;
  resize.m_bNonSquare = true;
  resize.afStartMin[0] = resize.afStartMax[0] = 1.0f;
  resize.afStartMin[1] = resize.afStartMax[1] = 4.0f;
  resize.afEnd[0] = 1.0f;
  resize.afEnd[1] = 0.0f;
  ParticleList list;
  Particle p = Aged(0, 8);
  resize.InitParticle(p, list, nullptr);
  EXPECT_EQ(p.afBirthSize[1], 4.0f);
  p.nAge = 2;
  resize.UpdateParticle(p, System20());
  EXPECT_FLOAT_EQ(p.afSize[0], 1.0f);
  EXPECT_FLOAT_EQ(p.afSize[1], 3.0f);
}

// The packed key holds hue in the top 12 bits, then 10 bits each of saturation and value. The 12
// bits leave room above the largest real hue, 1019, for 4095, which marks a grey that has no hue.
uint32_t HueOf(uint32_t uHSV)
{
  return uHSV >> 20;
}

// Colours set as HSV parts directly: hue, saturation 1020, value 1020.
void SetHue(Colorize& colorize, int32_t nSlot, int32_t nHue)
{
  colorize.m_anHue[nSlot] = nHue;
  colorize.m_anSat[nSlot] = 1020;
  colorize.m_anValue[nSlot] = 1020;
}

TEST(ColorizeTest, HueTakesTheShortWayAcrossZero)
{
  Colorize colorize;
  colorize.m_nType = Colorize::kToEnd;
  SetHue(colorize, Colorize::kEnd, 1000);
  Particle p = Aged(0, 20);
  // InitParticle is not called here, so the start colour is packed by hand into the key that
  // ColorAt reads.
  p.uColorKey = 10u << 20 | 1020u << 10 | 1020u;
  std::vector<uint32_t> hues;
  // The wheel has 1020 hues. From 10 to 1000 is +990, more than half a turn, so the hue goes down
  // 30 steps instead, through 0 and 1019. Age 20 is included because the end hue is reached only
  // there.
  for (p.nAge = 0; p.nAge <= 20; ++p.nAge)
    hues.push_back(HueOf(colorize.ColorAt(p)));
  EXPECT_EQ(hues.front(), 10u);
  EXPECT_EQ(hues.back(), 1000u);
  EXPECT_NE(std::find(hues.begin(), hues.end(), 1019u), hues.end()) << "through 0 to 1019";
  for (uint32_t h : hues)
    EXPECT_TRUE(h <= 10u || h >= 1000u) << h;

  SetHue(colorize, Colorize::kEnd, 10);
  p.uColorKey = 1000u << 20 | 1020u << 10 | 1020u;
  // Half of the life has passed, so half of the difference is applied: 1000 - 990/2 = 505.
  p.nAge = 10;
  EXPECT_EQ(HueOf(colorize.ColorAt(p)), 505u) << "-990 is not turned round: down through 500";
}

TEST(ColorizeTest, StartColoursThroughMiddleAndGrey)
{
  Colorize colorize;
  // Equal bounds leave the random draw between the two start colours only one result.
  colorize.m_aColor[Colorize::kStartMin].Set(0xFF0000);
  colorize.m_aColor[Colorize::kStartMax].Set(0xFF0000);
  colorize.m_aColor[Colorize::kMiddle].Set(0x808080); // grey: no saturation
  colorize.m_aColor[Colorize::kEnd].Set(0x0000FF);
  colorize.Prepare();
  ParticleList list;
  Particle p = Aged(0, 10);
  // An alpha that is neither 0 nor 255 shows up any write beyond the low 24 bits.
  p.uColor = 0x7F000000u;
  colorize.InitParticle(p, list, nullptr);
  EXPECT_EQ(p.uColor, 0x7FFF0000u) << "red, alpha kept";
  colorize.m_nType = Colorize::kThroughMiddle;
  colorize.m_fMiddle = 0.5f;
  p.nAge = 5;
  colorize.UpdateParticle(p, System20());
  EXPECT_EQ(HueOf(colorize.ColorAt(p)), 4095u) << "grey at the middle";
  EXPECT_EQ(p.uColor, 0x7F808080u);
  p.nAge = 10;
  colorize.UpdateParticle(p, System20());
  EXPECT_EQ(p.uColor, 0x7F0000FFu);
  // uColor is blue by now, so the red expected below has to come from the start colour remembered
  // at birth, not from the current one.
  p.nLifetime = 0;
  colorize.UpdateParticle(p, System20());
  EXPECT_EQ(p.uColor, 0x7FFF0000u) << "an endless particle keeps its start colour";
}

TEST(FadeInOutTest, AlphaCurveInStepsOfTheConfiguredRate)
{
  FadeInOut fade;
  fade.m_fFadeInTime = 1.0f;   // 8 steps at the default 8
  fade.m_fFadeOutTime = 0.5f;  // 4 steps
  fade.m_nFadeInAlpha = 200;
  fade.m_nFadeOutAlpha = 100;
  fade.Prepare();
  EXPECT_EQ(fade.m_nFadeInSteps, 8);
  struct Case
  {
    int32_t nAge, nLife, nAlpha;
  };
  // Fade-in is 200 * age/8, so age 4 gives 100. Fade-out is 100 * steps left/4, so 18 of 20 gives
  // 50 and 9 of 10 gives 25. A life of 0 skips both ramps and shows 200 at once, even at age 5.
  const Case cases[] = {{0, 20, 0},   {4, 20, 100},  {8, 20, 200}, {16, 20, 100}, {18, 20, 50},
                        {20, 20, 0},  {5, 0, 200},   {4, 10, 100}, {9, 10, 25}};
  for (const Case& c : cases)
    EXPECT_EQ(fade.AlphaAt(c.nAge, c.nLife), c.nAlpha) << c.nAge << " of " << c.nLife;
  fade.m_fFadeOutTime = 0.0f;
  fade.Prepare();
  EXPECT_EQ(fade.AlphaAt(8, 8), 100) << "no fade-out on a life no longer than the fade-in";

  Particle p = Aged(4, 20);
  p.uColor = 0xFF123456u;
  fade.UpdateParticle(p, System20());
  // Age 4 of 8 fade-in steps gives alpha 100, which is 0x64; the colour bytes stay as they were.
  EXPECT_EQ(p.uColor, 0x64123456u);
  fade.m_fFadeInTime = 0.0f;
  // Times become step counts in Prepare, so a changed time needs another call before it counts.
  fade.Prepare();
  ParticleList list;
  fade.InitParticle(p, list, nullptr);
  EXPECT_EQ(p.uColor >> 24, 200u) << "no fade-in: born at the fade-in alpha";
}

TEST(RotateTest, SpinChangesFromStartAwayFromEnd)
{
  struct Case
  {
    float fStart, fEnd, fAfter; // turns per minute; degrees per second after 10 of 10 steps
  };
  const Case cases[] = {{10.0f, 10.0f, 60.0f}, {10.0f, 0.0f, 120.0f}};
  for (const Case& c : cases) {
    Rotate rotate;
    rotate.m_fStartMin = rotate.m_fStartMax = c.fStart;
    rotate.m_fEndMin = rotate.m_fEndMax = c.fEnd;
    rotate.Prepare();
    ParticleList list;
    Particle p = Aged(0, 10);
    rotate.InitParticle(p, list, nullptr);
    // One turn per minute is 360/60 = 6 degrees per second, so 10 becomes 60.
    EXPECT_FLOAT_EQ(p.fAngularVelocity, c.fStart * 6.0f);
    // The age stays 0 throughout: the change builds up in fAngularVelocity with each call, so the
    // number of updates matters.
    for (int i = 0; i < 10; ++i)
      rotate.UpdateParticle(p, System20());
    EXPECT_NEAR(p.fAngularVelocity, c.fAfter, 1e-3f);
  }
}

TEST(TextureFrameTest, PickedFramesByMode)
{
  struct Case
  {
    int32_t nMode, nColumns, nRows;
    const char* pFrames; // column and row per birth
  };
  // Frames run along the columns first, then down the rows. Ping-pong shows both end frames twice
  // in a row, and a column or row count below 1 is taken as 1.
  const Case cases[] = {
      {kAnimCycle, 2, 2, "00 10 01 11 00"},
      {kAnimPingPong, 2, 2, "00 10 01 11 11 01 10 00 00"},
      {kAnimCycleOnce, 2, 2, "00 00 00"},
      {kAnimCycle, 0, 0, "00 00"}, // an empty grid counts as one frame
      {kAnimPingPong, -1, 3, "00 01 02 02 01 00"},
  };
  for (const Case& c : cases) {
    PlainEmitter emitter;
    emitter.m_Settings.nFrameColumns = c.nColumns;
    emitter.m_Settings.nFrameRows = c.nRows;
    TexturePickFrame pick;
    pick.m_nMode = c.nMode;
    pick.Prepare();
    ParticleList list;
    std::string seen;
    // Each birth takes three characters except the last, which has no space after it; the + 1
    // makes up for that. "00 10 01 11 00" has 14, giving 5 births. The position in the sequence
    // lives in pick, so one object must serve them all.
    for (size_t i = 0; i < (std::strlen(c.pFrames) + 1) / 3; ++i) {
      Particle p;
      pick.InitParticle(p, list, &emitter);
      seen += (seen.empty() ? "" : " ") + std::to_string(p.nFrameColumn) + std::to_string(p.nFrameRow);
    }
    EXPECT_EQ(seen, c.pFrames) << c.nMode;
  }
  PlainEmitter grid;
  grid.m_Settings.nFrameColumns = 3;
  grid.m_Settings.nFrameRows = 2;
  TexturePickFrame random;
  ParticleList list;
  for (int i = 0; i < 200; ++i) {
    Particle p;
    random.InitParticle(p, list, &grid);
    ASSERT_LT(p.nFrameColumn, 3);
    ASSERT_LT(p.nFrameRow, 2);
  }
}

TEST(TextureFrameTest, AnimationFollowsTheFrameRate)
{
  struct Case
  {
    int32_t nMode;
    uint32_t uFps;
    const char* pColumns; // frame column after the update of age 1, 2, ...
  };
  // The frame number is age * fps / 20, rounded down: at 10 fps ages 1 to 6 give 0, 1, 1, 2, 2, 3.
  // Cycle Once then holds the last column, while ping-pong turns back after showing it twice.
  const Case cases[] = {{kAnimCycle, 20, "123012"}, {kAnimCycle, 10, "011223"}, {kAnimCycleOnce, 20, "123333"},
                        {kAnimPingPong, 20, "123321"}};
  for (const Case& c : cases) {
    RenderObj system;
    PlainEmitter* pEmitter = new PlainEmitter();
    pEmitter->m_Settings.nFrameColumns = 4;
    pEmitter->m_Settings.nFrameRows = 1;
    pEmitter->m_Settings.nSimulFps = 20;
    // UpdateParticle gets only the particle and the system, so the grid and simulation rate reach
    // it through this emitter; animate itself need not be added.
    system.AddBehavior(pEmitter);
    TextureAnimate animate;
    animate.m_nMode = c.nMode;
    animate.m_uFps = c.uFps;
    Particle p;
    std::string seen;
    for (p.nAge = 1; p.nAge <= int32_t(std::strlen(c.pColumns)); ++p.nAge) {
      animate.UpdateParticle(p, system);
      seen += std::to_string(p.nFrameColumn);
    }
    EXPECT_EQ(seen, c.pColumns) << c.nMode << " at " << c.uFps;
  }
}

class VisualScriptTest : public ParticleScriptTest
{
};

TEST_F(VisualScriptTest, KeysModesAndAnUnknownColourType)
{
  Describe(R"({ { name = "v", behaviors = {
      { class = "ParticleEmitter", bins = "A" },
      { class = "ParticleBehaviorResize", bins = "A", start_size_min = 500, mid_point = 2000, end_size = 3000 },
      { class = "ParticleBehaviorColorize", bins = "A", type = "Rainbow", start_color_min = 0xFFFF0000,
        end_color = Dyn(4), middle_pos = 250 },
      { class = "ParticleBehaviorFadeInOut", bins = "A", fade_in_time = 500, fade_in_alpha = 255 },
      { class = "ParticleBehaviorRotate", bins = "A", start_rpm_max = 1000 },
      { class = "ParticleBehaviorPickFrame", bins = "A", anim_type = "Ping-Pong" },
      { class = "ParticleBehaviorAnimate", bins = "A", anim_type = "Cycle Once", fps = 12 } } } })");
  // Started before Prototype, because building the system is what reports the unknown colour type.
  // That type is not fatal: the system is still made, with kStartOnly.
  Corvel::Test::ScopedLogCapture log;
  RenderObj* pSystem = Prototype("v");
  ASSERT_NE(pSystem, nullptr);
  // Indices follow the script's list, with the emitter at 0. A cast to a reference throws on a
  // wrong class, so a mixed-up order fails the test.
  auto& resize = dynamic_cast<Resize&>(*pSystem->GetBehavior(1));
  EXPECT_FLOAT_EQ(resize.afStartMin[0], 0.5f);
  // Script numbers are thousandths, so 2000 means 2.0, which is cut to 0.99 to keep the middle
  // before the end of life. The second axis was not given and keeps -1, no middle.
  EXPECT_FLOAT_EQ(resize.afMiddlePoint[0], 0.99f);
  EXPECT_EQ(resize.afMiddlePoint[1], -1.0f);
  auto& colorize = dynamic_cast<Colorize&>(*pSystem->GetBehavior(2));
  EXPECT_EQ(colorize.m_nType, Colorize::kStartOnly);
  EXPECT_EQ(uint32_t(colorize.m_aColor[0].Get()), 0xFFFF0000u);
  EXPECT_EQ(colorize.m_anSat[0].load(), 1020);
  // Dyn(4) is kept as an index rather than a fixed colour.
  EXPECT_EQ(colorize.m_aColor[3].nIndex, 4);
  EXPECT_FLOAT_EQ(colorize.m_fMiddle, 0.25f);
  EXPECT_NE(log.Text().find("Unsupported colorization type Rainbow specified in particle system v"),
            std::string::npos);
  // 500 is half a second, and at 8 steps a second that makes 4.
  EXPECT_EQ(dynamic_cast<FadeInOut&>(*pSystem->GetBehavior(3)).m_nFadeInSteps, 4);
  EXPECT_FLOAT_EQ(dynamic_cast<Rotate&>(*pSystem->GetBehavior(4)).m_fStartMax, 60.0f);
  EXPECT_EQ(dynamic_cast<TexturePickFrame&>(*pSystem->GetBehavior(5)).m_nMode, kAnimPingPong);
  auto& animate = dynamic_cast<TextureAnimate&>(*pSystem->GetBehavior(6));
  EXPECT_EQ(animate.m_nMode, kAnimCycleOnce);
  EXPECT_EQ(animate.m_uFps, 12u);
}

} // namespace
