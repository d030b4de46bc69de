// A world text label on Mesa's llvmpipe: two glyph cells of a patterned font
// texture land pixel for pixel beside each other around the anchor, and the
// frame matches its golden exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "Vistra/overlay/ovTextLabels.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderStartup.h"
#include "tests/Vistra/shader/reShaderFiles.h"

using namespace Vistra;

namespace {

// With glyph cells 10 pixels wide, 160 holds 16 cells to a row, the 16 that the expected picture
// in the test divides by.
constexpr int32_t kFontW = 160, kFontH = 102, kTarget = 128;

std::string ReadWhole(const std::string& path)
{
  // Binary mode keeps the bytes as they are on disk; a missing file reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opaque white or clear by a pattern of the pixel and its cell, so a cell
// drawn from the wrong place or a pixel off shows.
bool FontTexel(int32_t x, int32_t y)
{
  // Cells are numbered row by row from the top left. One pixel right adds 3 to the sum, one pixel
  // down 5 and the next cell 1, none a multiple of 4, so each of these slips changes the pattern.
  // Texel (0, 0) gives 0 and is opaque; (10, 0), the first of cell 1, gives 1 and is clear.
  const int32_t nCell = (y / kLabelGlyphHeight) * (kFontW / kLabelGlyphWidth) + x / kLabelGlyphWidth;
  return ((x % kLabelGlyphWidth) * 3 + (y % kLabelGlyphHeight) * 5 + nCell) % 4 == 0;
}

// Answers each name and handle with the same texture and size. It takes no reference of its own:
// the fixture's pFont holds it and releases it in TearDown.
class GLFont final : public ILabelTextures
{
public:
  explicit GLFont(vd3d::IDirect3DTexture9* p) : pTexture(p) {}
  int32_t GetHandle(const char*) override { return 1; }
  void GetSize(int32_t, int32_t& w, int32_t& h) override
  {
    w = kFontW;
    h = kFontH;
  }
  vd3d::IDirect3DBaseTexture9* GetDeviceTexture(int32_t) override { return pTexture; }
  vd3d::IDirect3DTexture9* pTexture;
};

struct GLTextLabel : ::testing::Test, ShaderDiskRoot
{
  std::unique_ptr<RenderDevice> pDevice;
  std::string renderer;

  void SetUp() override
  {
    renderer = vd3d::ProbeGLAdapter().renderer;
    if (renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    Mount();
    const std::string shaders = std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/";
    // The shaders are copied under the mounted root before the test body calls StartShaders.
    for (const char* p : {"gr.fx", "common/fx_common.fxh", "ErrorShader.fx", "billboard.fx"})
      WriteFile(std::string("shaders/vistra/") + p, ReadWhole(shaders + p));
    // Both are set before the device opens; antialiased edges would spoil a comparison that allows
    // no difference.
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, kTarget, kTarget));
  }
  void TearDown() override
  {
    // Undoes the test's start in reverse, and everything made on the device goes before the device
    // itself. TearDown also runs after a skipped SetUp, so these three calls must cope with never
    // having been started.
    DoneTextBillboards();
    ShutdownCodeRenderables();
    StopShaders();
    if (pFont)
      pFont->Release();
    pDevice.reset();
    RenderDevice::SetBackend({});
    // After a skip Mount was not called, and there is nothing to unmount.
    if (!m_Dir.empty())
      Unmount();
  }
  void MakeFont()
  {
    ASSERT_EQ(RenderDevice::GetDevice()->CreateTexture(kFontW, kFontH, 1, 0, vd3d::D3DFMT_A8R8G8B8,
                                                        vd3d::D3DPOOL_MANAGED, &pFont, nullptr),
              vd3d::S_OK);
    vd3d::D3DLOCKED_RECT locked{};
    ASSERT_EQ(pFont->LockRect(0, &locked, nullptr, 0), vd3d::S_OK);
    for (int32_t y = 0; y < kFontH; ++y) {
      // Rows start at multiples of Pitch, which is in bytes and may be larger than the width times
      // 4.
      auto* pRow = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      // Clear texels are white too and differ only in alpha, so a glyph drawn without regard to
      // alpha would come out as a solid white block.
      for (int32_t x = 0; x < kFontW; ++x)
        pRow[x] = FontTexel(x, y) ? 0xFFFFFFFFu : 0x00FFFFFFu;
    }
    pFont->UnlockRect(0);
  }
  vd3d::IDirect3DTexture9* pFont = nullptr;
};

TEST_F(GLTextLabel, GlyphCellsArePixelExact)
{
  StartShaders();
  InitCodeRenderables();
  ASSERT_NO_FATAL_FAILURE(MakeFont());
  GLFont font(pFont);
  InitTextBillboards(&font);
  const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The identity matrix makes the anchor a clip-space position. On a 128-pixel target 0.0071 is
  // 0.0071 * 64, about 0.45 pixels right of the centre, and -0.0042 about 0.27 pixels below it.
  BeginTextBillboards(kIdentity);
  // Off the pixel grid on purpose: the anchor snaps.
  const float anchor[3] = {0.0071f, -0.0042f, 0.5f};
  AddTextBillboard(anchor, "AB", 0xFFFFFFFFu, 1.0f);
  pDevice->BindRenderTarget(0, 0x1);
  pDevice->SetClearColor(0xFF000000u);
  pDevice->Clear(0x1);
  pDevice->BeginScene();
  RenderTextBillboards(kTarget, kTarget);
  pDevice->EndScene();

  // Cells 33 ('A') and 34 ('B') side by side, wherever the snap put them.
  auto expected = [](int32_t x, int32_t y) {
    // The cell is the character code less 32: 'A' is 65 and gives 33.
    const int32_t nCell = 33 + x / kLabelGlyphWidth;
    // For x = 12 the cell is 34, in column 2 and row 2 of the font, so tx is 2 * 10 + 2 = 22.
    const int32_t tx = (nCell % 16) * kLabelGlyphWidth + x % kLabelGlyphWidth, ty = (nCell / 16) * kLabelGlyphHeight + y;
    return FontTexel(tx, ty) ? 0xFFFFFFFFu : 0xFF000000u;
  };
  const vd3d::ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, kTarget, kTarget);
  // Guards the search below, which reads four bytes for each pixel of the target.
  ASSERT_EQ(image.pixels.size(), size_t(kTarget) * kTarget * 4);
  int32_t nFound = 0, fx = -1, fy = -1;
  // Tries each position where both cells fit in the target, and leaves a position at its first
  // wrong pixel. Matches are counted rather than stopping at the first, so a label drawn twice
  // fails as well.
  for (int32_t oy = 0; oy + kLabelGlyphHeight <= kTarget; ++oy)
    for (int32_t ox = 0; ox + 2 * kLabelGlyphWidth <= kTarget; ++ox) {
      bool bAll = true;
      for (int32_t y = 0; y < kLabelGlyphHeight && bAll; ++y)
        for (int32_t x = 0; x < 2 * kLabelGlyphWidth && bAll; ++x)
          bAll = Verdano::Test::ImageColour(image, ox + x, oy + y) == expected(x, y);
      if (bAll) {
        ++nFound;
        fx = ox;
        fy = oy;
      }
    }
  ASSERT_EQ(nFound, 1) << "the two glyphs, texel for pixel";
  // Centred on the anchor's pixel: ten pixels either side of column 64.
  EXPECT_EQ(fx, 64 - kLabelGlyphWidth);
  // The row may land one pixel either way; the column above must be exact.
  EXPECT_NEAR(fy, 64 - kLabelGlyphHeight / 2, 1);

  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "world-text-label", image, renderer, {0, 0.0, 0}));
}

} // namespace
