// Particle render objects and the particle renderer: ops per render group,
// sorting, textures, bounds, the object list, blend modes and shader keys,
// the index buffer and its budget, group sharing and the statistics line.
#include <gtest/gtest.h>

#include "common/testLogCapture.h"
#include "tests/Vistra/particles/parDrawFixture.h"
#include "Vistra/shader/reShaderKey.h"

using namespace Vistra;
using namespace ParticleDrawTest;

namespace {

// Drives particle render objects from Lua text to ops, vertices and submitted draws, and checks
// the renderer's buffers and the plain helper functions beside them. Most tests pass a description
// to Describe, take a ParRenderObj from Object and read its ops; each render group owns two
// neighbouring ops, billboards then oriented quads. The settings under Pelgin::Var::vistra are
// shared globals, so a test sets the particle budget before the renderer is made. The object list
// and the statistics counters are shared too, which is why tests measure from a base size or clear
// the counters first.
struct SortCase
{
  const char* pShader;
  bool bSort;
  // The expected NeedsSorting() result, which takes both a blending shader and the sort key.
  bool bWanted;
};

} // namespace

TEST_F(DrawTest, OnlyBlendingEmittersThatAskForItMakeTheObjectSort)
{
  // Add and Solid ask for sorting and are refused, while Blend without the key stays unsorted, so
  // neither condition is enough alone.
  const SortCase kCases[] = {
      {"Add", true, false}, {"Blend", true, true}, {"Blend", false, false}, {"Blend & Add", true, true},
      {"Solid", true, false}};
  std::string systems = "{";
  // Each row becomes a system of its own, s0 to s4, so the index finds it again below. The comma
  // after the last entry is legal in a Lua table.
  for (size_t i = 0; i < std::size(kCases); ++i)
    systems += "{ name = 's" + std::to_string(i) + "', behaviors = { { class = 'ParticleEmitter', shader = '" +
               kCases[i].pShader + "', sort = " + (kCases[i].bSort ? "true" : "false") + " } } },";
  Describe(systems + "}");
  for (size_t i = 0; i < std::size(kCases); ++i) {
    ParRenderObj& obj = Object(("s" + std::to_string(i)).c_str());
    EXPECT_EQ(obj.NeedsSorting(), kCases[i].bWanted) << kCases[i].pShader << " sort " << kCases[i].bSort;
  }
}

TEST_F(DrawTest, AGroupOfTwoTexturesKeepsBothAndDrawsTheFirst)
{
  // Grouping by anything but the texture: both emitters share group 0.
  Describe(R"({ { name = 'two', behaviors = {
      { class = 'ParticleEmitter', texture = 'a.dds' },
      { class = 'ParticleEmitter', texture = 'b.dds' } } } })");
  MakeRenderer();
  // An always-true test merges the two emitters although their textures differ. It has to be in
  // place before Object, because the ops are counted on the new object without any further step.
  Vistra::Particles::SetRenderGroupTest([](const Vistra::Particles::Behavior&, const Vistra::Particles::Behavior&) {
    return true;
  });
  ParRenderObj& obj = Object("two");
  ASSERT_EQ(obj.OpCount(), 2u) << "one group: billboards and oriented quads";
  const ParRenderOp& op = *obj.Op(0);
  // The merged group lists its textures in behaviour order, and the first of them becomes the
  // diffuse one.
  EXPECT_EQ(op.Textures, (std::vector<int32_t>{FakeTextureHandle("a.dds"), FakeTextureHandle("b.dds")}));
  EXPECT_EQ(op.nDiffuse, FakeTextureHandle("a.dds"));
  EXPECT_EQ(obj.Op(1)->uKind, 1);
}

