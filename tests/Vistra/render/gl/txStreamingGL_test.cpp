// Texture streaming's slot pool on the GL device: a software rasterizer
// keeps DXT blocks as plain texels, and the pool the texture manager builds
// there holds its budget in those bytes (before, 100 MB of blocks took
// some 560 MB of memory as texels).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "common/gl/testGLDevice.h"
#include "common/testTextureStore.h"

using namespace Vistra;

TEST(GLStreaming, TheSlotPoolHoldsItsBudgetInTheBytesTheDeviceKeeps)
{
  if (vd3d::ProbeGLAdapter().renderer.empty())
    VERDANO_SKIP_WITHOUT_GL("no EGL device");
  std::unique_ptr<RenderDevice> pDevice;
  ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, 16, 16));
  const bool bDecoded = vd3d::CoreOf(RenderDevice::GetDevice())->KeepsBlocksDecoded();
  {
    TestImages::FakeFileReader::Shared files;
    int nExists = 0;
    auto* pAsync = new TestImages::FakeFileReader(files);
    TextureManager manager(new TestImages::FakeFileReader(files), pAsync, new TestImages::FakeFileReader(files));
    manager.SetDevice(RenderDevice::GetDevice(), 4096, 4096);
    manager.Store().SetFileAccess(TestImages::FileAccessOver(files, nExists));
    manager.SetStreamingSettingsFromVariables(false);
    manager.SetMode(true);
    manager.StreamingSettings().nVideoMemory = 100;
    manager.Update();
    ASSERT_NE(manager.Streaming(), nullptr);
    std::map<uint32_t, int> count;
    uint64_t uBytes = 0;
    for (const DtmSlot& s : manager.Streaming()->Slots()) {
      ASSERT_NE(s.pTexture, nullptr) << s.uEdge;
      ++count[s.uEdge];
      for (uint32_t e = s.uEdge; e >= 1; e /= 2)
        uBytes += bDecoded ? uint64_t(e) * e * 4 : DtmBlockLevelBytes(s.uFormat, e);
    }
    EXPECT_LE(uBytes, 100ull << 20);
    if (bDecoded)
      EXPECT_EQ(count, (std::map<uint32_t, int>{{256, 2}, {512, 2}, {1024, 2}, {2048, 4}}));
    else
      EXPECT_EQ(count[2048], 19) << "blocks kept as blocks: the pool as on any device";
    manager.SetMode(false);
  }
  pDevice.reset();
  RenderDevice::SetBackend({});
}
