// Effects on the recorder: D3DX's setter conversions, handles of missing
// names, and the device calls BeginPass, CommitChanges and End cause.
#include <gtest/gtest.h>

#include "common/testLogCapture.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/device/vdTrace.h"
#include "vdFxShared.h"
#include "vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// One parameter of each kind that the setter test converts. Count and Colour have defaults; the
// others read as zero until they are set.
const char* const kParams = R"(param float Time;
param int Count = 7;
param bool On;
param vec2 Offset;
param vec4 Colour = vec4(1.0, 2.0, 3.0, 4.0);
param vec4 Rows[3];
param mat4 World column_major;
glsl vertex { void vs() { gl_Position = vec4(Time, Count, Offset) * World + Rows[0]; } }
glsl fragment { void ps() { fx_Color0 = On ? Colour : vec4(0.0); } }
technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }
)";

// Gives each test a recorded device and room for one effect, and releases them in the order they
// depend on each other.
class EffectTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_pTracer = new TracingDevice(new NullDevice(TestConfig(), TestParams()), "test");
    m_pTracer->Inner().Release(); // the tracer holds the only reference
  }
  // The effect goes first because it was created on the tracer; the tracer's release is the last
  // one.
  void TearDown() override
  {
    if (m_pEffect)
      m_pEffect->Release();
    m_pTracer->Release();
  }
  // Stores the effect for Vector() and TearDown. Call it once per test: a second call would
  // overwrite the pointer without releasing the first effect.
  ID3DXEffect* Make(const std::string& source)
  {
    std::string errors;
    EXPECT_EQ(CreateEffectFromText(m_pTracer, source, &m_pEffect, &errors), S_OK) << errors;
    return m_pEffect;
  }
  D3DXVECTOR4 Vector(const char* pName)
  {
    D3DXVECTOR4 v;
    EXPECT_EQ(m_pEffect->GetVector(pName, &v), S_OK) << pName;
    return v;
  }

  TracingDevice* m_pTracer = nullptr;
  // Owned by the fixture. A test that releases the effect itself must set this to null, or
  // TearDown releases it again.
  ID3DXEffect* m_pEffect = nullptr;
};

// Compares exactly, which works because the tests use values that a float holds without rounding.
void ExpectVector(const D3DXVECTOR4& v, float x, float y, float z, float w, const char* pWhat)
{
  EXPECT_EQ(v.x, x) << pWhat;
  EXPECT_EQ(v.y, y) << pWhat;
  EXPECT_EQ(v.z, z) << pWhat;
  EXPECT_EQ(v.w, w) << pWhat;
}

} // namespace

