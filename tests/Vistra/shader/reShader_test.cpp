// The effect wrapper over the recorder: handles, instancing and bone limits,
// passes, texture unbinding at the end, parameter blocks, sharing, and a
// shader without an effect.
#include <gtest/gtest.h>

#include "Vistra/render/reRestorer.h"
#include "tests/Vistra/shader/reShaderFixture.h"

using namespace Vistra;

namespace {

// Generates effects with chosen parameters and pass count, wraps each in a Shader, and checks what
// the wrapper derives from them and which calls it passes on. The programs are trivial because
// limits, strides and unbinding depend on the declared parameters and the key. The later tests
// cover lifetime: who owns a parameter block, what survives when an effect is shared, and how a
// Shader behaves before it has an effect or after a failed load.
std::string EffectText(const std::string& params, int nPasses = 2)
{
  std::string text = params + "\nglsl vertex { void vs() { gl_Position = vec4(0.0); } }\n"
                              "glsl fragment { void ps() { fx_Color0 = vec4(1.0); } }\ntechnique T {";
  // Passes are named P0, P1 and so on, so a name's number equals its index.
  for (int i = 0; i < nPasses; ++i)
    text += " pass P" + std::to_string(i) + " { VertexProgram = vertex(vs); PixelProgram = fragment(ps); }";
  return text + " }\n";
}

using ShaderWrapper = ShaderDeviceTest;

TEST_F(ShaderWrapper, InstancesPerDrawAndBones)
{
  // The instance count is held between 1 and 32: 0 and -4 become 1, and 100 becomes 32. A bone
  // takes three vectors, so Skeleton[62] holds 20 with two left over. A Skeleton that is not an
  // array counts as no bones.
  struct Case
  {
    const char* pParams;
    int32_t nInstances, nBones;
  } cases[] = {
    {"param float Time;", 1, 0},
    {"param int InstancesSupported = 0;", 1, 0},
    {"param int InstancesSupported = -4;", 1, 0},
    {"param int InstancesSupported = 100;", 32, 0},
    {"param int InstancesSupported = 8; param mat4 World[8];", 8, 0},
    {"param vec4 Skeleton[62];", 1, 20},
    {"param vec4 Skeleton;", 1, 0},
  };
  for (const Case& c : cases)
  {
    auto p = Make(EffectText(c.pParams));
    EXPECT_EQ(p->GetInstancesPerDraw(), c.nInstances) << c.pParams;
    EXPECT_EQ(p->GetBoneCount(), c.nBones) << c.pParams;
  }
}

TEST_F(ShaderWrapper, InstanceStrideFollowsTheKeyAndParameters)
{
  const char* kParams = "param vec4 ColorModifier; param vec4 MiscInstancedParams;";
  ShaderKey instanced;
  // The field at bit 24 holds the instance count minus one, so this asks for 8.
  instanced.GeometryBits = 7u << 24;
  EXPECT_EQ(Make(EffectText(kParams))->GetInstanceStride(), 0u);
  // Two per-instance vectors on top of the base of 3 seen in the next check.
  EXPECT_EQ(Make(EffectText(kParams), instanced)->GetInstanceStride(), 5u);
  EXPECT_EQ(Make(EffectText("param float Time;"), instanced)->GetInstanceStride(), 3u);
}

TEST_F(ShaderWrapper, PassesOutOfRangeDoNothing)
{
  auto p = Make(EffectText("param float Time;", 2));
  EXPECT_EQ(p->GetPassCount(), 2u);
  EXPECT_EQ(p->GetPassIndex("P1"), 1);
  EXPECT_EQ(p->GetPassIndex("nope"), -1);
  p->BeginShader();
  Mark();
  // The indices just outside 0 and 1 are skipped, not clamped. A failed GetPassIndex gives -1, so
  // its result can be passed on as it is.
  p->BeginPass(-1);
  p->BeginPass(2);
  EXPECT_EQ(Count(".BeginPass"), 0u);
  p->BeginPass(1);
  EXPECT_EQ(Count(".BeginPass 1"), 1u);
  p->EndPass();
  p->EndShader();
}

TEST_F(ShaderWrapper, EndShaderUnbindsAllButDitherAndLut)
{
  auto p = Make(EffectText("param texture2D DiffuseMap; param texture2D ShadowMap; param texture2D DitherTex;"
                           "param texture2D ColorLUT; param texture2D Whitebuffer;"));
  p->BeginShader();
  Mark();
  p->EndShader();
  // A dash in the trace stands for a null texture. Nothing was bound beforehand, so unbinding goes
  // by the declared parameters.
  EXPECT_EQ(Count("SetTexture DiffuseMap -"), 1u);
  EXPECT_EQ(Count("SetTexture ShadowMap -"), 1u);
  EXPECT_EQ(Count("SetTexture Whitebuffer -"), 1u);
  EXPECT_EQ(Count("SetTexture DitherTex"), 0u);
  EXPECT_EQ(Count("SetTexture ColorLUT"), 0u);
  EXPECT_EQ(Count(".End"), 1u);
}

// The counters belong to the test and outlive the block, so its destruction can still be seen
// after the shader has deleted it.
struct Block final : IShaderData
{
  int* pApplied;
  int* pDestroyed;
  Block(int* a, int* d) : pApplied(a), pDestroyed(d) {}
  ~Block() override { ++*pDestroyed; }
  void Apply(Shader&) override { ++*pApplied; }
  bool IsOwnedByShader() const override { return true; }
};

TEST_F(ShaderWrapper, BlocksAppliedReplacedAndDroppedWhenSharing)
{
  int nApplied = 0, nDestroyed = 0;
  auto source = Make(EffectText("param vec4 ColorModifier;"));
  auto target = Corvel::RCPtr<Shader>(new Shader());
  target->SetShaderData(new Block(&nApplied, &nDestroyed));
  EXPECT_EQ(nApplied, 0); // no effect yet
  target->SetShaderData(new Block(&nApplied, &nDestroyed));
  // Setting new data destroys the block it replaces, as the shader owns it.
  EXPECT_EQ(nDestroyed, 1);

  ShaderKey own;
  own.MaterialBits = 1;
  // The target takes over the effect and its load serial but keeps the key passed in. Its own
  // block is dropped, which makes the second destruction.
  target->ShareEffect(*source, own);
  EXPECT_EQ(target->GetEffect(), source->GetEffect());
  EXPECT_EQ(target->GetKey(), own);
  EXPECT_EQ(target->GetLoadSerial(), 7u);
  EXPECT_EQ(target->GetShaderData(), nullptr);
  EXPECT_EQ(nDestroyed, 2);

  source->SetShaderData(new Block(&nApplied, &nDestroyed));
  // This shader has an effect, so the block is applied as soon as it is set.
  EXPECT_EQ(nApplied, 1);
  source = nullptr; // the last reference destroys the block; the effect lives on in the target
  EXPECT_EQ(nDestroyed, 3);
  // Writing a parameter through the target shows that its shared reference keeps the effect alive.
  target->SetColorModifier(0x00646464, 1.0f);
  EXPECT_FLOAT_EQ(Vector(*target, "ColorModifier").x, 1.0f);
}

TEST_F(ShaderWrapper, WithoutAnEffectEverythingIsQuiet)
{
  Corvel::RCPtr<Shader> p = new Shader();
  Mark();
  p->BeginShader();
  p->BeginPass(0);
  p->SetStandardParams();
  p->SetColorModifier(0x00646464, 1.0f);
  p->CommitChanges();
  p->EndPass();
  p->EndShader();
  // With nothing to restore, the call still reports success.
  EXPECT_TRUE(p->OnDeviceRestore(2));
  p->OnDeviceLost();
  EXPECT_EQ(p->GetPassIndex("P0"), -1);
  EXPECT_EQ(m_pTracer->Text().size(), m_uSeen);
  // Registered for the second restore pass.
  EXPECT_EQ(p->GetRestoreFlags(), 0x2u);
}

TEST_F(ShaderWrapper, DamagedBlobLoadsNothing)
{
  Corvel::RCPtr<Shader> p = new Shader();
  // Seems to start like a blob but carries no valid content. Its size below includes the literal's
  // closing zero.
  const char kBytes[] = "VFXB\x63\0\0\0garbage";
  EXPECT_FALSE(p->LoadEffect({}, Corvel::StrID("x.fx"), kBytes, sizeof(kBytes), 1, false));
  EXPECT_FALSE(p->HasEffect());
}

} // namespace
