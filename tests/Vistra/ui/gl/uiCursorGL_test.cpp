// The renderer-drawn cursor on Mesa's llvmpipe: the image's hotspot pixel
// lands on the mouse position, the rest of the image around it, and nothing
// is drawn while the window is inactive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Corvel/core/crTerminal.h"
#include "Corvel/core/crTerminalInternal.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/os/osCursor.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/ui/uiCursor.h"
#include "common/gl/testGLDevice.h"
#include "common/testDisk.h"
#include "common/testImageFiles.h"
#include "common/testTextureStore.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr int kCursorSide = 64;
constexpr uint32_t kClear = 0xFF202020u, kRed = 0xFFE02020u, kGreen = 0xFF20E020u;
constexpr int kHotX = 5, kHotY = 3, kMouseX = 30, kMouseY = 20;

bool g_bCursorActive = true;
bool CursorActiveForTest() { return g_bCursorActive; }

// A 16 x 16 red cursor with a green 3 x 3 block around its hotspot pixel.
uint32_t CursorTexel(uint32_t x, uint32_t y)
{
  const bool bNear = std::abs(int(x) - kHotX) <= 1 && std::abs(int(y) - kHotY) <= 1;
  return bNear ? kGreen : kRed;
}

struct CursorGL : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  std::filesystem::path dir;
  TestImages::FakeFileReader::Shared files;
  std::unique_ptr<TextureManager> textures;
  int nExists = 0;
  DXCursor cursor;

  void SetUp() override
  {
    if (Corvel::OS::Cursor::HasSystemCursors())
      GTEST_SKIP() << "a display with system cursors: the renderer cursor reads the system's pointer";
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kCursorSide, kCursorSide))
      return;
    // The hotspot side image comes through the engine's file system, the
    // image itself through the texture manager.
    // One folder per test: ctest runs the tests of this fixture side by side.
    dir = std::filesystem::current_path() /
          (std::string("ui_cursor_gl_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "ui");
    const std::vector<uint8_t> side = TestImages::MakeTga(16, 16, 32, [](uint32_t x, uint32_t y) {
      return x == uint32_t(kHotX) && y == uint32_t(kHotY) ? 0xFFFFFFFFu : 0xFF000000u;
    });
    Corvel::Test::WriteDisk(dir / "ui/cursor.hotspot", std::string(side.begin(), side.end()));
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
    Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
    files.files["ui/cursor.tga"] = TestImages::MakeTga(16, 16, 32, CursorTexel);
    textures = std::make_unique<TextureManager>(new TestImages::FakeFileReader(files),
                                                new TestImages::FakeFileReader(files),
                                                new TestImages::FakeFileReader(files));
    textures->SetDevice(RenderDevice::GetDevice(), 4096, 4096);
    textures->Store().SetFileAccess(TestImages::FileAccessOver(files, nExists));
    g_bCursorActive = true;
    SetCursorActivityTest(&CursorActiveForTest);
    cursor.SetTextureManager(textures.get());
    Corvel::Terminal::Internal::SetMousePosition(kMouseX, kMouseY);
  }
  void TearDown() override
  {
    if (!pDevice)
      return;
    SetCursorActivityTest(nullptr);
    cursor.SetTextureManager(nullptr);
    cursor.Reset();
    textures.reset(); // its device textures go before the device
    Corvel::FS::Done();
    std::filesystem::remove_all(dir);
    Verdano::Test::StopGLDevice(pDevice);
  }
  ImageRGBA Frame()
  {
    pDevice->BindRenderTarget(0, 0x1);
    pDevice->SetClearColor(kClear);
    pDevice->Clear(0x1);
    pDevice->BeginScene();
    cursor.Update();
    pDevice->EndScene();
    return Verdano::Test::ReadBackBuffer(*pDevice, kCursorSide, kCursorSide);
  }
  static uint32_t Pixel(const ImageRGBA& image, int x, int y)
  {
    const uint8_t* p = &image.pixels[(size_t(y) * image.uWidth + size_t(x)) * 4];
    return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

TEST_F(CursorGL, TheHotspotPixelSitsOnTheMouse)
{
  if (!pDevice)
    return;
  cursor.SetImage("ui/cursor.tga");
  const ImageRGBA image = Frame();
  ASSERT_EQ(cursor.GetDrawCount(), 1u);
  ASSERT_EQ(cursor.GetHotspotX(), uint32_t(kHotX));
  ASSERT_EQ(cursor.GetHotspotY(), uint32_t(kHotY));
  EXPECT_EQ(Pixel(image, kMouseX, kMouseY), kGreen) << "the hotspot pixel under the mouse";
  // The image around it (a pixel in from its edges, which the rasteriser's
  // edge rule decides), the screen two pixels beyond them.
  const int x0 = kMouseX - kHotX, y0 = kMouseY - kHotY;
  EXPECT_EQ(Pixel(image, x0 + 1, y0 + 1), kRed);
  EXPECT_EQ(Pixel(image, x0 + 14, y0 + 14), kRed);
  EXPECT_EQ(Pixel(image, kMouseX + kHotX, kMouseY + kHotY), kRed) << "a cursor drawn from its corner";
  EXPECT_EQ(Pixel(image, x0 - 2, kMouseY), kClear);
  EXPECT_EQ(Pixel(image, x0 + 17, kMouseY), kClear);
  EXPECT_EQ(Pixel(image, kMouseX, y0 - 2), kClear);
  EXPECT_EQ(Pixel(image, kMouseX, y0 + 17), kClear);
}

TEST_F(CursorGL, NothingIsDrawnWhileInactive)
{
  if (!pDevice)
    return;
  cursor.SetImage("ui/cursor.tga");
  g_bCursorActive = false;
  const ImageRGBA image = Frame();
  EXPECT_EQ(cursor.GetDrawCount(), 0u);
  EXPECT_EQ(Pixel(image, kMouseX, kMouseY), kClear);
}

} // namespace
