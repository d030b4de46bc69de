// A code-renderable text label on Mesa's llvmpipe: the label's texture
// lands pixel for pixel around its anchor (here the target's centre), the
// shadow one pixel right and down, and the whole frame matches its golden.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/font/fnFontFace.h"
#include "Vistra/font/fnFontFiles.h"
#include "Vistra/overlay/ovCRKinds.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderStartup.h"
#include "tests/Vistra/shader/reShaderFiles.h"

using namespace Vistra;

namespace {

// Draws one text label through the code-renderable overlay and checks the frame texel by texel.
// The fixture copies the needed effects from the demo pack into a mounted folder and loads one
// font from memory, so the label depends on known files. The test picks a text of even size, wraps
// it in a LabelObject, whose answers give the kind, text and font, and draws it into a cleared
// target. It then lays the same text out on the processor and compares it with the pixels read
// back.
std::string ReadAll(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The label of a game object at the origin, seen through an identity view.
class LabelObject final : public ICRObject
{
public:
  explicit LabelObject(std::string text) : m_Text(std::move(text)) {}
  bool IsKindOf(const char* p) override { return std::string(p) == "Text"; }
  bool IsWaitingGC() override { return false; }
  bool IsVisible() override { return true; }
  bool HasParent() override { return false; }
  bool IsParentVisible() override { return true; }
  int32_t GetInt(const char* p) override { return std::string(p) == "color1" ? int32_t(0xFFFFFFFF) : 0x00000000; }
  bool GetBool(const char*) override { return false; }
  std::string GetString(const char* p, const char* pDefault) override
  {
    const std::string m = p;
    // The font string has to equal the one the test measures with, or the even size EvenText found
    // would not hold for the label.
    return m == "text" ? m_Text : m == "font" ? "DejaVu Sans, 14, noaa" : pDefault;
  }
  void GetPoints(const char*, std::vector<Corvel::Point>&) override {}
  void GetColors(std::vector<uint32_t>&) override {}
  void SetFalse(const char*) override {}
  Corvel::Point GetOffset() override { return Corvel::Point(0, 0, Corvel::InvalidZ); }
  void GetWorldMatrix(float m[16]) override
  {
    // Identity but for z: element 14, in the last row, moves the anchor to depth 0.5, while x and
    // y stay 0 and so land on the centre of the target.
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1};
    std::copy(kIdentity, kIdentity + 16, m);
  }
  Corvel::Point GetVisualPos() override { return Corvel::Point(0, 0, 0); }
  Corvel::Point GetPos() override { return Corvel::Point(0, 0, 0); }
  Corvel::Point GetAxis() override { return Corvel::Point(0, 0, 4096); }
  int32_t GetAngle() override { return 0; }
  bool KeepsPointsOffMap() override { return false; }
  Corvel::Point GetMapSize() override { return Corvel::Point(0, 0, 0); }

private:
  std::string m_Text;
};

// The first text whose label is an even number of pixels wide and high, so
// that every texel centre lands on a pixel centre around the anchor.
std::string EvenText(IFontFace& face)
{
  // With no texel buffer passed, only the size is wanted. An odd width such as 31 would put the
  // left edge at 64 - 15.5 = 48.5, between two pixels. If no candidate fits, the empty result
  // stops the test.
  for (const char* p : {"Hi\nall", "Hi\nal", "Hey\nall", "Cy\nbuilder", "ab\ncd", "Worker\nCy", "Tom\nbuilds"}) {
    int32_t w = 0, h = 0;
    if (LayoutText(face, p, w, h, nullptr) && w % 2 == 0 && h % 2 == 0)
      return p;
  }
  return {};
}

struct GLLabel : ::testing::Test, ShaderDiskRoot
{
  std::unique_ptr<RenderDevice> pDevice;
  std::string renderer;

