// Object material parameters set on a real effect over the recorder, and the
// render-state words of object ops.
#include <gtest/gtest.h>

#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/scene/scObjShaderData.h"
#include "Vistra/scene/scObjectStateWords.h"
#include "tests/Vistra/shader/reShaderFixture.h"

namespace {

using namespace Vistra;

// Each test builds a small effect from its own parameter declarations plus this tail, so a
// parameter it leaves out does not exist in the effect. SetupObjectShader then fills the
// parameters from an owner and a frame, and the test reads them back from the effect. The queue
// test takes the same path through the installed upload callback. The state-word tests need no
// device: they compose three words from plain inputs and compare bits.
const char kEffectTail[] = "\nglsl vertex { void vs() { gl_Position = vec4(0.0); } }\n"
                           "glsl fragment { void ps() { fx_Color0 = vec4(1.0); } }\n"
                           "technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }\n";

class ObjShaderParams : public ShaderDeviceTest
{
protected:
  Corvel::RCPtr<Shader> MakeWith(const std::string& params) { return Make(params + kEffectTail); }
  // The caller owns the returned reference and has to release it.
  vd3d::IDirect3DTexture9* NewTexture()
  {
    vd3d::IDirect3DTexture9* p = nullptr;
    EXPECT_EQ(vd3d::S_OK, m_pTracer->CreateTexture(4, 4, 1, 0, vd3d::D3DFMT_A8R8G8B8, vd3d::D3DPOOL_MANAGED, &p,
                                                   nullptr));
    return p;
  }
};

// The shader kind starts at bit 7, the same place where ComposeStateWords puts a part's kind.
constexpr uint32_t kWater = 1u << 7, kVolume = 2u << 7;

TEST_F(ObjShaderParams, WaterViewportAndFogWithoutReflectionParameters)
{
  // No "WaterRefl" or "WaterRefr" in this effect: the textures are left out.
  auto s = MakeWith("param vec4 Viewport;\nparam vec4 WaterFogColorC;\nparam texture2D WaterBump;\n");
  vd3d::IDirect3DTexture9* pTex = NewTexture();
  ObjShaderFrame frame;
  // Left, top, right, bottom: 80 - 16 and 72 - 8 both give 64.
  frame.fViewRect[0] = 16, frame.fViewRect[1] = 8, frame.fViewRect[2] = 80, frame.fViewRect[3] = 72; // 64 x 64
  frame.waterFog = {0.25f, 0.04f, 1.0f, 0.5f};
  frame.pReflection = frame.pRefraction = frame.pWaterBump = pTex;
  SetupObjectShader(kWater, *s, nullptr, frame);
  vd3d::D3DXVECTOR4 v = Vector(*s, "Viewport");
  // Divides by size minus one, so the first pixel maps to 0 and the last to 1: x = 79 gives (79 -
  // 16) / 63 = 1. The offset is therefore -16 / 63.
  const float sx = 1.0f / 63.0f;
  EXPECT_FLOAT_EQ(-16 * sx, v.x);
  EXPECT_FLOAT_EQ(-8 * sx, v.y);
  EXPECT_FLOAT_EQ(sx, v.z);
  EXPECT_FLOAT_EQ(sx, v.w);
  v = Vector(*s, "WaterFogColorC");
  // The first three components are square roots: 0.25 becomes 0.5 and 0.04 becomes 0.2.
  EXPECT_FLOAT_EQ(0.5f, v.x);
  EXPECT_FLOAT_EQ(0.2f, v.y);
  EXPECT_FLOAT_EQ(0.5f, v.w); // the fourth stays as it is
  // The shader was given the texture, so it goes before the test drops its own reference.
  s = nullptr;
  pTex->Release();
}

TEST_F(ObjShaderParams, VolumeDimensionsAndAlphaReference)
{
  auto s = MakeWith("param vec4 Dimentions;\nparam float AnimAlphaRef;\nparam vec4 Viewport;\n");
  ObjShaderOwner owner;
  owner.bHasBox = true;
  owner.boxMin = {-1, 0, 2};
  owner.boxMax = {3, 2, 12};
  owner.nAlphaRef = 51;
  SetupObjectShader(kVolume, *s, &owner, ObjShaderFrame{});
  vd3d::D3DXVECTOR4 v = Vector(*s, "Dimentions");
  // One over the box size, with x negated: the box is 4 x 2 x 10, giving -1/4, 1/2 and 1/10.
  EXPECT_FLOAT_EQ(-0.25f, v.x);
  EXPECT_FLOAT_EQ(0.5f, v.y);
  EXPECT_FLOAT_EQ(0.1f, v.z);
  float f = 0;
  // The reference is a byte scaled to 0..1: 51 / 255 = 0.2.
  ASSERT_EQ(vd3d::S_OK, s->GetEffect()->GetFloat("AnimAlphaRef", &f));
  EXPECT_FLOAT_EQ(0.2f, f);
  // A negative reference means none is set, so the effect keeps its earlier value.
  owner.nAlphaRef = -1;
  SetupObjectShader(kVolume, *s, &owner, ObjShaderFrame{});
  ASSERT_EQ(vd3d::S_OK, s->GetEffect()->GetFloat("AnimAlphaRef", &f));
  EXPECT_FLOAT_EQ(0.2f, f); // left as it was
  // The volume kind leaves the water's viewport alone; kind 0 attaches nothing.
  EXPECT_FLOAT_EQ(0.0f, Vector(*s, "Viewport").z);
  auto plain = MakeWith("param vec4 Viewport;\n");
  SetupObjectShader(0, *plain, &owner, ObjShaderFrame{});
  EXPECT_EQ(nullptr, plain->GetShaderData());
}

// The render queue's per-object upload reads the op's object record and the
// frame the scene set; without a record only the frame's parameters go.
TEST_F(ObjShaderParams, QueueUploadReadsTheObjectRecordAndTheSceneFrame)
{
  // The callback and the frame set below are global, so both are put back at the end; otherwise
  // they would carry over into later tests.
  SetObjectLightingUpload(&UploadObjShaderParams);
  auto s = MakeWith("param vec4 Dimentions;\nparam float AnimAlphaRef;\nparam vec4 Viewport;\n");
  ObjShaderFrame frame;
  frame.fViewRect[2] = frame.fViewRect[3] = 64;
  SetObjShaderFrame(frame);
  ObjectRecord record;
  record.bHasBox = true;
  record.boxMin = {0, 0, 0};
  record.boxMax = {4, 2, 10};
  record.nAlphaRef = 255;
  UploadObjectLighting(s.Get(), kVolume, &record);
  vd3d::D3DXVECTOR4 v = Vector(*s, "Dimentions");
  EXPECT_FLOAT_EQ(-0.25f, v.x);
  EXPECT_FLOAT_EQ(0.1f, v.z);
  float f = 0;
  ASSERT_EQ(vd3d::S_OK, s->GetEffect()->GetFloat("AnimAlphaRef", &f));
  EXPECT_FLOAT_EQ(1.0f, f);
  UploadObjectLighting(s.Get(), kWater, nullptr);
  EXPECT_FLOAT_EQ(1.0f / 63.0f, Vector(*s, "Viewport").z);
  SetObjectLightingUpload(nullptr);
  SetObjShaderFrame(ObjShaderFrame{});
}

TEST(ObjectStateWords, CullingBiasAndTwoSidedFlag)
{
  // Mirroring swaps 0x20 and 0x40 and leaves 0 alone, as in faces 2, where 0x20, 0x40 becomes
  // 0x40, 0x20. A two-sided part clears the culling bits of both words whatever the other inputs
  // say.
  struct Case
  {
    int32_t nFaces;
    bool bMirrored, bTwoSided;
    uint32_t uCull0, uCull1;
  } cases[] = {
      {1, false, false, 0, 0x40},    {1, true, false, 0, 0x20},    {2, false, false, 0x20, 0x40},
      {2, true, false, 0x40, 0x20},  {3, false, false, 0x40, 0x40}, {3, true, false, 0x20, 0x20},
      {1, false, true, 0, 0},        {2, true, true, 0, 0},        {3, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    StatePart part;
    part.uFlags = c.bTwoSided ? 1 : 0;
    StateWordInputs in;
    in.pPart = &part;
    in.nFaces = c.nFaces;
    in.bMirrored = c.bMirrored;
    in.nBiasIndex = 4;
    uint32_t w[3];
    ComposeStateWords(in, w);
    SCOPED_TRACE(testing::Message() << "faces " << c.nFaces << " mirrored " << c.bMirrored << " two-sided "
                                    << c.bTwoSided);
    EXPECT_EQ(c.uCull0, w[0] & 0x60);
    EXPECT_EQ(c.uCull1, w[1] & 0x60);
    // The low five bits hold the bias index plus one, so index 4 is stored as 5 and 0 is left to
    // mean no bias.
    EXPECT_EQ(5u, w[0] & 0x1f);
    EXPECT_EQ(c.bTwoSided ? 0x10000u : 0u, w[0] & 0x10000);
  }
}

TEST(ObjectStateWords, BiasIndexWrapsAndKindsAndTheThirdWord)
{
  StatePart part;
  part.uFlags = 8;
  part.bHasTexture = true;
  part.nKind = 2;
  StateWordInputs in;
  in.pPart = &part;
  in.nBiasIndex = 31; // 32 AND 0x1f: no bias
  in.uRenderClass = 5;
  uint32_t w[3];
  ComposeStateWords(in, w);
  EXPECT_EQ(0u, w[0] & 0x1f);
  // An opaque textured part neither blends nor writes its alpha.
  EXPECT_EQ(0x100000u | 0x1000 | 0x40 | (2u << 7) | (5u << 22), w[1]);
  // The third word is the second with 0x80000 and 0x1000 cleared and 0x40000 set.
  EXPECT_EQ((w[1] & ~0x81000u) | 0x40000u, w[2]);
  // The inputs hold a pointer to the part, so changing the part is enough before composing again.
  part.bBlends = true;
  ComposeStateWords(in, w);
  // The mask keeps two bits: 0x4000 for blending and 0x200000 for writing alpha.
  EXPECT_EQ(0x4000u, w[1] & 0x204000) << "a blending material's textured part blends";
  part.nKind = 1; // water writes its alpha whatever its texture
  ComposeStateWords(in, w);
  // The part is still marked as blending here, yet as water it gets the alpha bit and not the
  // blend bit.
  EXPECT_EQ(0x200000u, w[1] & 0x204000);
  in.pPart = nullptr; // no part: untextured, no culling
  ComposeStateWords(in, w);
  // Without a part the kind, culling and texture bits are gone, while the render class, 5 << 22,
  // remains because it comes from the inputs.
  EXPECT_EQ(0x100000u | 0x200000u | (5u << 22), w[1]);
  EXPECT_EQ(w[1], w[2]);
}

} // namespace
