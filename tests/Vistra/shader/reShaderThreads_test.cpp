// The shader cache with a script thread beside the render thread: reload
// requests and lookups (which never create) while the render thread creates
// shaders and carries out reloads. Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Vistra/shader/reShaderCache.h"
#include "tests/Vistra/shader/reShaderFiles.h"
#include "tests/Vistra/shader/reShaderFixture.h"

using namespace Vistra;

namespace {

class ShaderCacheThreads : public ShaderDeviceTest, public ShaderDiskRoot
{
protected:
  void SetUp() override
  {
    ShaderDeviceTest::SetUp();
    Mount();
    WriteFile("shaders/vistra/a.fx",
              "param vec4 Colour;\nglsl vertex { void vs() { gl_Position = Colour; } }\n"
              "glsl fragment { void ps() { fx_Color0 = vec4(1.0); } }\n"
              "technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }\n");
  }
  void TearDown() override
  {
    Unmount();
    ShaderDeviceTest::TearDown();
  }
};

TEST_F(ShaderCacheThreads, RequestsAndLookupsBesideTheRenderThread)
{
  std::unique_ptr<IShaderCache> pCache = CreateShaderCache();
  pCache->Open("cache/shaders.qpk", 0);
  std::atomic<bool> bStop{false};
  std::atomic<int> nCreatedOffThread{0}, nFound{0};
  std::thread script([&] {
    for (int i = 0; !bStop; ++i)
    {
      if (i % 7 == 0)
        pCache->RequestReloadAll();
      else
        pCache->RequestReload("Shaders/Vistra/A.fx");
      ShaderKey key;
      key.MaterialBits = uint32_t(i % 16);
      Corvel::RCPtr<Shader> found, fresh;
      pCache->GetShader(found, Corvel::StrID("shaders/vistra/a.fx"), key, true);
      nFound += found ? 1 : 0;
      // A key the render thread never asks for is never made here.
      key.MaterialBits |= 0x200;
      pCache->GetShader(fresh, Corvel::StrID("shaders/vistra/a.fx"), key, true);
      nCreatedOffThread += fresh ? 1 : 0;
    }
  });
  // At least 40 frames, and on until a reload the script thread asked for
  // was carried out: on a busy machine that thread may start late.
  int nReloaded = 0;
  for (int i = 0; i < 40 || (nReloaded == 0 && i < 200000); ++i)
  {
    ShaderKey key;
    key.MaterialBits = uint32_t(i % 16);
    Corvel::RCPtr<Shader> shader;
    pCache->GetShader(shader, Corvel::StrID("shaders/vistra/a.fx"), key, true);
    ASSERT_TRUE(shader && shader->HasEffect());
    int32_t nCount = 0, nMs = 0;
    pCache->ProcessReloads(nCount, nMs);
    nReloaded += nCount;
  }
  while (nFound == 0)
    std::this_thread::yield();
  bStop = true;
  script.join();
  EXPECT_EQ(nCreatedOffThread, 0);
  EXPECT_GT(nReloaded, 0);
}

} // namespace
