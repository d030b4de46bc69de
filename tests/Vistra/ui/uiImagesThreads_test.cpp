// UI images on two threads, as the game runs them: the script thread's
// renderers draw, measure and refetch images while the render thread places
// them, repacks a small atlas and uploads. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/ui/uiImages.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiRenderer.h"
#include "common/testDisk.h"
#include "common/testImageFiles.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;

namespace {

const char* const kNames[] = {"ui/t0.tga", "ui/t1.tga", "ui/t2.tga", "ui/t3.tga", "ui/t4.tga"};

struct Images final : IUILRenderer
{
  std::atomic<int>& nRound;
  explicit Images(std::atomic<int>& n) : nRound(n) {}
  void Render() override
  {
    int n = nRound.load();
    for (int i = 0; i < 4; ++i)
      UIL::DrawImage(kNames[(n + i) % 5], Corvel::Box({0, 0}, {40, 30}), 0xFFFFFFFFu, 0, 0.0f, nullptr,
                     Corvel::Box({i * 50, 0}, {i * 50 + 40, 30}));
    UIL::MeasureImage(kNames[(n + 4) % 5]);
    UIL::DrawFrame(kNames[n % 5], Corvel::Box({0, 40}, {100, 90}), Corvel::Box({4, 4}, {36, 26}), false, false,
                   Corvel::Point(1, 1));
  }
};

} // namespace

// Outside the anonymous namespace: the thread-test build compiles this file
// through an include, where a test deriving from a file-local type warns.
struct UIImagesThreads : Vistra::Test::TracedEffectFixture
{
  int32_t nSavedW = 0, nSavedH = 0;
  void SetUp() override
  {
    UIL::Done();
    nSavedW = Pelgin::Var::vistra::uiTextureWidth;
    nSavedH = Pelgin::Var::vistra::uiTextureHeight;
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "ui_image_threads", "UIL.fx"));
    for (const char* pName : kNames) {
      std::vector<uint8_t> tga = TestImages::MakeTga(40, 30, 32, [](uint32_t x, uint32_t) { return 0xFF000000u | x; });
      std::filesystem::create_directories((dir / pName).parent_path());
      Corvel::Test::WriteDisk(dir / pName, std::string(tga.begin(), tga.end()));
    }
    ASSERT_NO_FATAL_FAILURE(Start(64, 64));
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    // Room for about three images: repacks come often.
    Pelgin::Var::vistra::uiTextureWidth.Set(128);
    Pelgin::Var::vistra::uiTextureHeight.Set(64);
    UIL::Init();
  }
  void TearDown() override
  {
    UIL::Done();
    Pelgin::Var::vistra::uiTextureWidth.Set(nSavedW);
    Pelgin::Var::vistra::uiTextureHeight.Set(nSavedH);
    VertexBuffer::SetDevice(nullptr);
    Finish();
  }
};

TEST_F(UIImagesThreads, ScriptDrawsAndRefetchesWhileTheRenderThreadPlaces)
{
  std::atomic<int> nRound{0};
  UIL::RegisterRenderer(-1, new Images(nRound));
  // The device answers only the thread that made it: this one renders.
  std::atomic<bool> bDone{false};
  std::thread script([&] {
    for (int i = 0; i < 150; ++i) {
      nRound = i;
      UIL::Invalidate();
      UIL::Update();
      if (i % 10 == 5)
        UIL::RefetchImage(kNames[i % 5], kNames[(i + 1) % 5]);
      UIL::GetImageCacheUsage();
    }
    bDone = true;
  });
  while (!bDone.load())
    UIL::RenderFrame();
  script.join();
  UIL::RenderFrame();
  for (const UIL::ImageRecord& r : UIL::GetImageRecords())
    EXPECT_TRUE(r.nNode >= 0 || r.pTexture || r.nWidth == 0) << r.name;
}
