// Shader lookups that miss on the frame-building thread go to the retry
// list while the render thread works the list off. Also built under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/Vistra/queue/rqQueueFixture.h"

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

} // namespace
} // namespace Vistra
