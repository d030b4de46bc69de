// The per-light volume plan and the light shader variants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/shader/reShader.h"
#include "common/testShaderCacheStub.h"

namespace {

using namespace Vistra;
using namespace Vistra::Lights;
namespace Var = Pelgin::Var::vistra;

// Checks how visible lights turn into a list of volume draws, how a flags word selects and keys a
// shader variant, and the depth and label arithmetic beside them, without a render device. A test
// fills the fixture's LightFrame through Add, sets Lua variables through IntGuard and reads back
// the planned draws, define strings or text. Shader requests end in RecordingShaders, which the
// fixture installs as the shader cache. The variables and the light shader maps outlive a single
// test, so IntGuard puts the old values back when it is destroyed and the fixture clears the maps
// before and after.
class IntGuard
{
public:
  ~IntGuard()
  {
    // Newest first, so a variable set twice ends at its oldest saved value: DitherLights set to 0
    // and then 1 goes back to 0, then to what it was before the test.
    for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
      it->first->value = it->second;
  }
  void Set(Pelgin::LuaInt& v, int32_t n)
  {
    m_Saved.emplace_back(&v, v.value.load());
    v.value = n;
  }

private:
  std::vector<std::pair<Pelgin::LuaInt*, int32_t>> m_Saved;
};

// Hands out an effect-less shader per request and keeps the define strings asked for.
class RecordingShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Shader>& out, Corvel::StrID name, const ShaderKey& key, bool) override
  {
    requests.push_back(std::string(name.c_str()) + FormatShaderDefines(key));
    // A new object per request lets a test tell by pointer whether a variant was reused or asked
    // for again.
    out = new Shader;
  }
  std::vector<std::string> requests;
};

class DeferredLights : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetShaderCache(&cache);
    // Variants left in the maps by an earlier test would spoil the counts and hide requests from
    // this cache.
    ClearLightShaderMaps();
  }
  void TearDown() override
  {
    ClearLightShaderMaps();
    SetShaderCache(nullptr);
  }
  // Fills the next slot and returns it for further changes. The reference survives later calls,
  // since resizing to the same size moves nothing; nCount must stay below kMaxEntries.
  VisibleLight& Add(uint32_t uFlags, int32_t nFirstView = -1, int32_t nViews = 0)
  {
    frame.entries.resize(LightFrame::kMaxEntries);
    frame.views.resize(LightFrame::kShadowViews);
    VisibleLight& e = frame.entries[size_t(frame.nCount++)];
    e = VisibleLight{};
    e.light.m_flags = uFlags;
    e.light.m_radius = 4.0f;
    e.m_firstShadowView = nFirstView;
    e.m_shadowViewCount = nViews;
    return e;
  }

  RecordingShaders cache;
  LightFrame frame;
  // Restored when the fixture is destroyed, which is after TearDown.
  IntGuard vars;
  std::vector<Deferred::LightDraw> draws;
};

TEST_F(DeferredLights, VolumesFollowTheTypeAndTheBudget)
{
  struct Case
  {
    uint32_t uType;
    int32_t nViews;
    int32_t nMesh;
    size_t uDraws;
  };
  const Case cases[] = {
    {eLightTypePoint, 0, Deferred::kSphere, 1},
    {eLightTypePoint, 6, Deferred::kCubeFace, 6},
    {eLightTypeSpot, 1, Deferred::kCone, 1},
    {eLightTypeBox, 0, Deferred::kBox, 1},
    {eLightTypeDir, 0, 0, 0},
  };
  for (const Case& c : cases) {
    frame.nCount = 0;
    // A first view of -1 goes with a light that has no shadow views.
    Add(c.uType, c.nViews ? 0 : -1, c.nViews);
    Deferred::PlanLightDraws(frame, true, draws);
    ASSERT_EQ(draws.size(), c.uDraws) << c.uType;
    // The directional row plans no draw, so its mesh value is never compared.
    if (c.uDraws) {
      EXPECT_EQ(draws[0].nMesh, c.nMesh) << c.uType;
    }
  }
  // Five volumes allowed: five faces of the shadowed point light and nothing of the next light.
  vars.Set(Var::MaxLights, 5);
  frame.nCount = 0;
  Add(eLightTypePoint | elfCastShadow, 0, 6);
  Add(eLightTypeSpot);
  Deferred::PlanLightDraws(frame, true, draws);
  ASSERT_EQ(draws.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(draws[size_t(i)].nEntry, 0);
    EXPECT_EQ(draws[size_t(i)].nShadowView, i);
    // The light carries elfCastShadow, yet its planned draws must not.
    EXPECT_EQ(draws[size_t(i)].uShaderFlags & (elfCastShadow | elfCastShadowImportant), 0u);
  }
  // The frame still holds both lights, so only the debug switch can empty the plan.
  vars.Set(Var::DebugLights, 1);
  Deferred::PlanLightDraws(frame, true, draws);
  EXPECT_TRUE(draws.empty()) << "debug drawing uses no budget";
}

TEST_F(DeferredLights, RotatedSpotUsesTheClipPlaneVariant)
{
  VisibleLight& e = Add(eLightTypeSpot);
  // A nonzero m_dirW is what makes this spot a rotated one.
  e.light.m_dirW = 0.5f;
  Deferred::PlanLightDraws(frame, true, draws);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_NE(draws[0].uShaderFlags & Deferred::kLightClipPlane, 0u);
  EXPECT_NE(Deferred::LightShaderDefines(draws[0].uShaderFlags).find("|CLIP_PLANE"), std::string::npos);
}

