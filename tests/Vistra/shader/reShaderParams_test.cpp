// The per-draw uploads over the recorder: colour modifier, material textures
// by flags, atlas remaps, two-sided fog and the standard block.
#include <gtest/gtest.h>

#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "tests/Vistra/shader/reShaderFixture.h"

using namespace Vistra;

namespace {

// Calls the wrapper's upload methods on a small effect and reads the results back, either as
// parameter values or as recorded SetTexture and sampler calls. The inputs come from three places:
// the fixture's material, the standard block m_Block, and the texture hooks, which turn integer
// handles into textures and atlas regions. The programs ignore the parameters, since only the
// values that reach the effect matter. Hooks, system textures, real time and the fog switch are
// shared beyond one shader.
const char* const kObjectEffect = R"(param vec4 ColorModifier;
param texture2D DiffuseMap; param vec4 DiffuseRemap;
param texture2D NormalMap; param vec4 NormalRemap;
param vec4 WindPhase; param vec4 GlossColor; param float DepthSmoothRange;
param vec4 FogColor; param vec4 FogCoef;
param mat4 World; param mat4 WorldViewProjection;
glsl vertex { void vs() { gl_Position = vec4(0.0); } }
glsl fragment { void ps() { fx_Color0 = vec4(1.0); } }
technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }
)";

// Texture handles 0..4 are device textures made on the recorder; handle 3
// sits in the right half of an atlas.
std::vector<vd3d::IDirect3DTexture9*> g_Textures;
// The hooks are plain functions with no context argument, which is why the textures live in a
// global. A handle past the end gives null.
vd3d::IDirect3DBaseTexture9* Resolve(int32_t n) { return n < int32_t(g_Textures.size()) ? g_Textures[size_t(n)] : nullptr; }
Corvel::Vec4F Rect(int32_t n) { return n == 3 ? Corvel::Vec4F{0.5f, 0.25f, 1.0f, 0.75f} : Corvel::Vec4F{0, 0, 1, 1}; }
// Returns 4 for whatever name is asked for, so a bind of texture 4 means it was requested by name.
int32_t Request(const char*) { return 4; }

class ShaderUploads : public ShaderDeviceTest
{
protected:
  void SetUp() override
  {
    ShaderDeviceTest::SetUp();
    for (int i = 0; i < 5; ++i)
    {
      vd3d::IDirect3DTexture9* p = nullptr;
      ASSERT_EQ(m_pTracer->CreateTexture(4, 4, 1, 0, vd3d::D3DFMT_A8R8G8B8, vd3d::D3DPOOL_MANAGED, &p, nullptr), vd3d::S_OK);
      // The position in the vector is the handle, so the order of creation matters.
      g_Textures.push_back(p);
    }
    Shader::SetTextureHooks(Resolve, Rect, Request);
    const int32_t system[4] = {1, 2, 3, 0}; // disabled_diffuse, black, red, green
    Shader::SetSystemTextures(system);
    m_Material.Textures[kSlotDiffuse] = 0;
    m_Material.Textures[kSlotNormal] = 3;
    // Elements 0 and 1 are the offset, 2 and 3 the scale. The other two keep their defaults, 0 and
    // 1.
    m_Material.UVTransform[0] = 0.5f;
    m_Material.UVTransform[2] = 2.0f;
    m_Material.WindKind = 2;
    m_Material.GlossColor[1] = 0.5f;
  }
  void TearDown() override
  {
    // The system handles are cleared before the textures they refer to are released, and the
    // textures go before the base fixture finishes.
    Shader::SetSystemTextures(nullptr);
    for (vd3d::IDirect3DTexture9* p : g_Textures)
      p->Release();
    // Leftover entries would shift the handles of the next test, since SetUp appends.
    g_Textures.clear();
    ShaderDeviceTest::TearDown();
  }
  std::string Bound(const char* pParam, int nTexture)
  {
    return std::string("SetTexture ") + pParam + " " + vd3d::TraceName(g_Textures[size_t(nTexture)]);
  }

  MaterialRecord m_Material;
};