TEST_F(DrawTest, TheRenderersGroupTestSplitsByTextureAndNormalMap)
{
  Describe(R"({ { name = 'g', behaviors = {
      { class = 'ParticleEmitter', texture = 'a.dds' },
      { class = 'ParticleEmitter', texture = 'a.dds' },
      { class = 'ParticleEmitter', texture = 'a.dds', normalmap = 'n.dds' },
      { class = 'ParticleEmitter', texture = 'b.dds' } } } })");
  ParRenderObj& obj = Object("g");
  Vistra::Particles::IRenderObj& inst = *obj.GetInstance();
  // Four emitters fall into three groups: the two plain a.dds ones together, a.dds with a normal
  // map, and b.dds.
  EXPECT_EQ(inst.GetBinCount(), 3);
  EXPECT_EQ(inst.GetBehaviorBin(0), inst.GetBehaviorBin(1));
  EXPECT_NE(inst.GetBehaviorBin(2), inst.GetBehaviorBin(0)) << "a normal map never shares with none";
  // Two ops per group make six. Group g starts at op 2 * g, so op 2 is the billboard op of the
  // normal-mapped group.
  EXPECT_EQ(obj.OpCount(), 6u);
  EXPECT_EQ(obj.Op(2)->nNormal, FakeTextureHandle("n.dds"));
}

TEST_F(DrawTest, AnUnknownSystemGivesAnObjectThatDrawsNothing)
{
  Describe("{}");
  ParRenderObj& obj = Object("missing");
  EXPECT_EQ(obj.GetInstance(), nullptr);
  EXPECT_EQ(obj.OpCount(), 0u);
  CountingQueue queue;
  // Without an instance, Render reports false, and the two calls after it must cope with the
  // missing instance and leave the queue empty.
  EXPECT_FALSE(obj.Render(&queue, 0, 1.0f, 0));
  obj.BuildVertices(Corvel::Mat4Identity());
  obj.Submit(&queue, 0, 1.0f, 0, {});
  EXPECT_TRUE(queue.Ops.empty());
}

TEST_F(DrawTest, AZeroFrontBoxGivesTwoOriginPoints)
{
  Describe("{ { name = 'z', behaviors = { { class = 'ParticleEmitter' } } } }");
  ParRenderObj& obj = Object("z");
  // The corners start away from the origin so that a GetBox that left its arguments untouched
  // would fail.
  Corvel::Point lo(5, 5, 5), hi(5, 5, 5);
  obj.GetBox(lo, hi);
  EXPECT_EQ(lo, Corvel::Point(0, 0, 0));
  EXPECT_EQ(hi, Corvel::Point(0, 0, 0));
}

TEST_F(DrawTest, DestroyingAMiddleObjectMovesTheLastIntoItsPlace)
{
  Describe("{ { name = 'z', behaviors = { { class = 'ParticleEmitter' } } } }");
  // The list is global and may already hold objects, so the positions below count from its present
  // size.
  size_t uBase = ParticleRenderObjects().size();
  Object("z");
  Object("z");
  ParRenderObj& last = Object("z");
  EXPECT_EQ(last.GetListIndex(), uBase + 2);
  // The freed slot is filled by the last object instead of shifting the rest, so that object's
  // stored index must follow. With a base of 0, the last object goes from index 2 to 1.
  Objects.erase(Objects.begin() + 1);
  ASSERT_EQ(ParticleRenderObjects().size(), uBase + 2);
  EXPECT_EQ(ParticleRenderObjects()[uBase + 1], &last);
  EXPECT_EQ(last.GetListIndex(), uBase + 1);
}

TEST(ParticleBlend, TheSixModesGiveTheirFactorsAndAdditiveClass)
{
  using namespace Vistra::vd3d;
  // Rows stand in mode order. The additive class can't be read from one factor: mode 5 has it
  // without a destination of ONE, and mode 4 lacks it although its source is ONE.
  const ParticleBlend kWanted[6] = {{D3DBLEND_ONE, D3DBLEND_ZERO, false},
                                    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false},
                                    {D3DBLEND_ONE, D3DBLEND_ONE, true},
                                    {D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE, true},
                                    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, false},
                                    {D3DBLEND_INVDESTCOLOR, D3DBLEND_DESTCOLOR, true}};
  for (int32_t m = 0; m < 6; ++m) {
    ParticleBlend b = ParticleBlendOf(m);
    EXPECT_EQ(b.uSrc, kWanted[m].uSrc) << m;
    EXPECT_EQ(b.uDest, kWanted[m].uDest) << m;
    EXPECT_EQ(b.bAdditive, kWanted[m].bAdditive) << m;
  }
}

