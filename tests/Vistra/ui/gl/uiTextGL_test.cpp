// UI captions drawn on Mesa's llvmpipe from the atlas: plain, bold, outlined
// and shadowed (hard and soft) words on the TrueType face, and a Japanese
// line on the FreeType face, whose Droid fallback font holds the glyphs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/font/fnFontFiles.h"
#include "Vistra/font/fnTrueTypeFonts.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiText.h"
#include "common/testDisk.h"
#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "common/testImageFiles.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// Renders captions through the UI layer into a 128 by 96 target and compares the pixels read back
// with stored goldens. SetUp puts the effect and a white texture on disk, opens a GL device and
// registers two DejaVu files; a test then queues text and calls Frame, which clears, draws the
// queued list and reads the picture back. The layer, the font lists and the rasterizer choice
// outlive a single test, so TearDown puts them back. Machines without a GL adapter or the fonts
// skip.
constexpr int32_t kCaptionW = 128, kCaptionH = 96;
constexpr const char* kCaptionRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kCaptionBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kCaptionDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// A path that can't be opened gives an empty vector, because the stream iterator is at its end
// from the start. Callers use empty() as the sign that a font isn't installed.
std::vector<uint8_t> CaptionFontBytes(const char* pPath)
{
  std::ifstream in(pPath, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Both corners are the same point, so the box has no width or height and only says where the
// caption goes.
Corvel::Box CaptionAt(int32_t x, int32_t y) { return Corvel::Box({x, y}, {x, y}); }

struct UITextGL : ::testing::Test
{
  std::string renderer;
  std::filesystem::path dir;
  std::unique_ptr<RenderDevice> pDevice;

  // The files and fonts come before UIL::Init, since Init already makes a font face of its own.
  void SetUp() override
  {
    renderer = ProbeGLAdapter().renderer;
    if (renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    // This skip comes before the folder is mounted and leaves pDevice null, which is what lets
    // TearDown return early.
    if (CaptionFontBytes(kCaptionRegular).empty() || CaptionFontBytes(kCaptionBold).empty())
      GTEST_SKIP() << "no DejaVu Sans on this machine (scripts/setup.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "gl_ui_text", "UIL.fx"));
    const std::vector<uint8_t> white = TestImages::MakeTga(4, 4, 32, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    std::filesystem::create_directories((dir / "common/ui/system").string());
    Corvel::Test::WriteDisk(dir / "common/ui/system/white4x4.tga", std::string(white.begin(), white.end()));
    ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, kCaptionW, kCaptionH));
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    pDevice->BindRenderTarget(0, 0x1);
    UIL::Done();
    ClearFontFaces();
    ClearTrueTypeFonts();
    AddTrueTypeFontFile(CaptionFontBytes(kCaptionRegular));
    AddTrueTypeFontFile(CaptionFontBytes(kCaptionBold));
    UIL::Init();
    UIL::ResetClipRect();
  }
  void TearDown() override
  {
    if (renderer.empty() || !pDevice)
      return;
    UIL::Done();
    // The Japanese test selects "windows"; going back to "stb" here keeps that choice out of the
    // next test. Faces are cleared on both sides of the switch.
    ClearFontFaces();
    SetFontRasterizer("stb");
    ClearFontFaces();
    RemoveGdiFonts();
    VertexBuffer::SetDevice(nullptr);
    pDevice.reset();
    RenderDevice::SetBackend({});
    Vistra::Test::UnmountEffectFolder(dir);
  }
  ImageRGBA Frame()
  {
    pDevice->SetClearColor(0xFF404858u);
    pDevice->Clear(0x1);
    UIL::RenderFrame();
    return Verdano::Test::ReadBackBuffer(*pDevice, kCaptionW, kCaptionH);
  }
};

TEST_F(UITextGL, CaptionsPlainBoldOutlinedAndShadowed)
{
  const int32_t nPlain = GetFontFace("dejavu sans, 14");
  const int32_t nBold = GetFontFace("dejavu sans, 14, bold");
  // The layer's start-up made its "droid, 16" first.
  ASSERT_GT(nPlain, 0);
  // Two different descriptions asked for in a row take neighbouring numbers. An equal number would
  // mean that bold shares the plain face.
  ASSERT_EQ(nBold, nPlain + 1);
  UIL::StretchText("Plain", CaptionAt(4, 2), nPlain, 0xFFFFFFFFu, 0, 0.0f, nullptr, 0, nullptr);
  UIL::StretchText("Bold", CaptionAt(70, 2), nBold, 0xFFFFD060u, 0, 0.0f, nullptr, 0, nullptr);
  UIL::StretchTextEffect("Outline", CaptionAt(6, 28), nPlain, 0xFFFFFFFFu, UIL::kEffectOutline, 0xFF2050C0u, 2,
                         Corvel::Point(0, 0), 0, 0.0f, nullptr);
  UIL::StretchTextEffect("Hard", CaptionAt(4, 56), nPlain, 0xFFFFFFFFu, UIL::kEffectHardShadow, 0xFF000000u, 2,
                         Corvel::Point(1, 1), 0, 0.0f, nullptr);
  UIL::StretchTextEffect("Soft", CaptionAt(70, 56), nPlain, 0xFFFFFFFFu, UIL::kEffectSoftShadow, 0xFF000000u, 3,
                         Corvel::Point(1, 1), 0, 0.0f, nullptr);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("ui", "ui-captions", Frame(), renderer));
}

TEST_F(UITextGL, JapaneseLineThroughTheFreeTypeFace)
{
  const std::vector<uint8_t> droid = CaptionFontBytes(kCaptionDroid), dejavu = CaptionFontBytes(kCaptionRegular);
  // Only Droid needs a check here, as SetUp has already skipped when DejaVu is absent.
  if (droid.empty())
    GTEST_SKIP() << "no Droid fallback face on this machine (scripts/setup.sh installs it)";
  RemoveGdiFonts();
  ASSERT_NE(AddMemoryFontData(droid.data(), droid.size()), 0u);
  ASSERT_NE(AddMemoryFontData(dejavu.data(), dejavu.size()), 0u);
  // Chosen before GetFontFace, so that the face asked for next comes from this rasterizer.
  SetFontRasterizer("windows");
  const int32_t nFont = GetFontFace("droid, 16");
  // UTF-8 with three bytes a character, 15 bytes for five characters: E3 81 93 is U+3053, the
  // first one.
  const char* kHello = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"; // こんにちは
  // Stops here when a glyph is lacking, which says more than a golden that doesn't match.
  ASSERT_TRUE(AreGlyphsValid(nFont, kHello));
  UIL::StretchText(kHello, CaptionAt(4, 8), nFont, 0xFFFFFFFFu, 0, 0.0f, nullptr, 0, nullptr);
  UIL::StretchText("Hello", CaptionAt(4, 40), nFont, 0xFFB0F0B0u, 0, 0.0f, nullptr, 0, nullptr); // Latin from DejaVu
  EXPECT_TRUE(Verdano::Test::MatchesGolden("ui", "ui-japanese", Frame(), renderer));
}

} // namespace
