// The no-effects mode over the recorder: which effects may use it, what the
// standard, object and material uploads write, and what they skip.
#include <gtest/gtest.h>

#include "common/testLogCapture.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "tests/Vistra/shader/reShaderFixture.h"

using namespace Vistra;
using Vistra::vd3d::S_OK;

namespace {

// Builds small effects that differ in one respect, draws them with the no-effects mode switched
// on, and counts the device calls recorded since the last Mark. The mode remembers between draws
// and between shaders what it has already written, and much of what is checked here is which calls
// that memory leaves out. A test that needs a full upload therefore calls ResetNofxState first,
// and the fixture does the same around each test.
std::string NofxText(const std::string& extra, const char* pMatrix = "ViewProjection")
{
  // The nofxSupport line has to stay first, because one test removes it by cutting its length off
  // the front.
  return "param bool nofxSupport = true;\nparam mat4 " + std::string(pMatrix) +
         " column_major;\nparam mat4 World;\nparam texture2D DiffuseMap;\nparam texture2D NormalMap;\n" + extra +
         "\nsampler2D D { Texture = DiffuseMap; };\nsampler2D N { Texture = NormalMap; };\n"
         "glsl vertex { void vsMain() { gl_Position = vec4(1.0) * World * " +
         pMatrix +
         "; } }\n"
         "glsl fragment { void psMain() { fx_Color0 = texture(D, vec2(0.0)) + texture(N, vec2(0.0)); } }\n"
         "program VS = vertex(vsMain);\nprogram PS = fragment(psMain);\n"
         "technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }\n";
}

struct NofxTest : ShaderDeviceTest
{
  // The base fixture comes first, then the reset drops what an earlier test left behind, and only
  // then is the mode switched on.
  void SetUp() override
  {
    ShaderDeviceTest::SetUp();
    Vistra::Shader::ResetNofxState();
    Pelgin::Var::vistra::UseNOFX.Set(1);
  }
  // Runs in the reverse order of SetUp, so the mode is off and its memory cleared before the base
  // fixture finishes.
  void TearDown() override
  {
    Pelgin::Var::vistra::UseNOFX.Set(0);
    Vistra::Shader::ResetNofxState();
    ShaderDeviceTest::TearDown();
  }
  // One draw's worth of calls, as the render queue makes them.
  void Draw(Vistra::Shader& s, const MaterialRecord* pMaterial, uint32_t uFlags, bool bBegin)
  {
    // Without bBegin the draw continues in the pass that is already open, so only object and
    // material data can go out. The pass is not ended here either, which is what lets a second
    // Draw follow.
    if (bBegin) {
      s.BeginShader();
      s.SetStandardParams();
      s.BeginPass(0);
    }
    s.SetObjectParams(Corvel::Mat4Identity(), pMaterial, uFlags, nullptr, 1.0f);
    s.CommitChanges();
  }
};

TEST_F(NofxTest, WorldDependentOrProgramlessEffectsAreNotCapable)
{
  // Declaring WorldViewProjection is enough to rule the effect out; the programs in this text
  // never read it.
  auto wvp = Make(NofxText("param mat4 WorldViewProjection;"));
  EXPECT_FALSE(wvp->IsNofxCapable());
  auto plain = Make(NofxText("").substr(std::string("param bool nofxSupport = true;\n").size()));
  EXPECT_FALSE(plain->IsNofxCapable());
  auto good = Make(NofxText(""));
  EXPECT_TRUE(good->IsNofxCapable());

  Mark();
  wvp->BeginShader();
  EXPECT_FALSE(Vistra::Shader::IsNofxActive());
  // The space after .Begin keeps .BeginPass out of the count.
  EXPECT_EQ(Count(".Begin "), 1u) << "drawn through its effect";
  wvp->EndShader();
  Mark();
  good->BeginShader();
  good->BeginPass(0);
  good->EndPass();
  good->EndShader();
  // The mode is still active after EndShader, which is how the next capable shader can build on
  // what was written.
  EXPECT_TRUE(Vistra::Shader::IsNofxActive());
  // Without the trailing space this also matches .BeginPass, so neither call reached the effect.
  // The same goes for .End and .EndPass.
  EXPECT_EQ(Count(".Begin"), 0u);
  EXPECT_EQ(Count(".End"), 0u);
}

TEST_F(NofxTest, SecondCapableShaderAfterACommitWritesNoStandardRegisters)
{
  auto a = Make(NofxText(""));
  // The extra parameter is not read by any program; it only makes this a different effect from the
  // first.
  auto b = Make(NofxText("param vec4 Extra;"));
  MaterialRecord m;
  Mark();
  Draw(*a, &m, 0, true);
  // The matrix takes four registers from c0, written once by the first shader.
  EXPECT_EQ(Count("SetVertexShaderConstantF c0 4"), 1u);
  EXPECT_EQ(Count("SetSamplerState 12 "), 6u);
  EXPECT_EQ(Count("SetVertexShader vs"), 1u);
  Mark();
  Draw(*b, &m, 0, true);
  // The first draw's commit already put these registers and sampler states on the device, so the
  // second shader skips them.
  EXPECT_EQ(Count("SetVertexShaderConstantF c0 "), 0u);
  EXPECT_EQ(Count("SetSamplerState"), 0u);
  EXPECT_EQ(Count("SetVertexShader vs"), 1u) << "its own programs still go to the device";
  EXPECT_EQ(Count("SetPixelShader ps"), 1u);
  // The four registers at c12 are written again for this draw, unlike those at c0.
  EXPECT_EQ(Count("SetVertexShaderConstantF c12 4"), 1u);
}

TEST_F(NofxTest, AViewAskingForReducedFilteringDropsTheDiffuseStagesAnisotropy)
{
  auto a = Make(NofxText(""));
  MaterialRecord m;
  for (bool bReduced : {false, true}) {
    m_Block.bReducedFiltering = bReduced;
    // Without the reset the second round would find the sampler states already set and record none
    // of them.
    Vistra::Shader::ResetNofxState();
    Mark();
    Draw(*a, &m, 0, true);
    EXPECT_EQ(Count("SetSamplerState 0 MINFILTER LINEAR"), bReduced ? 1u : 0u);
    EXPECT_EQ(Count("SetSamplerState 0 MIPFILTER POINT"), bReduced ? 1u : 0u);
    EXPECT_EQ(Count("SetSamplerState 0 MINFILTER ANISOTROPIC"), bReduced ? 0u : 1u);
    EXPECT_EQ(Count("SetSamplerState 1 MINFILTER ANISOTROPIC"), 1u) << "the other stages keep theirs";
  }
  m_Block.bReducedFiltering = false;
}

TEST_F(NofxTest, MaterialTexturesBindOncePerMaterialAndFlags)
{
  auto s = Make(NofxText(""));
  MaterialRecord m;
  // The first draw binds everything and is left out of the counts by the Mark after it.
  Draw(*s, &m, 0, true);
  Mark();
  Draw(*s, &m, 0, false);
  EXPECT_EQ(Count("SetTexture 0 "), 0u);
  EXPECT_EQ(Count("SetPixelShaderConstantF c10 "), 0u);
  // There is no Mark before this draw, so the counts below cover both draws. The one before bound
  // no texture 0, hence the single bind must come from the changed flags.
  Draw(*s, &m, 0x10, false);
  EXPECT_EQ(Count("SetTexture 0 "), 1u) << "other flags bind again";
  EXPECT_EQ(Count("SetTexture 1 "), 1u);
  EXPECT_EQ(Count("SetPixelShaderConstantF c11 "), 1u);
  Mark();
  Draw(*s, &m, 0x80000, false);
  EXPECT_EQ(Count("SetSamplerState 0 ADDRESSU WRAP"), 1u) << "the statue texture";
}

TEST_F(NofxTest, ShadowEffectsTakeLightViewProjection)
{
  Corvel::Mat4F light = Corvel::Mat4Identity(), camera = Corvel::Mat4Identity();
  // Translations sit in row 3 of these matrices. The values 7 and 3 tell which matrix reached the
  // registers.
  light.m[3][0] = 7.0f;
  camera.m[3][0] = 3.0f;
  m_Block.SetMatrix(kMatLightViewProjection, light);
  m_Block.SetMatrix(kMatViewProjection, camera);
  struct Case
  {
    const char* pMatrix;
    float fExpected;
  };
  for (const Case& c : {Case{"LightViewProjection", 7.0f}, Case{"ViewProjection", 3.0f}}) {
    // The second case needs this, or the registers at c0 would count as already written and keep
    // the first case's matrix.
    Vistra::Shader::ResetNofxState();
    auto s = Make(NofxText("", c.pMatrix));
    MaterialRecord m;
    Draw(*s, &m, 0, true);
    float regs[16] = {};
    // Reads the device registers back instead of the trace, as the values matter here. Element
    // [3][0] lands in regs[3], the last component of c0.
    ASSERT_EQ(m_pTracer->GetVertexShaderConstantF(0, regs, 4), S_OK);
    EXPECT_EQ(regs[3], c.fExpected) << c.pMatrix << ": transposed, the translation ends row 0";
  }
}

// The development check names every constant a capable effect's programs
// read that the mode leaves unwritten; the mode's own names and samplers pass,
// and the effect stays capable.
TEST_F(NofxTest, DevelopmentCheckNamesConstantsTheModeDoesNotFill)
{
  // Extra is read by the vertex program and Tint by the pixel program, and the mode fills neither.
  // SunColor is read too but is filled, so it must not be reported.
  const std::string text = "param bool nofxSupport = true;\nparam mat4 ViewProjection column_major;\nparam mat4 World;\n"
                           "param vec4 Extra;\nparam vec4 Tint;\nparam vec4 SunColor;\nparam texture2D DiffuseMap;\n"
                           "sampler2D D { Texture = DiffuseMap; };\n"
                           "glsl vertex { void vsMain() { gl_Position = Extra * World * ViewProjection; } }\n"
                           "glsl fragment { void psMain() { fx_Color0 = texture(D, vec2(0.0)) * SunColor + Tint; } }\n"
                           "program VS = vertex(vsMain);\nprogram PS = fragment(psMain);\n"
                           "technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }\n";
  Corvel::Test::ScopedLogCapture log;
  auto quiet = Make(text);
  EXPECT_EQ(log.Count("(NOFX check)"), 0u) << "off by default";
  Pelgin::Var::vistra::TestNOFX.Set(1);
  // The added newline makes the source text differ from the first effect's without changing what
  // it means.
  auto checked = Make(text + "\n");
  // The check runs while the effect is made, so the switch can go off before the log is read.
  Pelgin::Var::vistra::TestNOFX.Set(0);
  EXPECT_TRUE(checked->IsNofxCapable());
  EXPECT_EQ(log.Count("(NOFX check): VS reads 'Extra'"), 1u) << log.Text();
  EXPECT_EQ(log.Count("(NOFX check): PS reads 'Tint'"), 1u);
  EXPECT_EQ(log.Count("(NOFX check)"), 2u) << "World, ViewProjection, SunColor and the sampler are the mode's";
}

} // namespace