TEST(ParticleShaders, KeyPacksModeKindNormalViewAndSoft)
{
  struct Case
  {
    uint8_t uKind;
    bool bNormal, bView, bSoft;
    int32_t nMode;
    uint32_t uKey, uFlags;
    const char* pDefines;
  };
  // The key is 16 * mode + kind + 2 * normal + 4 * view + 8 * soft: the last row gives 80 + 1 + 2
  // + 4 + 8 = 95. In the flags, modes 1 to 4 appear as mode << 27, mode 5 adds nothing, a normal
  // map adds 2 and view adds 0x8000. Softness shows up in the defines instead.
  const Case kCases[] = {{0, false, false, false, 0, 0, 0, ""},
                         {1, false, false, false, 1, 17, 0x08000000, ""},
                         {0, true, false, false, 2, 34, 0x10000002, ""},
                         {0, false, true, false, 3, 52, 0x18008000, ""},
                         {1, false, false, true, 4, 73, 0x20000000, "|SOFT"},
                         {1, true, true, true, 5, 95, 0x8002, "|SOFT"}};
  for (const Case& c : kCases) {
    EXPECT_EQ(ParticleShaderKey(c.uKind, c.bNormal, c.bView, c.bSoft, c.nMode), c.uKey);
    ShaderKey key;
    ParticleShaderDefines(c.bNormal, c.bView, c.bSoft, c.nMode, key);
    EXPECT_EQ(key.MaterialBits, c.uFlags) << c.uKey;
    EXPECT_STREQ(key.Defines.c_str(), c.pDefines) << c.uKey;
  }
  // The kind is no argument of ParticleShaderDefines; it picks the effect file.
  EXPECT_STREQ(ParticleEffectFile(0), "shaders/vistra/ParticleFC.fx");
  EXPECT_STREQ(ParticleEffectFile(1), "shaders/vistra/ParticleFN.fx");
}

TEST_F(DrawTest, EachVariantIsMadeOnceAndSoftnessOffSwitchesAtTheNextPreparation)
{
  Describe("{ { name = 'soft', behaviors = { { class = 'ParticleEmitter', shader = 'Add', softness = 50 } } } }");
  ParRenderObj& obj = Object("soft");
  ParRenderOp& op = *obj.Op(0);
  EXPECT_TRUE(op.bSoft);
  EXPECT_FLOAT_EQ(op.fSoftness, 2.0f);
  Shader* pSoft = op.GetPassShader(0);
  ASSERT_NE(pSoft, nullptr);
  // Counted after the first object has made its variants, so any growth from the second one means
  // a shader was made twice.
  size_t uMade = Cache.Made.size();
  Object("soft");
  EXPECT_EQ(Cache.Made.size(), uMade) << "a second object reuses the variants";
  Pelgin::Var::vistra::SoftParticles.value = 0;
  // Changing the variable leaves the op as it was; Prepare reads it again and swaps the pass
  // shader.
  op.Prepare(10.0f, Corvel::Mat4Identity());
  EXPECT_FALSE(op.bSoft);
  ASSERT_NE(op.GetPassShader(0), pSoft);
  // The newest entry is the hard-edged variant: no SOFT define, and just the mode bits of Add, 2
  // << 27.
  EXPECT_STREQ(Cache.Made.back().second.Defines.c_str(), "");
  EXPECT_EQ(Cache.Made.back().second.MaterialBits, 0x10000000u);
}

TEST_F(DrawTest, QuadIndicesRunZeroOneTwoZeroTwoThree)
{
  Pelgin::Var::vistra::MaxParticles.value = 100;
  MakeRenderer();
  ASSERT_EQ(pRenderer->GetBudget(), 100);
  IndexBuffer& ib = pRenderer->GetIndexBuffer();
  ASSERT_EQ(ib.GetCount(), 600u);
  auto* p = static_cast<const uint16_t*>(ib.Lock(0, 600, 0));
  ASSERT_NE(p, nullptr);
  // Samples both ends and the middle. Quad 57 starts at vertex 228, so its six indices are 228,
  // 229, 230, 228, 230, 231.
  for (int i : {0, 1, 57, 99}) {
    const uint16_t b = uint16_t(4 * i);
    // The sums are promoted to int, and a braced list refuses to narrow them without the casts.
    const std::vector<uint16_t> wanted = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
    EXPECT_EQ(std::vector<uint16_t>(p + 6 * i, p + 6 * i + 6), wanted) << i;
  }
  ib.Unlock();
}

