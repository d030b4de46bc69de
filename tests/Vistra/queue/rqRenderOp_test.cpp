// Render ops: construction values, pass flags and keys from the material,
// opacity changes, shader change counting, layers, and shader lookups that
// miss off the render thread and are retried on it.
#include "Vistra/queue/rqRenderOp.h"

#include <gtest/gtest.h>

#include "Vistra/shader/reShaderKey.h"
#include "tests/Vistra/queue/rqQueueFixture.h"

namespace Vistra {
namespace {

using OpTest = QueueTest::QueueFixture;
using QueueTest::TestOp;

// Checks what a render op derives from its material and how later calls change it: pass shaders,
// pass flags, sort keys, render flags and opacity. SetMaterial is the centre of it, since it looks
// up the pass shaders and fills flags and keys; SetLayer, SetPassShader and SetOpacity then alter
// parts of that result. Lookups end in the fixture's fake cache, whose call count shows when
// passes were chosen again. The shader change and deferred lookup counters are shared between ops,
// so tests compare differences. The active deferred type has to be set before SetMaterial, as the
// pass flags depend on it.
TEST_F(OpTest, NewOpHasDefaultsAndWithoutMaterialIsRefused)
{
  TestOp op(mesh);
  EXPECT_EQ(op.GetRenderFlags(), 0x40000000u);
  EXPECT_EQ(op.GetPassFlags(), 0x208u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(op.GetOpacity(i), 1.0f);
    EXPECT_EQ(op.GetPassShader(i), nullptr);
  }
  std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
  EXPECT_EQ(queue->Add(&op, 0, 1.0f, false, 0), 0u);
  EXPECT_EQ(queue->GetOpCount(), 0u);
}

TEST_F(OpTest, MaterialSetsKeysFlagsAndShaders)
{
  // The id is wider than its 16 bits in the key: 0x51234 leaves 0x1234 there.
  MaterialRecord m = Material(0x51234);
  m.Flags |= 0x2 | 0x200; // alpha test, casts shadows
  m.BlendMode = 1;
  TestOp op(mesh);
  op.SetLayer(5);
  op.SetMaterial(&m);
  ASSERT_NE(op.GetPassShader(0), nullptr);
  ASSERT_NE(op.GetPassShader(3), nullptr) << "a shadow caster gets its shadow-pass shader";
  EXPECT_EQ(op.GetPassShader(1), nullptr);
  for (int p : {0, 3}) {
    uint32_t k = op.GetPassKey(p);
    EXPECT_EQ(k & 0xFFFF, 0x1234u) << "the material id wins over the shader serial";
    // The top five bits are three of layer, one for transparent and one for alpha test: 5 << 2
    // gives 20, plus 3 is 23.
    EXPECT_EQ(k >> 27, (5u << 2) | 3u) << "layer 5, transparent, alpha test";
  }
  Corvel::RCPtr<Shader> other = new Shader();
  op.SetPassShader(0, other, nullptr);
  EXPECT_EQ(op.GetPassKey(0) & 0xFFFFF000u, (op.GetPassKey(3) & 0xFFFFF000u)) << "bits 12-31 stay";
  EXPECT_EQ(op.GetPassKey(0) & 0xFFF, other->GetLoadSerial() & 0xFFF);

  // Taking the material away brings the pass flags back to their construction value.
  op.SetMaterial(nullptr);
  EXPECT_EQ(op.GetPassFlags(), 0x208u);
}

TEST_F(OpTest, LayerReplacesOnlyTheTopBits)
{
  TestOp op(mesh);
  for (int p = 0; p < 4; ++p)
    op.SetPassKey(p, 0x0000ABCD);
  op.SetLayer(5);
  for (int p = 0; p < 4; ++p)
    EXPECT_EQ(op.GetPassKey(p), 0xA000ABCDu);
  // Going from 5 (binary 101) to 1 (001) shows that the old layer bits are cleared first; merely
  // OR-ing the new ones in would leave 0xA000ABCD.
  op.SetLayer(1);
  EXPECT_EQ(op.GetPassKey(2), 0x2000ABCDu);
}

TEST_F(OpTest, OpacityCrossingOneAddsTheDitherBitOnce)
{
  MaterialRecord m = Material(3);
  TestOp op(mesh);
  op.SetMaterial(&m);
  // The baseline is taken after SetMaterial, whose own lookups would otherwise count as a new
  // choice.
  int nCalls = cache.nCalls;
  op.SetOpacity(0, 0.5f);
  EXPECT_TRUE(op.GetRenderFlags() & 0x2000);
  EXPECT_GT(cache.nCalls, nCalls) << "the passes are chosen again";
  nCalls = cache.nCalls;
  op.SetOpacity(0, 0.25f);
  EXPECT_EQ(op.GetOpacity(0), 0.25f);
  EXPECT_EQ(cache.nCalls, nCalls) << "below one to below one only stores";
  op.SetOpacity(0, 1.0f);
  EXPECT_EQ(op.GetOpacity(0), 1.0f);
  EXPECT_TRUE(op.GetRenderFlags() & 0x2000) << "only Add clears the bit";
  op.SetRenderFlags(0, false);
  EXPECT_FALSE(op.GetRenderFlags() & 0x2000);
}

// A pass its owner fixed survives what makes the material choose again (a
// render flag change, a new material); the other passes follow the material.
TEST_F(OpTest, FixedPassesKeepTheOwnersShaders)
{
  MaterialRecord m = Material(3);
  TestOp op(mesh);
  op.SetMaterial(&m);
  Corvel::RCPtr<Shader> own = new Shader();
  op.FixPassShader(0, own, nullptr);
  Shader* pChosen = op.GetPassShader(0);
  EXPECT_EQ(pChosen, own.Get());
  op.SetOpacity(0, 0.5f); // the dither bit: the passes are chosen again
  EXPECT_EQ(op.GetPassShader(0), own.Get());
  op.SetMaterial(&m);
  EXPECT_EQ(op.GetPassShader(0), own.Get());
  op.FixPassShader(0, nullptr, nullptr);
  EXPECT_EQ(op.GetPassShader(0), nullptr) << "a fixed pass may be fixed to nothing";
}

TEST_F(OpTest, RepeatedShaderPairCountsOnce)
{
  TestOp op(mesh);
  Corvel::RCPtr<Shader> a = new Shader(), b = new Shader();
  uint32_t uBefore = IRenderOp::GetShaderChangeCount();
  op.SetPassShader(0, a, b);
  op.SetPassShader(0, a, b);
  EXPECT_EQ(IRenderOp::GetShaderChangeCount() - uBefore, 1u);
  // One changed half of the pair is enough to count as a change.
  op.SetPassShader(0, a, nullptr);
  EXPECT_EQ(IRenderOp::GetShaderChangeCount() - uBefore, 2u);
}

TEST_F(OpTest, DeferredPassFlagsFollowTheMaterial)
{
  struct Case
  {
    int nType;
    int32_t nBlend, nSpecial;
    uint32_t uFlags;
    bool bNormalMap, bSSMask;
    uint32_t uExpected; // bits 25, 28, 29, 30
  };
  // Opaque materials get bit 29 under types 1 and 2. Bit 30 joins it under type 1, with flag
  // 0x80000 or with a texture in slot 8. A blended material gets bits only as special kind 2: bit
  // 28 beside 29, and bit 25 too when texture slot 1 is empty.
  const Case cases[] = {
    {2, 0, 0, 0, false, false, 1u << 29},
    {1, 0, 0, 0, false, false, (1u << 29) | (1u << 30)},
    {2, 0, 0, 0x80000, false, false, (1u << 29) | (1u << 30)},
    {2, 0, 0, 0, false, true, (1u << 29) | (1u << 30)},
    {2, 1, 2, 0, true, false, (1u << 29) | (1u << 28)},
    {2, 1, 2, 0, false, false, (1u << 29) | (1u << 28) | (1u << 25)},
    {2, 1, 0, 0, false, false, 0},
    {0, 0, 0, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SetActiveDeferredType(c.nType);
    MaterialRecord m = Material(1);
    m.BlendMode = c.nBlend;
    m.SpecialKind = c.nSpecial;
    m.Flags |= c.uFlags;
    // -1 marks an empty texture slot.
    m.Textures[1] = c.bNormalMap ? 4 : -1;
    m.Textures[8] = c.bSSMask ? 5 : -1;
    TestOp op(mesh);
    op.SetMaterial(&m);
    EXPECT_EQ(op.GetPassFlags() & ((1u << 25) | (7u << 28)), c.uExpected) << c.nType << " " << c.nSpecial;
  }
}

TEST_F(OpTest, DeferredDecalGoesToTheSecondStencilList)
{
  // Set before either SetMaterial call, because the list an op lands in follows from the pass
  // flags chosen there.
  SetActiveDeferredType(2);
  MaterialRecord decal = Material(1), opaque = Material(2);
  decal.BlendMode = 1;
  decal.SpecialKind = 2;
  TestOp a(mesh), b(mesh);
  a.SetMaterial(&decal);
  b.SetMaterial(&opaque);
  std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
  queue->SetDeferredSplit(true);
  EXPECT_EQ(queue->Add(&a, 0, 1.0f, false, 0), 1u);
  EXPECT_EQ(queue->Add(&b, 0, 1.0f, false, 0), 1u);
  EXPECT_EQ(GetRenderList(*queue, 3).Records.size(), 1u);
  EXPECT_EQ(GetRenderList(*queue, 2).Records.size(), 1u);
  EXPECT_EQ(GetRenderList(*queue, 4).Records.size(), 0u);
}

TEST_F(OpTest, MissesOffTheRenderThreadAreRetriedOnIt)
{
  MaterialRecord m = Material(9);
  // Held by pointer so that one op can be destroyed while its retry is still pending.
  auto op = std::make_unique<TestOp>(mesh);
  auto gone = std::make_unique<TestOp>(mesh);
  uint32_t uDeferred = IRenderOp::GetDeferredLookupCount();
  // The fixture named the test's own thread as the render thread, so this one counts as a foreign
  // thread. The join ends it before the results are read.
  std::thread([&] {
    op->SetMaterial(&m);
    gone->SetMaterial(&m);
  }).join();
  EXPECT_EQ(op->GetPassShader(0), nullptr) << "off the render thread nothing is created";
  EXPECT_EQ(IRenderOp::GetDeferredLookupCount() - uDeferred, 2u);
  EXPECT_EQ(GetPendingShaderRetries(), 2u);
  gone.reset();
  EXPECT_EQ(GetPendingShaderRetries(), 1u) << "a destroyed op leaves the retry list";
  // Runs on the render thread, where the cache may create the shader that the first lookup missed.
  ProcessShaderRetries();
  EXPECT_NE(op->GetPassShader(0), nullptr);
  EXPECT_EQ(GetPendingShaderRetries(), 0u);
}

} // namespace
} // namespace Vistra
