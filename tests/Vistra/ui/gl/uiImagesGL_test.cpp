// UI images drawn on Mesa's llvmpipe: a turned image from the atlas, the same
// image turned from a texture of its own, and a nine-slice panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/ui/uiAtlasData.h"
#include "Vistra/ui/uiLayer.h"
#include "common/testDisk.h"
#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "common/testImageFiles.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// Draws UI images through the layer and compares the finished frames with stored golden pictures.
// SetUp writes the source images into the mounted folder, StartLayer picks the atlas size and
// starts the layer, the draw calls record what to show, and Frame clears, renders and reads back.
// The atlas size decides whether an image shares the atlas or gets its own texture, so both paths
// are run with the same drawing.
constexpr int32_t kWide = 128, kHigh = 64;

// Takes two corners, not a corner and a size: Box(8, 16, 40, 48) is 32 x 32.
Corvel::Box Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return Corvel::Box({x1, y1}, {x2, y2}); }

// Four coloured quarters with a light border: turns and cuts show at a glance.
uint32_t Quarters(uint32_t x, uint32_t y, uint32_t n)
{
  if (x == 0 || y == 0 || x == n - 1 || y == n - 1)
    return 0xFFF0F0F0u;
  const uint32_t kColours[4] = {0xFFE03030u, 0xFF30C040u, 0xFF3050E0u, 0xFFE0C020u};
  // The right half adds 1 and the lower half adds 2, so with n = 24 the pixel (3, 20) takes index
  // 2, the blue.
  return kColours[(x < n / 2 ? 0 : 1) + (y < n / 2 ? 0 : 2)];
}

// A 32 x 32 frame: dark border, marker pixels at 8 and 24, a blue inside.
uint32_t Panel(uint32_t x, uint32_t y)
{
  // Only the top row and left column carry the red markers. They sit at the same 8 and 24 that
  // NineSlicePanel passes as its centre box.
  if (x == 0 || y == 0) {
    uint32_t i = x == 0 ? y : x;
    return i == 8 || i == 24 ? 0xFFFF0000u : 0xFF000000u;
  }
  // Diagonal bands two pixels wide make stretching or repeating of the edge slices visible, which
  // a flat colour would hide.
  if (x < 8 || y < 8 || x >= 24 || y >= 24)
    return (x + y) % 4 < 2 ? 0xFFC0A060u : 0xFF806040u;
  return 0xFF2050A0u;
}

struct UIImagesGL : ::testing::Test
{
  std::string renderer;
  std::filesystem::path dir;
  std::unique_ptr<RenderDevice> pDevice;
  int32_t nSavedW = 0, nSavedH = 0;

  void SetUp() override
  {
    renderer = ProbeGLAdapter().renderer;
    if (renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    // The atlas size is a global setting that outlives the test. It is saved before the first step
    // that can fail, because TearDown writes it back whenever a renderer was found.
    nSavedW = Pelgin::Var::vistra::uiTextureWidth;
    nSavedH = Pelgin::Var::vistra::uiTextureHeight;
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "gl_ui_images", "UIL.fx"));
    Write(UIL::kWhiteImage, TestImages::MakeTga(4, 4, 32, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
    Write("ui/quarters.tga", TestImages::MakeTga(24, 24, 32, [](uint32_t x, uint32_t y) { return Quarters(x, y, 24); }));
    Write("ui/panel.tga", TestImages::MakeTga(32, 32, 32, Panel));
    ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, kWide, kHigh));
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    pDevice->BindRenderTarget(0, 0x1);
    // Closes any layer left open, so that StartLayer's Init starts from the sizes the test picks.
    UIL::Done();
  }
  // The layer and the vertex buffers let go of the device before it is destroyed, and the folder
  // is unmounted last.
  void TearDown() override
  {
    if (renderer.empty())
      return;
    UIL::Done();
    Pelgin::Var::vistra::uiTextureWidth.Set(nSavedW);
    Pelgin::Var::vistra::uiTextureHeight.Set(nSavedH);
    VertexBuffer::SetDevice(nullptr);
    pDevice.reset();
    RenderDevice::SetBackend({});
    Vistra::Test::UnmountEffectFolder(dir);
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    std::filesystem::create_directories((dir / name).parent_path());
    Corvel::Test::WriteDisk(dir / name, std::string(bytes.begin(), bytes.end()));
  }
  // Both sizes must be set before Init for the new atlas to use them.
  void StartLayer(int32_t nAtlasW, int32_t nAtlasH)
  {
    Pelgin::Var::vistra::uiTextureWidth.Set(nAtlasW);
    Pelgin::Var::vistra::uiTextureHeight.Set(nAtlasH);
    UIL::Init();
    UIL::ResetClipRect();
  }
  // The clear comes after the test's draw calls and does not erase them, since they reach the
  // target only in RenderFrame.
  ImageRGBA Frame()
  {
    pDevice->SetClearColor(0xFF404040u);
    pDevice->Clear(0x1);
    UIL::RenderFrame();
    return Verdano::Test::ReadBackBuffer(*pDevice, kWide, kHigh);
  }
  static const UIL::ImageRecord& QuartersImage()
  {
    // at throws for an image the layer does not know, so call this only after the image has been
    // drawn.
    return UIL::Atlas().images.at(size_t(UIL::Atlas().imageMap.at("ui/quarters.tga")));
  }
  // The image upright on the left and turned by 30 degrees on the right.
  void DrawPair()
  {
    // Both use the whole 24 x 24 source and enlarge it, to 32 x 32 upright and to 40 x 40 turned,
    // with their centres level at y = 32.
    UIL::DrawImage("ui/quarters.tga", Box(0, 0, 24, 24), 0xFFFFFFFFu, 0, 0.0f, nullptr, Box(8, 16, 40, 48));
    UIL::DrawImage("ui/quarters.tga", Box(0, 0, 24, 24), 0xFFFFFFFFu, 0, 30.0f, nullptr, Box(72, 12, 112, 52));
  }
};

} // namespace

TEST_F(UIImagesGL, TurnedImageFromTheAtlas)
{
  StartLayer(2048, 1024);
  DrawPair();
  ImageRGBA image = Frame();
  // The golden picture cannot tell where the pixels came from, so the node index confirms that the
  // image sits in the atlas.
  ASSERT_GE(QuartersImage().nNode, 0);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("ui", "ui-image-atlas", image, renderer));
}

TEST_F(UIImagesGL, TurnedImageFromItsOwnTexture)
{
  StartLayer(32, 32); // anything over 16 pixels a side gets its own texture
  DrawPair();
  ImageRGBA image = Frame();
  // A 24 x 24 image is over the limit of 16 here, so it must have a texture of its own.
  ASSERT_NE(QuartersImage().pTexture, nullptr);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("ui", "ui-image-own", image, renderer));
}

TEST_F(UIImagesGL, NineSlicePanel)
{
  StartLayer(2048, 1024);
  // Cuts the 32 x 32 source into 8 x 8 corners, edges 16 long and a 16 x 16 middle. The two panels
  // share these cuts but differ in width, flags and the final point.
  const Corvel::Box centre = Box(8, 8, 24, 24);
  UIL::DrawFrame("ui/panel.tga", Box(4, 4, 84, 60), centre, false, false, Corvel::Point(1, 1));
  UIL::DrawFrame("ui/panel.tga", Box(90, 4, 124, 60), centre, true, true, Corvel::Point(1, 2));
  EXPECT_TRUE(Verdano::Test::MatchesGolden("ui", "ui-nine-slice", Frame(), renderer));
}
