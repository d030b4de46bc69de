// Texture streaming's slot pool on the GL device: a software rasterizer
// keeps DXT blocks as plain texels, and the pool the texture manager builds
// there holds its budget in those bytes (before, 100 MB of blocks took
// some 560 MB of memory as texels).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdTestDevice.h"
#include "common/gl/testGLDevice.h"
#include "common/testTextureStore.h"

using namespace Vistra;
using namespace Vistra::vd3d;

TEST(GLStreaming, TheSlotPoolHoldsItsBudgetInTheBytesTheDeviceKeeps)
{
  std::string why;
  GLDevice* pDevice = GLDevice::Create(vd3d::Test::TestConfig(), vd3d::Test::TestParams(16, 16), &why);
  if (!pDevice)
    VERDANO_SKIP_WITHOUT_GL(why);
  const bool bDecoded = pDevice->KeepsBlocksDecoded();
  {
    TestImages::FakeFileReader::Shared files;
    int nExists = 0;
    auto* pAsync = new TestImages::FakeFileReader(files);
    TextureManager manager(new TestImages::FakeFileReader(files), pAsync, new TestImages::FakeFileReader(files));
    manager.SetDevice(pDevice, 4096, 4096);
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
  pDevice->Release();
}