TEST_F(ShaderUploads, ColorModifierIsPercentAndAlpha)
{
  auto p = Make(kObjectEffect);
  // Each colour byte is a percentage: 0x64 is 100 and gives 1.0.
  p->SetColorModifier(0x00646464, 1.0f);
  Corvel::Vec4F v = Vector(*p, "ColorModifier");
  EXPECT_FLOAT_EQ(v.x, 1.0f);
  EXPECT_FLOAT_EQ(v.y, 1.0f);
  EXPECT_FLOAT_EQ(v.z, 1.0f);
  EXPECT_FLOAT_EQ(v.w, 1.0f);
  // 0x32 is 50 and gives 0.5, 0x0A is 10 and gives 0.1. The top byte 0xFF is ignored, as w comes
  // from the second argument.
  p->SetColorModifier(0xFF320A00, 0.5f);
  v = Vector(*p, "ColorModifier");
  EXPECT_FLOAT_EQ(v.x, 0.5f);
  EXPECT_FLOAT_EQ(v.y, 0.1f);
  EXPECT_FLOAT_EQ(v.z, 0.0f);
  EXPECT_FLOAT_EQ(v.w, 0.5f);
}

TEST_F(ShaderUploads, DiffuseByFlags)
{
  auto p = Make(kObjectEffect);
  struct Case
  {
    uint32_t uFlags;
    int nTexture;
  } cases[] = {{0, 0}, {0x40000, 4}, {0x40001, 1}, {0x80000, 0}, {2, 3}, {0xC0000, 0}};
  for (const Case& c : cases)
  {
    Mark();
    p->SetMaterialTextures(&m_Material, c.uFlags);
    EXPECT_EQ(Count(Bound("DiffuseMap", c.nTexture)), 1u) << std::hex << c.uFlags;
  }
  Mark();
  p->SetMaterialTextures(&m_Material, 0x40000);
  // The replacement texture brings its own scale of 8 in place of the material's 2.
  EXPECT_FLOAT_EQ(Vector(*p, "DiffuseRemap").z, 8.0f);
  EXPECT_EQ(Count("SetSamplerState 0 ADDRESSU WRAP"), 1u) << m_pTracer->Text().substr(m_uSeen);

  // A null material binds nothing.
  Mark();
  p->SetMaterialTextures(nullptr, 0);
  // The trace has not grown since Mark, so not a single call was made.
  EXPECT_EQ(m_pTracer->Text().size(), m_uSeen);
}

TEST_F(ShaderUploads, RemapScalesByTheAtlasRegionSize)
{
  auto p = Make(kObjectEffect);
  m_Block.SetVector(kVecTreeWind, {1, 2, 3, 4});
  p->SetMaterialTextures(&m_Material, 0);
  // Region (0.5, 0.25)-(1, 0.75): size 0.5 x 0.5; material offset (0.5, 0), scale (2, 1).
  Corvel::Vec4F r = Vector(*p, "NormalRemap");
  // The offset is the region's corner plus the material offset times the region size: 0.5 + 0.5 *
  // 0.5 = 0.75, and 0.25 + 0 * 0.5 = 0.25. The scale is 2 * 0.5 = 1 and 1 * 0.5 = 0.5.
  EXPECT_FLOAT_EQ(r.x, 0.75f);
  EXPECT_FLOAT_EQ(r.y, 0.25f);
  EXPECT_FLOAT_EQ(r.z, 1.0f);
  EXPECT_FLOAT_EQ(r.w, 0.5f);
  // With WindKind 2 the phase follows the block's tree wind, whose y is 2.
  EXPECT_FLOAT_EQ(Vector(*p, "WindPhase").y, 2.0f);
  EXPECT_FLOAT_EQ(Vector(*p, "GlossColor").y, 0.5f);
}