// Sets each kind of parameter with a value of another type and reads it back. The steps build on
// each other, as several of them reuse Colour, Count and Rows.
TEST_F(EffectTest, SettersConvertAsD3DXDoes)
{
  ID3DXEffect* fx = Make(kParams);
  const D3DXVECTOR4 v{1.5f, -2.5f, 3.5f, 4.5f};
  // "Time" as a vector first, then as a float: components 1-3 stay.
  D3DXHANDLE hTime = fx->GetParameterByName(nullptr, "Time");
  ASSERT_NE(hTime, nullptr);
  EXPECT_EQ(fx->SetVector("Colour", &v), S_OK);
  // A single float goes into the first component only; the other three are left from the SetVector
  // above.
  EXPECT_EQ(fx->SetFloat("Colour", 9.0f), S_OK);
  ExpectVector(Vector("Colour"), 9.0f, -2.5f, 3.5f, 4.5f, "SetVector then SetFloat keeps 1-3");

  EXPECT_EQ(fx->SetFloat("Count", 2.9f), S_OK);
  int n = 0;
  EXPECT_EQ(fx->GetInt("Count", &n), S_OK);
  EXPECT_EQ(n, 2) << "a float into an int truncates";
  EXPECT_EQ(fx->SetVector("Count", &v), S_OK);
  EXPECT_EQ(fx->GetInt("Count", &n), S_OK);
  // The first component is 1.5, which becomes 1.
  EXPECT_EQ(n, 1) << "a vector into an int: the first component, truncated";
  // Uses the handle instead of the name; both are accepted as a parameter.
  EXPECT_EQ(fx->SetInt(hTime, 3), S_OK);
  float f = 0;
  EXPECT_EQ(fx->GetFloat(hTime, &f), S_OK);
  EXPECT_EQ(f, 3.0f);
  // 0.25 must count as true. Going through an integer first would make it 0, and so false.
  EXPECT_EQ(fx->SetFloat("On", 0.25f), S_OK);
  BOOL b = 0;
  EXPECT_EQ(fx->GetBool("On", &b), S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(fx->SetVector("Offset", &v), S_OK);
  // Only two components are stored; reading them as a vector fills the rest with zeros.
  ExpectVector(Vector("Offset"), 1.5f, -2.5f, 0, 0, "a vector into a vec2");

  // Arrays: the first n elements; more than declared writes nothing.
  const D3DXVECTOR4 rows[4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}};
  // Four elements for a parameter of three. The call is refused as a whole and not cut down to
  // three, which the zeros below confirm.
  EXPECT_EQ(fx->SetVectorArray("Rows", rows, 4), D3DERR_INVALIDCALL);
  ExpectVector(Vector("Rows"), 0, 0, 0, 0, "a refused array setter writes nothing");
  // The pointer starts at the second row, so element 0 receives the twos and element 1 the threes.
  EXPECT_EQ(fx->SetVectorArray("Rows", rows + 1, 2), S_OK);
  ExpectVector(Vector("Rows"), 2, 2, 2, 2, "element 0");
  EXPECT_EQ(fx->SetVector("Rows", &v), S_OK);
  ExpectVector(Vector("Rows"), 1.5f, -2.5f, 3.5f, 4.5f, "a vector into an array sets element 0");

  // A column_major matrix reads back as it was given.
  D3DXMATRIX m;
  // Each cell holds its own row-major index, so a swap of rows and columns would show: cell [1][2]
  // is 6, while its mirror [2][1] is 9.
  for (int i = 0; i < 16; ++i)
    m.m[i / 4][i % 4] = float(i);
  EXPECT_EQ(fx->SetMatrix("World", &m), S_OK);
  D3DXMATRIX back;
  EXPECT_EQ(fx->GetMatrix("World", &back), S_OK);
  EXPECT_EQ(back.m[1][2], 6.0f);
  // A matrix does not fit a vec4, and no part of it is written for the caller.
  EXPECT_EQ(fx->SetMatrix("Colour", &m), D3DERR_INVALIDCALL);

  int32_t packed[1] = {5};
  // SetValue takes raw bytes, so the size must match the parameter: 4 for one int.
  EXPECT_EQ(fx->SetValue("Count", packed, 4), S_OK);
  EXPECT_EQ(fx->GetInt("Count", &n), S_OK);
  EXPECT_EQ(n, 5);
  // Eight bytes are too many for Count. rows only serves as memory that is large enough to read.
  EXPECT_EQ(fx->SetValue("Count", rows, 8), D3DERR_INVALIDCALL);
}

