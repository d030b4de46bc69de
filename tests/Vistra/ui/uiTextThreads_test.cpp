// UI text on two threads, as the game runs them: the script thread's
// renderer draws and measures captions, and now and then switches the font
// rasterizer (remaking every face), while the render thread rasterises the
// records into the atlas. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/ui/uiImages.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiRenderer.h"
#include "Vistra/ui/uiText.h"
#include "common/testDisk.h"
#include "common/testImageFiles.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;

namespace {

struct Captions final : IUILRenderer
{
  std::atomic<int>& nRound;
  explicit Captions(std::atomic<int>& n) : nRound(n) {}
  void Render() override
  {
    const int n = nRound.load();
    const int32_t nFont = GetFontFace(n % 2 ? "dejavu sans, 14" : "dejavu sans, 12, bold");
    UIL::StretchText(n % 3 ? "words in a row" : "other words", Corvel::Box({0, 0}, {0, 0}), nFont, 0xFFFFFFFFu, 0,
                     0.0f, nullptr, 0, nullptr);
    UIL::StretchTextEffect("edge", Corvel::Box({0, 20}, {0, 20}), nFont, 0xFFFFFFFFu, UIL::kEffectOutline,
                           0xFF000000u, 1 + n % 2, Corvel::Point(0, 0), 0, 0.0f, nullptr);
    UIL::MeasureText(nFont, "measured text");
  }
};

} // namespace

// Outside the anonymous namespace: the thread-test build compiles this file
// through an include, where a test deriving from a file-local type warns.
struct UITextThreads : Vistra::Test::TracedEffectFixture
{
  bool bFonts = false;
  void SetUp() override
  {
    UIL::Done();
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "ui_text_threads", "UIL.fx"));
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bFonts = !font.empty();
    if (!bFonts)
      GTEST_SKIP() << "no DejaVu Sans on this machine (scripts/setup.sh installs it)";
    std::filesystem::create_directories(dir / "Fonts");
    Corvel::Test::WriteDisk(dir / "Fonts/DejaVuSans.ttf", font);
    ASSERT_NO_FATAL_FAILURE(Start(64, 64));
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    UIL::Init();
    SetFontRasterizer("stb");
  }
  void TearDown() override
  {
    UIL::Done();
    ClearFontFaces();
    if (!bFonts) {
      Vistra::Test::UnmountEffectFolder(dir);
      return;
    }
    VertexBuffer::SetDevice(nullptr);
    Finish();
  }
};

TEST_F(UITextThreads, ScriptDrawsAndSwitchesFacesWhileTheRenderThreadRasterises)
{
  std::atomic<int> nRound{0};
  UIL::RegisterRenderer(-1, new Captions(nRound));
  // The device answers only the thread that made it: this one renders.
  std::atomic<bool> bDone{false};
  std::thread script([&] {
    for (int i = 0; i < 60; ++i) {
      nRound = i;
      UIL::Invalidate();
      UIL::Update();
      if (i % 20 == 10)
        SetFontRasterizer("stb");
    }
    bDone = true;
  });
  while (!bDone.load())
    UIL::RenderFrame();
  script.join();
  UIL::RenderFrame();
  EXPECT_EQ(GetFontFaceCount(), 2u);
  EXPECT_FALSE(UIL::GetTextRecords().empty());
}