TEST_F(DrawTest, BudgetZeroMakesNothingAndAboveTheIndexRangeIsClamped)
{
  {
    Corvel::Test::ScopedLogCapture log;
    // A budget of 0 is a valid setting: no buffers are made, and neither a log line nor the
    // resource failure flag may result.
    Pelgin::Var::vistra::MaxParticles.value = 0;
    MakeRenderer();
    EXPECT_EQ(pRenderer->GetBudget(), 0);
    EXPECT_EQ(pRenderer->GetIndexBuffer().GetDeviceBuffer(), nullptr);
    EXPECT_EQ(pRenderer->GetStack(0), nullptr);
    EXPECT_EQ(log.Text().find("MaxParticles"), std::string::npos);
    EXPECT_FALSE(RenderDevice::HasResourceFailed());
    pRenderer.reset();
  }
  Corvel::Test::ScopedLogCapture log;
  // One more than 16-bit indices can reach: 16384 quads * 4 corners = 65536 vertices, numbered 0
  // to 65535.
  Pelgin::Var::vistra::MaxParticles.value = 16385;
  MakeRenderer();
  EXPECT_EQ(pRenderer->GetBudget(), 16384);
  EXPECT_EQ(pRenderer->GetIndexBuffer().GetCount(), 6u * 16384u);
  EXPECT_NE(log.Text().find("vistra.MaxParticles 16385"), std::string::npos) << log.Text();
}

// With "vistra.StatsParticles" 1 the line reaches the log once per second
// of real time; with 0 never.
TEST_F(DrawTest, TheStatisticsLineIsLoggedOnceASecondWhenAskedFor)
{
  MakeRenderer();
  auto Lines = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("ParSys( sim: "); at != std::string::npos; at = text.find("ParSys( sim: ", at + 1))
      ++n;
    return n;
  };
  {
    Corvel::Test::ScopedLogCapture log;
    // These times are a second apart in total and would produce lines if the variable were on.
    for (int64_t t : {1000, 1500, 2000})
      LogParticleStatsEachSecond(t);
    EXPECT_EQ(Lines(log.Text()), 0u) << "off by default";
  }
  Pelgin::Var::vistra::StatsParticles.value = 1;
  Corvel::Test::ScopedLogCapture log;
  // Lines are due at 3000, 4000 and 6500. The gap before 6500 spans more than two seconds yet
  // yields one line, so missed seconds are not made up.
  for (int64_t t : {3000, 3400, 3999, 4000, 4001, 6500})
    LogParticleStatsEachSecond(t);
  Pelgin::Var::vistra::StatsParticles.value = 0;
  EXPECT_EQ(Lines(log.Text()), 3u) << log.Text();
  // The formatted text brings its own line break, so logging it must not add a second.
  EXPECT_EQ(log.Text().find("threads: 0\n\n"), std::string::npos) << "one line each, no blank ones";
}

TEST(ParticleStatsLine, FormatIsPinnedAndEmptyCountersPrintZero)
{
  ParticleStats& s = GetParticleStats();
  // Earlier tests may have left counts in the shared statistics.
  s = ParticleStats{};
  char buffer[256];
  // Both frame counters are 0 here, and the averages must print 0 instead of dividing by them.
  FormatParticleStats(buffer, sizeof(buffer), 3);
  EXPECT_STREQ(buffer, "ParSys( sim: 3, vis: 0, vis non-empty: 0 )  Particles( sim: -1, vis: 0 ), "
                       "DelayParticles threads: 0\n");
  // The two frame counters divide different sums: 10 / 2 = 5 visible, 6 / 3 = 2 non-empty and 900
  // / 3 = 300 particles. Swapped divisors would give other numbers.
  s.nVisible = 10;
  s.nVisibleQueued = 6;
  s.nVisibleParticles = 900;
  s.nFrames0 = 2;
  s.nFrames1 = 3;
  FormatParticleStats(buffer, sizeof(buffer), 1);
  EXPECT_STREQ(buffer, "ParSys( sim: 1, vis: 5, vis non-empty: 2 )  Particles( sim: -1, vis: 300 ), "
                       "DelayParticles threads: 0\n");
  EXPECT_EQ(s.nVisible, 0) << "reading resets the accumulators";
  EXPECT_EQ(s.nFrames0, 0);
}
