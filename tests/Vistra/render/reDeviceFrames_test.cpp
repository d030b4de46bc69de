// The frames' screenshot requests: a shot is of a frame begun after it was
// asked for, and one frame serves one shot.
#include <gtest/gtest.h>

#include <memory>

#include "common/testRenderHost.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/render/reRenderDevice.h"

using namespace Vistra;

namespace {

// A request kept in memory (no file), of the phase the interface setting gives.
void Ask(FrameRequests& requests, int32_t nInterface)
{
  int32_t nOld = Pelgin::Var::vistra::InterfaceInScreenshot;
  Pelgin::Var::vistra::InterfaceInScreenshot.Set(nInterface);
  ScreenshotRequest shot;
  shot.file = "x.png";
  shot.nKind = 1;
  requests.RequestScreenshot(shot);
  Pelgin::Var::vistra::InterfaceInScreenshot.Set(nOld);
}

class DeviceFramesTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    RenderDevice::SetHost(&m_Host);
    RenderDevice::SetBackend({[this] { return vd3d::Direct3DCreate9Null(m_Config); }, {}});
    auto pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(16, 8, pDevice.get(), 0x8, 60));
    m_Frames.Adopt(std::move(pDevice));
  }
  void TearDown() override
  {
    m_Frames.Stop();
    RenderDevice::SetBackend({});
  }

  Verdano::Test::IdleRenderHost m_Host;
  vd3d::DeviceConfig m_Config;
  DeviceFrames m_Frames;
  FrameRequests m_Requests;
};

} // namespace

TEST_F(DeviceFramesTest, AShotAskedForWhileAFrameIsDrawnIsOfTheNextFrame)
{
  // The script thread asks while the interface of the first frame is drawn.
  bool bAsked = false;
  m_Frames.m_OnScene = [&] {
    if (!bAsked)
      Ask(m_Requests, 1);
    bAsked = true;
  };
  ASSERT_TRUE(m_Frames.RenderFrame(m_Requests));
  EXPECT_TRUE(m_Requests.IsScreenshotPending());
  ASSERT_TRUE(m_Frames.RenderFrame(m_Requests));
  EXPECT_FALSE(m_Requests.IsScreenshotPending());
}

TEST_F(DeviceFramesTest, OneFrameServesOneShot)
{
  // A world-only shot served before the interface; the next request, made
  // before the frame's end, waits for the next frame.
  Ask(m_Requests, 0);
  int nWorldShots = 0;
  m_Frames.m_OnWorld = [&] { nWorldShots += m_Frames.ServeScreenshot(m_Requests, 0); };
  m_Frames.m_OnScene = [&] {
    if (nWorldShots == 1 && !m_Requests.IsScreenshotPending())
      Ask(m_Requests, 1);
  };
  ASSERT_TRUE(m_Frames.RenderFrame(m_Requests));
  EXPECT_EQ(nWorldShots, 1);
  EXPECT_TRUE(m_Requests.IsScreenshotPending());
  ASSERT_TRUE(m_Frames.RenderFrame(m_Requests));
  EXPECT_FALSE(m_Requests.IsScreenshotPending());
  EXPECT_EQ(nWorldShots, 1);
}