  void SetUp() override
  {
    renderer = vd3d::ProbeGLAdapter().renderer;
    if (renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    const std::string dejavu = ReadAll("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // ReadAll gives an empty string for a file it cannot open, so a machine without the font skips
    // the test.
    if (dejavu.empty())
      GTEST_SKIP() << "no DejaVu Sans (scripts/setup.sh installs it)";
    RemoveGdiFonts();
    AddMemoryFontData(dejavu.data(), dejavu.size());
    Mount();
    const std::string shaders = std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/";
    for (const char* p : {"gr.fx", "common/fx_common.fxh", "ErrorShader.fx", "billboard.fx"})
      WriteFile(std::string("shaders/vistra/") + p, ReadAll(shaders + p));
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, 128, 128));
  }
  void TearDown() override
  {
    // Renderables and shaders are shut down while the device still exists. googletest calls this
    // after a skip too, and the skips come before Mount, hence the m_Dir check.
    ShutdownCodeRenderables();
    StopShaders();
    pDevice.reset();
    RenderDevice::SetBackend({});
    RemoveGdiFonts();
    if (!m_Dir.empty())
      Unmount();
  }
};

TEST_F(GLLabel, TextLabelIsPixelExact)
{
  StartShaders();
  InitCodeRenderables();
  IFontFace* pFace = GetWinFontFace("DejaVu Sans, 14, noaa");
  ASSERT_NE(pFace, nullptr);
  const std::string text = EvenText(*pFace);
  ASSERT_FALSE(text.empty());
  std::unique_ptr<ICodeRenderable> pLabel(CreateCodeRenderable(std::make_unique<LabelObject>(text)));
  ASSERT_NE(pLabel, nullptr);
  pLabel->Update();
  pDevice->BindRenderTarget(0, 0x1);
  pDevice->SetClearColor(0xFF000000u);
  pDevice->Clear(0x1);
  pDevice->BeginScene();
  CRView view;
  view.nWidth = view.nHeight = 128;
  view.eye[2] = -1;
  DrawCodeRenderables(view);
  pDevice->EndScene();

  vd3d::IDirect3DSurface9* pBack = pDevice->GetRenderTargetSurface(0);
  vd3d::IDirect3DSurface9* pCopy = nullptr;
  // GetRenderTargetData copies into a system-memory surface of the same size and format, so this
  // one repeats the target's 128 by 128.
  ASSERT_EQ(RenderDevice::GetDevice()->CreateOffscreenPlainSurface(128, 128, vd3d::D3DFMT_A8R8G8B8,
                                                                   vd3d::D3DPOOL_SYSTEMMEM, &pCopy, nullptr),
            vd3d::S_OK);
  ASSERT_EQ(RenderDevice::GetDevice()->GetRenderTargetData(pBack, pCopy), vd3d::S_OK);
  vd3d::ImageRGBA image;
  ASSERT_TRUE(vd3d::SurfaceToImage(pCopy, image));
  pCopy->Release();

  // What the label's texture holds, laid out on the processor.
  auto* pText = static_cast<TextCR*>(pLabel.get());
  ASSERT_NE(pText->m_pFace, nullptr);
  int32_t w = 0, h = 0;
  std::vector<uint32_t> texels;
  ASSERT_TRUE(LayoutText(*pText->m_pFace, text, w, h, &texels));
  // The label is centred on 64,64: a width of 30 covers columns 49 to 78.
  const int32_t x0 = 64 - w / 2, y0 = 64 - h / 2;
  int32_t nLit = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // A texel counts as fully on or fully off: alpha other than 0 expects white, alpha 0 the
      // black clear colour.
      const uint32_t uExpect = (texels[size_t(y) * w + x] >> 24) ? 0xFFFFFFFFu : 0xFF000000u;
      nLit += uExpect == 0xFFFFFFFFu;
      ASSERT_EQ(Verdano::Test::ImageColour(image, x0 + x, y0 + y), uExpect) << x << "," << y;
    }
  // Keeps a blank label from passing; pixels outside the label's rectangle are left to the golden
  // image.
  EXPECT_GT(nLit, 20);

  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "overlay-label", image, renderer));
}

} // namespace
