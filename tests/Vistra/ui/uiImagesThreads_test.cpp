// UI images on two threads, as the game runs them: the script thread's
// renderers draw, measure and refetch images while the render thread places
// them, repacks a small atlas and uploads; cache flushes in the script
// thread's rebuilds. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdObjects.h"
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
// Taller than half the test's atlas: each has a texture of its own.
const char* const kBigNames[] = {"ui/big0.tga", "ui/big1.tga", "ui/big2.tga"};
constexpr uint32_t kBigSide = 40;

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

struct BigImages final : IUILRenderer
{
  void Render() override
  {
    const int32_t n = int32_t(kBigSide);
    for (int32_t i = 0; i < 3; ++i)
      UIL::DrawImage(kBigNames[i], Corvel::Box({0, 0}, {n, n}), 0xFFFFFFFFu, 0, 0.0f, nullptr,
                     Corvel::Box({i * 50, 0}, {i * 50 + n, n}));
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
    for (const char* pName : kBigNames) {
      std::vector<uint8_t> tga =
          TestImages::MakeTga(kBigSide, kBigSide, 32, [](uint32_t, uint32_t y) { return 0xFF000000u | y; });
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

// A flush a script asks for empties the cache in the script thread's rebuild,
// while the render thread, outside the UI lock, makes and lets go of device
// objects for the rest of its frame. The images' own textures must go on the
// render thread all the same, and none may stay behind. The threads take turns
// through relaxed flags, which order nothing for the checker: in the game
// nothing orders a flush against the render thread's other device work.
TEST_F(UIImagesThreads, FlushedOwnTexturesGoOnTheRenderThread)
{
  UIL::RegisterRenderer(-1, new BigImages);
  vd3d::IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  constexpr int kRounds = 20;
  std::atomic<int> nTurn{0}; // odd: the script thread's turn
  auto waitFor = [&](int n) {
    while (nTurn.load(std::memory_order_relaxed) != n)
      std::this_thread::yield();
  };
  std::thread script([&] {
    for (int i = 0; i < kRounds; ++i) {
      waitFor(2 * i + 1);
      UIL::RequestCacheFlush();
      UIL::Invalidate();
      UIL::Update();
      nTurn.store(2 * i + 2, std::memory_order_relaxed);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    UIL::RenderFrame();
    nTurn.store(2 * i + 1, std::memory_order_relaxed);
    vd3d::IDirect3DTexture9* pOther = nullptr;
    EXPECT_EQ(pD3D->CreateTexture(4, 4, 1, 0, vd3d::D3DFMT_A8R8G8B8, vd3d::D3DPOOL_MANAGED, &pOther, nullptr),
              vd3d::S_OK);
    if (pOther)
      pOther->Release();
    waitFor(2 * i + 2);
  }
  script.join();
  UIL::RenderFrame();
  size_t uOwn = 0;
  for (vd3d::DeviceObject* p : pTracer->Inner().LiveObjects()) {
    auto* pTexture = dynamic_cast<vd3d::Texture*>(p);
    uOwn += pTexture && pTexture->TopDesc().Width == kBigSide && pTexture->TopDesc().Height == kBigSide;
  }
  EXPECT_EQ(uOwn, std::size(kBigNames));
}