// Nothing here gets as far as drawing: each call is either a lookup or one the effect must refuse
// without changing state.
TEST_F(EffectTest, MissingNamesAndWrongKindsAreRefused)
{
  ID3DXEffect* fx = Make(Vistra::vd3d::Test::PostProcCommonText());
  EXPECT_EQ(fx->GetParameterByName(nullptr, "Missing"), nullptr);
  // A failed lookup gives a null handle, and the setter must accept being handed that and answer
  // with an error.
  EXPECT_EQ(fx->SetFloat(fx->GetParameterByName(nullptr, "Missing"), 1.0f), D3DERR_INVALIDCALL);
  int n = 0;
  EXPECT_EQ(fx->GetInt("ZFunc", &n), S_OK);
  EXPECT_EQ(n, 4) << "defaults are readable";
  // tex0 is a texture and params a vector, so each of these two setters meets the wrong kind.
  EXPECT_EQ(fx->SetFloat("tex0", 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetTexture("params", nullptr), D3DERR_INVALIDCALL);
  D3DXTECHNIQUE_DESC desc;
  EXPECT_EQ(fx->GetTechniqueDesc(fx->GetCurrentTechnique(), &desc), S_OK);
  EXPECT_EQ(desc.Passes, 7u);
  // A pass handle can be read as the pass's name, which is why a string comparison works here.
  EXPECT_STREQ(fx->GetPassByName(fx->GetTechnique(0), "fill_color"), "fill_color");
  EXPECT_EQ(fx->GetPassByName(fx->GetTechnique(0), "vblur"), nullptr);
  EXPECT_EQ(fx->BeginPass(0), D3DERR_INVALIDCALL) << "BeginPass needs Begin";
}

// Follows ZFUNC through a whole Begin to End: set by the pass, changed by CommitChanges, put back
// by End. The trace is then searched for the calls behind it.
TEST_F(EffectTest, BeginPassSetsThePassStatesAndCommitRereadsParameters)
{
  ID3DXEffect* fx = Make(Vistra::vd3d::Test::PostProcCommonText());
  UINT uPasses = 0;
  ASSERT_EQ(fx->Begin(&uPasses, 0), S_OK);
  EXPECT_EQ(uPasses, 7u);
  const D3DXVECTOR4 red{1, 0, 0, 1};
  fx->SetVector("params", &red);
  ASSERT_EQ(fx->BeginPass(1), S_OK);
  DWORD uValue = 0;
  m_pTracer->GetRenderState(D3DRS_ZFUNC, &uValue);
  // ZFunc defaults to 4, the value of D3DCMP_LESSEQUAL, and the pass reads its state from that
  // parameter.
  EXPECT_EQ(uValue, DWORD(D3DCMP_LESSEQUAL));
  fx->SetInt("ZFunc", D3DCMP_GREATER);
  fx->CommitChanges();
  m_pTracer->GetRenderState(D3DRS_ZFUNC, &uValue);
  EXPECT_EQ(uValue, DWORD(D3DCMP_GREATER)) << "CommitChanges re-reads <ZFunc>";
  fx->EndPass();
  fx->End();
  // Begin was called with flags 0, which asks the effect to save the device state and restore it
  // in End.
  m_pTracer->GetRenderState(D3DRS_ZFUNC, &uValue);
  EXPECT_EQ(uValue, DWORD(D3DCMP_LESSEQUAL)) << "End after Begin(0) restores the state";

  std::string text = m_pTracer->Text();
  // Each line is searched for on its own, so their order is not checked. The 5 in SetInt is the
  // number of D3DCMP_GREATER.
  for (const char* pLine : {"fx1.BeginPass 1 fill_color\n", "SetPixelShader ps2 [fx1]\n",
                            "SetRenderState ZENABLE 1 [fx1]\n", "SetRenderState ZFUNC LESSEQUAL [fx1]\n",
                            "SetRenderState ZWRITEENABLE 0 [fx1]\n", "SetRenderState CULLMODE NONE [fx1]\n",
                            "fx1.SetInt ZFunc 5\n", "fx1.CommitChanges\n",
                            "SetRenderState ZFUNC GREATER [fx1]\n"})
    EXPECT_NE(text.find(pLine), std::string::npos) << pLine << " missing in\n" << text;
  EXPECT_EQ(text.find("ALPHABLENDENABLE 0 [fx1]"), std::string::npos) << "copy's states are not fill_color's";
}

// Takes the effect through the states that matter to Reset: not told, told, told that the device
// is back, and released.
TEST_F(EffectTest, AnEffectHoldsOffResetUntilItsDeviceIsLost)
{
  Corvel::Test::ScopedLogCapture log;
  ID3DXEffect* fx = Make(Vistra::vd3d::Test::PostProcCommonText());
  D3DPRESENT_PARAMETERS params = TestParams();
  EXPECT_EQ(m_pTracer->Reset(&params), D3DERR_INVALIDCALL);
  // The log must name the effect, so that the one nobody notified can be found.
  EXPECT_EQ(log.Count("Reset refused: effect fx1 was not told the device is lost"), 1u) << log.Text();
  fx->OnLostDevice();
  EXPECT_EQ(m_pTracer->Reset(&params), S_OK);
  fx->OnResetDevice();
  EXPECT_EQ(m_pTracer->Reset(&params), D3DERR_INVALIDCALL) << "reset again, the effect holds off the next Reset";
  // Cleared by hand together with the release, so TearDown does not release the effect a second
  // time.
  fx->Release();
  m_pEffect = nullptr;
  EXPECT_EQ(m_pTracer->Reset(&params), S_OK) << "a released effect holds nothing";
}

// Programs declared at the top level can be looked up like parameters, but only the getter of the
// matching kind returns their shader.
TEST_F(EffectTest, NamedProgramsGiveTheirShaders)
{
  ID3DXEffect* fx = Make("param vec4 C;\nglsl vertex { void vs() { gl_Position = C; } }\n"
                         "glsl fragment { void ps() { fx_Color0 = C; } }\n"
                         "program VS = vertex(vs);\nprogram PS = fragment(ps);\n"
                         "technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }\n");
  D3DXHANDLE hVS = fx->GetParameterByName(nullptr, "VS");
  ASSERT_NE(hVS, nullptr);
  IDirect3DVertexShader9* pVS = nullptr;
  IDirect3DPixelShader9* pPS = nullptr;
  EXPECT_EQ(fx->GetVertexShader(hVS, &pVS), S_OK);
  EXPECT_EQ(fx->GetPixelShader("PS", &pPS), S_OK);
  ASSERT_NE(pVS, nullptr);
  ASSERT_NE(pPS, nullptr);
  // The getter added a reference for the caller; after it is returned, one is still held.
  EXPECT_EQ(pVS->Release(), 1u) << "the effect keeps its own reference";
  pPS->Release();
  // VS names a vertex program. pPS still has its old address here, so the null below shows that
  // the refused call cleared it.
  EXPECT_EQ(fx->GetPixelShader("VS", &pPS), D3DERR_INVALIDCALL);
  EXPECT_EQ(pPS, nullptr);
  // Lower-case vs is the shader function, not the program declared as VS, so it gives no shader.
  EXPECT_EQ(fx->GetVertexShader("vs", &pVS), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetFloat(hVS, 1.0f), D3DERR_INVALIDCALL);
}

// The loss arrives between Begin and End, and that first Begin never gets its End.
TEST_F(EffectTest, ResetWaitsForOnLostDeviceAndTheEffectWorksAfterOnResetDevice)
{
  ID3DXEffect* fx = Make(Vistra::vd3d::Test::PostProcCommonText());
  UINT uPasses = 0;
  ASSERT_EQ(fx->Begin(&uPasses, 0), S_OK); // holds a state block until End or OnLostDevice
  const D3DXVECTOR4 colour{0.5f, 0.25f, 0, 1};
  fx->SetVector("params", &colour);
  D3DPRESENT_PARAMETERS params = TestParams();
  EXPECT_EQ(m_pTracer->Reset(&params), D3DERR_INVALIDCALL) << "the effect was not told";
  // Ends the open Begin as well as marking the effect lost, after which Reset is allowed.
  EXPECT_EQ(fx->OnLostDevice(), S_OK);
  EXPECT_EQ(fx->Begin(&uPasses, 0), D3DERR_INVALIDCALL) << "a lost effect draws nothing";
  EXPECT_EQ(m_pTracer->Reset(&params), S_OK);
  EXPECT_EQ(fx->OnResetDevice(), S_OK);
  EXPECT_EQ(Vector("params").y, 0.25f) << "parameters outlive the loss";
  // Succeeds although the first Begin was never closed, so nothing of it is left after the loss.
  EXPECT_EQ(fx->Begin(&uPasses, 0), S_OK);
  EXPECT_EQ(fx->End(), S_OK);
}

// Covers an array with a semantic, a plain vector with one, and a parameter with neither.
TEST_F(EffectTest, DescriptionsGiveShapeElementsAndSemantics)
{
  ID3DXEffect* fx = Make("param mat4 Bones[4] : SKELETON;\nparam vec3 Sun : SUNDIR;\nparam float Plain;\n"
                         "glsl vertex { void vs() { gl_Position = vec4(Sun, Plain) * Bones[1]; } }\n"
                         "technique T { pass P { VertexProgram = vertex(vs); } }\n");
  D3DXHANDLE h = fx->GetParameterBySemantic(nullptr, "SUNDIR");
  ASSERT_NE(h, nullptr);
  D3DXPARAMETER_DESC desc;
  ASSERT_EQ(fx->GetParameterDesc(h, &desc), S_OK);
  EXPECT_STREQ(desc.Name, "Sun");
  // Packs two numbers into one check: 1 row and 3 columns give 13, and the 4 x 4 matrix below
  // gives 44.
  EXPECT_EQ(desc.Rows * 10 + desc.Columns, 13u);
  // 0 elements means that the parameter is not an array; Bones, declared with [4], reports 4.
  EXPECT_EQ(desc.Elements, 0u);
  ASSERT_EQ(fx->GetParameterDesc(fx->GetParameterBySemantic(nullptr, "SKELETON"), &desc), S_OK);
  EXPECT_STREQ(desc.Name, "Bones");
  EXPECT_EQ(desc.Rows * 10 + desc.Columns, 44u);
  EXPECT_EQ(desc.Elements, 4u);
  ASSERT_EQ(fx->GetParameterDesc("Plain", &desc), S_OK);
  // A parameter without a semantic reports null, not an empty string.
  EXPECT_EQ(desc.Semantic, nullptr);
  EXPECT_EQ(fx->GetParameterBySemantic(nullptr, "NONE"), nullptr);
  EXPECT_EQ(fx->GetParameterDesc(nullptr, &desc), D3DERR_INVALIDCALL);
}