TEST_F(ShaderUploads, TwoSidedFogFollowsTheSun)
{
  auto p = Make(kObjectEffect);
  m_Block.SetVector(kVecFogColor, {1, 0, 0, 1});
  m_Block.SetVector(kVecFogColor2, {0, 0, 1, 1});
  m_Block.SetVector(kVecFogCoef, {-1, 2, 3, 4});
  m_Block.SetVector(kVecEyePosWorld, {10, 10, 0, 1});
  // The side is decided by the object's position relative to the eye. At x = 20 the offset is +10
  // along the sun, at x = 0 it is -10.
  m_Block.SetVector(kVecSunDirWorld, {1, 0, 0, 0});
  Pelgin::Var::vistra::UseTwoSidedFog.Set(1);
  // Along the sun from the eye: FogColor2 and (K.z, K.w).
  p->SetObjectParams(Corvel::Mat4Translation(20, 10, 0), nullptr, 0, nullptr, 1.0f);
  EXPECT_FLOAT_EQ(Vector(*p, "FogColor").z, 1.0f);
  EXPECT_FLOAT_EQ(Vector(*p, "FogCoef").x, 3.0f);
  EXPECT_FLOAT_EQ(Vector(*p, "FogCoef").y, 4.0f);
  // Against it: FogColor and (K.x, K.y).
  p->SetObjectParams(Corvel::Mat4Translation(0, 10, 0), nullptr, 0, nullptr, 1.0f);
  EXPECT_FLOAT_EQ(Vector(*p, "FogColor").x, 1.0f);
  EXPECT_FLOAT_EQ(Vector(*p, "FogCoef").x, -1.0f);
  EXPECT_FLOAT_EQ(Vector(*p, "FogCoef").y, 2.0f);
  // The switch is global, so it must not stay on for the tests after this one.
  Pelgin::Var::vistra::UseTwoSidedFog.Set(0);
}

TEST_F(ShaderUploads, StandardBlockAndObjectMatrices)
{
  auto p = Make(R"(param mat4 ViewProjection; param mat4 World; param mat4 WorldViewProjection;
param float FarZ; param vec4 Time; param vec4 DepthLinearization; param vec4 RenderTargetParams;
param vec4 SunDirCamera;
glsl vertex { void vs() { gl_Position = vec4(0.0); } }
glsl fragment { void ps() { fx_Color0 = vec4(1.0); } }
technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }
)");
  // ViewProjection is never set here; it is derived as view times projection. That keeps the
  // translation at 5 * 1 = 5 in z and puts the scale 2 in [0][0].
  m_Block.SetMatrix(kMatView, Corvel::Mat4Translation(0, 0, 5));
  m_Block.SetMatrix(kMatProjection, Corvel::Mat4Scaling(2, 2, 1));
  m_Block.SetFloat(kScNearZ, 1.0f);
  m_Block.SetFloat(kScFarZ, 100.0f);
  m_Block.SetFloat(kScTime, 7.0f);
  m_Block.RenderSize[0] = 200;
  m_Block.RenderSize[1] = 100;
  Shader::SetRealTime(1024 + 512);
  p->SetStandardParams();
  vd3d::D3DXMATRIX m;
  ASSERT_EQ(p->GetEffect()->GetMatrix("ViewProjection", &m), vd3d::S_OK);
  EXPECT_FLOAT_EQ(m.m[3][2], 5.0f);
  EXPECT_FLOAT_EQ(m.m[0][0], 2.0f);
  float f = 0;
  p->GetEffect()->GetFloat("FarZ", &f);
  EXPECT_EQ(f, 100.0f);
  // "Time" gets the clock vector, then the block's Time scalar into component 0 only.
  EXPECT_FLOAT_EQ(Vector(*p, "Time").x, 7.0f);
  EXPECT_FLOAT_EQ(Vector(*p, "Time").y, 1536.0f / 8192.0f);
  // Near 1 and far 100 give -99 / 100.
  EXPECT_FLOAT_EQ(Vector(*p, "DepthLinearization").x, -0.99f);
  // Half a pixel of the 200 wide target: 0.5 / 200.
  EXPECT_FLOAT_EQ(Vector(*p, "RenderTargetParams").z, 0.0025f);

  p->SetObjectParams(Corvel::Mat4Translation(1, 0, 0), nullptr, 0, nullptr, 1.0f);
  ASSERT_EQ(p->GetEffect()->GetMatrix("WorldViewProjection", &m), vd3d::S_OK);
  // World moves x by 1 and the projection doubles it to 2, while the view still adds 5 in z.
  EXPECT_FLOAT_EQ(m.m[3][0], 2.0f);
  EXPECT_FLOAT_EQ(m.m[3][2], 5.0f);
  Shader::SetRealTime(0);
}

} // namespace
