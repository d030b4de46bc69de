// The deferred variants of the model and box kits: the render thread fetches
// a pair for each deferred setting taken up while the frame builder reads
// the pair of the setting in effect (a ThreadSanitizer test too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/scene/scDeferredVariants.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"
#include "common/testShaderCacheStub.h"

namespace {

namespace VR = Vistra;

// An effect-less shader per request, remembering the last pass bits asked for.
class PassShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<VR::Shader>& out, Corvel::StrID name, const VR::ShaderKey& key, bool) override
  {
    out = new VR::Shader();
    out->SetName(name);
    uLastPassBits = key.PassBits;
    ++nRequests;
  }
  uint32_t uLastPassBits = 0;
  int nRequests = 0;
};

struct DeferredVariantsTest : ::testing::Test
{
  PassShaders cache;
  VR::DeferredVariants variants;
  const Corvel::StrID effect{"shaders/vistra/box.fx"};
  void SetUp() override { VR::SetShaderCache(&cache); }
  void TearDown() override
  {
    variants.Clear();
    VR::SetActiveDeferredType(0);
    Pelgin::Var::vistra::ExpDeferredLighting.Set(1);
    VR::SetShaderCache(nullptr);
  }
};

TEST_F(DeferredVariantsTest, OnePairPerSettingFetchedOnce)
{
  VR::SetActiveDeferredType(0);
  variants.Prepare(effect, VR::ShaderKey());
  EXPECT_EQ(cache.nRequests, 0) << "forward has no deferred variants";
  EXPECT_EQ(variants.Get(1), nullptr);
  VR::SetActiveDeferredType(1);
  EXPECT_EQ(variants.Get(1), nullptr) << "not fetched yet";
  variants.Prepare(effect, VR::ShaderKey());
  EXPECT_EQ(cache.nRequests, 2);
  EXPECT_EQ(cache.uLastPassBits, 4u) << "the lit-colour pass last";
  VR::Shader* pGBuffer = variants.Get(1);
  ASSERT_NE(pGBuffer, nullptr);
  EXPECT_NE(pGBuffer, variants.Get(2));
  variants.Prepare(effect, VR::ShaderKey());
  EXPECT_EQ(cache.nRequests, 2) << "kept";
  Pelgin::Var::vistra::ExpDeferredLighting.Set(0);
  EXPECT_EQ(variants.Get(1), nullptr) << "another encoding is another setting";
  variants.Prepare(effect, VR::ShaderKey());
  EXPECT_EQ(cache.nRequests, 4);
  Pelgin::Var::vistra::ExpDeferredLighting.Set(1);
  EXPECT_EQ(variants.Get(1), pGBuffer) << "the first pair is still there";
}

// The render thread takes up settings in turn and fetches their pairs; the
// builder reads whatever pair is in effect.
TEST_F(DeferredVariantsTest, TheBuilderReadsWhileTheRenderThreadFetches)
{
  std::atomic<bool> bDone{false};
  std::atomic<int> nSeen{0};
  std::thread builder([&] {
    while (!bDone.load()) {
      for (int32_t nPass = 1; nPass <= 2; ++nPass)
        if (VR::Shader* p = variants.Get(nPass))
          nSeen.fetch_add(p->GetName().IsEmpty() ? 0 : 1);
    }
  });
  for (int i = 0; i < 400; ++i) {
    VR::SetActiveDeferredType(1 + i % 2);
    variants.Prepare(effect, VR::ShaderKey());
  }
  bDone.store(true);
  builder.join();
  EXPECT_EQ(cache.nRequests, 4) << "two settings, one pair each";
}

} // namespace
