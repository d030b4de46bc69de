// Shader lookups that miss on the frame-building thread go to the retry
// list while the render thread works the list off, and the engine's render
// ticks work it off beside the builds. Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/testFrameBuilder.h"
#include "tests/Vistra/queue/rqQueueFixture.h"
#include "Vistra/engine/enEngine.h"

namespace Vistra {
namespace {

using RetryThreads = QueueTest::QueueFixture;

TEST_F(RetryThreads, MissesQueuedBesideTheRenderThreadAllGetTheirShaders)
{
  constexpr int kOps = 300;
  std::vector<MaterialRecord> materials;
  for (int i = 0; i < kOps; ++i)
    materials.push_back(Material(uint32_t(i), 1 + i % 3));
  // Each material its own key, so every first lookup misses off the render thread.
  for (int i = 0; i < kOps; ++i)
    materials[size_t(i)].Key.PassBits = uint32_t(i) << 8;
  std::vector<std::unique_ptr<QueueTest::TestOp>> ops;
  for (int i = 0; i < kOps; ++i)
    ops.push_back(std::make_unique<QueueTest::TestOp>(mesh));
  std::atomic<bool> bDone{false};
  std::thread builder([&] {
    for (int i = 0; i < kOps; ++i)
      ops[size_t(i)]->SetMaterial(&materials[size_t(i)]);
    bDone = true;
  });
  while (!bDone)
    ProcessShaderRetries();
  builder.join();
  ProcessShaderRetries();
  ProcessShaderRetries();
  EXPECT_EQ(GetPendingShaderRetries(), 0u);
  for (int i = 0; i < kOps; ++i)
    EXPECT_NE(ops[size_t(i)]->GetPassShader(0), nullptr) << i;
}

// A frame builder that makes ops as the model kit does: the material's
// lookups miss off the render thread and go to the retry list, then the
// owner fixes a pass's shader itself. Between the two the build lets two
// render ticks pass; it reads their count relaxed, which orders nothing.
struct MakingPasses final : IFramePasses
{
  MakingPasses(std::vector<MaterialRecord>& materials, Shader* pFixed, BoxMesh& mesh)
    : materials(materials), pFixed(pFixed), mesh(mesh)
  {
  }
  void BuildScene(FrameRecord&) override
  {
    if (nMade >= materials.size())
      return;
    auto pOp = std::make_unique<QueueTest::TestOp>(mesh);
    pOp->SetMaterial(&materials[nMade++]);
    const uint32_t uStart = nTicks.load(std::memory_order_relaxed);
    while (nTicks.load(std::memory_order_relaxed) < uStart + 2 && !bStop.load())
      std::this_thread::yield();
    pOp->FixPassShader(0, pFixed, nullptr);
    ops.push_back(std::move(pOp));
  }

  std::vector<MaterialRecord>& materials;
  Shader* pFixed;
  BoxMesh& mesh;
  size_t nMade = 0;
  std::vector<std::unique_ptr<QueueTest::TestOp>> ops;
  std::atomic<uint32_t> nTicks{0}; // render ticks, counted by the render loop
  std::atomic<bool> bStop{false};
};

// The engine's render ticks run beside a build: the lookups that missed on
// the builder are chosen again only while it waits for its next signal,
// never over the passes the ops' owner fixes meanwhile.
TEST_F(RetryThreads, TheRenderTicksChooseMissedPassesOnlyWhileTheBuilderWaits)
{
  constexpr uint32_t kOps = 24;
  std::vector<MaterialRecord> materials;
  for (uint32_t i = 0; i < kOps; ++i) {
    materials.push_back(Material(i));
    materials.back().Key.GeometryBits |= (i + 1) << 12; // a key of its own: the builder's lookup misses
  }
  MaterialRecord fixedMaterial = Material(999);
  QueueTest::TestOp fixedOp(mesh);
  fixedOp.SetMaterial(&fixedMaterial); // the owner's effect, made here on the render thread
  Corvel::RCPtr<Shader> pFixed = fixedOp.GetPassShader(0);
  ASSERT_NE(pFixed.Get(), nullptr);
  MakingPasses passes(materials, pFixed.Get(), mesh);
  {
    Engine engine(nullptr, false);
    engine.SetPasses(&passes);
    TestFrames::BuilderThread builder(engine);
    while (engine.GetFrameNumber() < kOps + 4) {
      engine.RenderSceneFrame();
      passes.nTicks.fetch_add(1, std::memory_order_relaxed);
      builder.WaitForTick();
    }
    passes.bStop.store(true);
    builder.Stop();
    engine.SetPasses(nullptr);
  }
  ASSERT_EQ(passes.ops.size(), size_t(kOps));
  EXPECT_EQ(GetPendingShaderRetries(), 0u);
  for (const auto& pOp : passes.ops)
    EXPECT_EQ(pOp->GetPassShader(0), pFixed.Get()) << "the owner's shader stays";
}

} // namespace
} // namespace Vistra