TEST_F(DeferredLights, DefineStringsInTheirOrder)
{
  // Dithering adds a define of its own, which would break the exact comparisons below.
  vars.Set(Var::DitherLights, 0);
  EXPECT_EQ(Deferred::LightShaderDefines(eLightTypeSpot | elfHasSpecular | elfMaskTexture | (12u << 21)),
            "|LIGHT_SPOT|SPECULAR|LIGHT_MASK|TAPS 12");
  EXPECT_EQ(Deferred::LightShaderDefines(7), "") << "a type above 3 has no type define";
  EXPECT_EQ(Deferred::LightShaderDefines(eLightTypeDir | Deferred::kLightWhiteBuffer), "|LIGHT_DIR|WHITEBUFFER");
  vars.Set(Var::ShadowTaps, 0);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix and
  // lets other defines follow.
  EXPECT_EQ(Deferred::ShadowMaskDefines().rfind("|TAPS 0", 0), 0u) << "the mask always has its taps";
}

TEST_F(DeferredLights, VariantsAreKeptPerFlagsWord)
{
  vars.Set(Var::DitherLights, 0);
  Shader* pA = Deferred::GetLightShader(eLightTypePoint);
  Shader* pB = Deferred::GetLightShader(eLightTypePoint | elfOff);
  EXPECT_NE(pA, pB) << "the whole word is the key";
  EXPECT_EQ(Deferred::GetLightShader(eLightTypePoint), pA);
  EXPECT_EQ(cache.requests.size(), 2u);
  EXPECT_EQ(Deferred::GetLightShaderCount(), 2u);
  vars.Set(Var::DitherLights, 1);
  // The count is 1 because this call stores its new variant after the old two are dropped; the
  // request list keeps growing, to 3.
  Deferred::GetLightShader(eLightTypePoint);
  EXPECT_EQ(Deferred::GetLightShaderCount(), 1u) << "a dither change empties the map";
  ASSERT_EQ(cache.requests.size(), 3u);
  EXPECT_NE(cache.requests.back().find("|DITHER_LIGHTS"), std::string::npos);
}

TEST_F(DeferredLights, DepthLinearizationGivesBackTheViewDistance)
{
  const float fNear = 0.5f, fFar = 200.0f;
  Corvel::Mat4F proj = Corvel::Mat4PerspectiveFovLH(1.0f, 1.0f, fNear, fFar);
  Corvel::Vec4F lin = Deferred::GetDepthLinearization(fNear, fFar, 50.0f, proj);
  for (float z : {1.0f, 10.0f, 150.0f}) {
    Corvel::Vec4F p = Corvel::Vec4Transform({0.0f, 0.0f, z, 1.0f}, proj);
    float d = p.z / p.w;
    // With near 0.5 and far 200, 1/z is 2 - 1.995 * d: at z = 10, d is about 0.95238, which gives
    // 0.1 and so 10 again.
    EXPECT_NEAR(1.0f / (lin.y + d * lin.x), z, z * 1e-3f);
  }
  EXPECT_FLOAT_EQ(lin.z, 1.0f / 50.0f);
}

// Labels only over lights with shadow views, only in front of the camera,
// with the shadow statistics written in bytes, kilobytes or megabytes.
TEST_F(DeferredLights, LightLabelsNeedShadowViewsAndAPlaceOnScreen)
{
  // The camera looks along +y and slightly down, so a light at y = 30 is in front and one at y =
  // -30 behind.
  const Corvel::Mat4F view =
      Corvel::Mat4LookAtLH({0.0f, 0.0f, 10.0f}, {0.0f, 50.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  const Corvel::Mat4F viewProj = Corvel::Mat4Multiply(view, Corvel::Mat4PerspectiveFovLH(1.0f, 1.0f, 0.5f, 500.0f));
  VisibleLight e;
  e.light.m_pos = {0.0f, 30.0f, 2.0f};
  e.m_shadowViewCount = 6;
  e.m_cookie = 7;
  Deferred::LightShadowStats stats;
  stats.uVertices = 3000;
  stats.uTriangles = 900;
  stats.uDrawCalls = 12;
  std::string text;
  vars.Set(Var::ShowLightStats, 0);
  EXPECT_FALSE(Deferred::LightLabelText(e, viewProj, stats, text)) << "off";
  vars.Set(Var::ShowLightStats, 1);
  ASSERT_TRUE(Deferred::LightLabelText(e, viewProj, stats, text));
  // 3000 / 1024 is cut down to 2 K; 900 stays below 1024 and gets no unit, which leaves the two
  // spaces before "tris".
  EXPECT_EQ(text, "2 K verts, 900  tris, 12 dips, cookie: 7");
  e.light.m_pos = {0.0f, -30.0f, 2.0f};
  EXPECT_FALSE(Deferred::LightLabelText(e, viewProj, stats, text)) << "behind the camera";
  // Back in front of the camera, so the missing shadow views are the only reason left for no
  // label.
  e.light.m_pos = {0.0f, 30.0f, 2.0f};
  e.m_shadowViewCount = 0;
  EXPECT_FALSE(Deferred::LightLabelText(e, viewProj, stats, text)) << "no shadow views";
}

} // namespace
