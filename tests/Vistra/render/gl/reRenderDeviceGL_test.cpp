// The render device on GL (Mesa's llvmpipe): a pixel of the cleared frame,
// the filled corner, and a target that comes back after a reset and is drawn again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/render/reRenderDevice.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// Effects come from the demo's boot pack folder.
bool ReadDemoEffect(const char* pPath, std::string* pText)
{
  return Verdano::Test::ReadBootPackFile(pPath, *pText);
}

struct GLRenderDevice : ::testing::Test
{
  std::unique_ptr<RenderDevice> pDevice;

  void SetUp() override
  {
    // An empty renderer name means no GL adapter, so the test skips with pDevice still null;
    // TearDown copes, as resetting an empty pointer does nothing.
    if (ProbeGLAdapter().renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    // These settings are shared by the whole process, so values left by another test are zeroed
    // before the device opens.
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    Pelgin::Var::vistra::ForceReset.Set(0);
    ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, 128, 128, ReadDemoEffect));
  }
  void TearDown() override
  {
    pDevice.reset();
    RenderDevice::SetBackend({});
  }
};

TEST_F(GLRenderDevice, PixelOfTheClearedFrameAndACornerDrawnAgainAfterAReset)
{
  pDevice->BindRenderTarget(0, 0x1);
  pDevice->SetClearColor(0xFF102030u);
  pDevice->Clear(0x1);
  EXPECT_EQ(pDevice->GetPixelColor(100, 100), 0xFF102030u);

  RenderTargetDesc desc;
  desc.uWidth = desc.uHeight = 64;
  int32_t nFill = pDevice->CreateRenderTarget(desc);
  ASSERT_GT(nFill, 0);
  // Fills the small target, copies all of it into the top left 64 x 64 of target 0, and leaves
  // target 0 bound so that the next Clear acts on it.
  auto drawCorner = [&](const float colour[4]) {
    pDevice->BindRenderTarget(nFill, 0x1);
    pDevice->DrawFullScreenPass(colour);
    RECT corner{0, 0, 64, 64};
    pDevice->StretchRect(0, nullptr, &corner);
    pDevice->BindRenderTarget(0, 0x1);
  };
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  drawCorner(red);
  ASSERT_NE(pDevice->GetPostProcCommon(), nullptr) << "the fill goes through the common effect";
  EXPECT_EQ(pDevice->GetFillPass(), 1);
  EXPECT_EQ(pDevice->GetCopyPass(), 0);
  EXPECT_EQ(pDevice->GetPixelColor(10, 10), 0xFFFF0000u);
  // A RECT's right and bottom are exclusive: 63 is the last filled pixel and 64 the first left at
  // the clear colour.
  EXPECT_EQ(pDevice->GetPixelColor(63, 63), 0xFFFF0000u);
  EXPECT_EQ(pDevice->GetPixelColor(100, 100), 0xFF102030u);

  // Raised for a single CheckDevice only; left at 1 it would ask for a reset again.
  Pelgin::Var::vistra::ForceReset.Set(1);
  ASSERT_TRUE(pDevice->CheckDevice());
  Pelgin::Var::vistra::ForceReset.Set(0);
  ASSERT_TRUE(pDevice->GetRenderTarget(nFill)->IsAllocated());
  // No colour is set again here, so the read at (64, 64) also shows that the clear colour outlived
  // the reset.
  pDevice->Clear(0x1);
  drawCorner(green);
  EXPECT_EQ(pDevice->GetPixelColor(63, 63), 0xFF00FF00u);
  EXPECT_EQ(pDevice->GetPixelColor(64, 64), 0xFF102030u);
}

} // namespace
