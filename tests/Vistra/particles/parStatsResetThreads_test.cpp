// The particle renderer's statistics line and a device reset beside
// streaming's device hooks, as the render thread has them: the device given
// to the texture manager (the hooks join the statistics list), the
// statistics text printed (the particles' line takes their render lock under
// the list's lock) and a reset (which holds that render lock while the hooks
// take the manager's). The hooks join and leave the list outside the
// manager's lock, or the three locks make a cycle. Run under the thread
// checker by the thread tests (tests/tsan/ThreadTests.cmake), which reports
// such a cycle even when one thread takes all three.
#include "Vistra/particles/parRenderer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "Vistra/engine/enStatsText.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/texture/txDtmDeviceHooks.h"
#include "Vistra/texture/txTextureManager.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

struct StatsResetThreads : public ::testing::Test, public TestImages::ManagerFixture
{
  // The particle renderer makes its buffers on the buffers' device.
  void SetUp() override
  {
    VertexBuffer::SetDevice(device.pDevice);
    IndexBuffer::SetDevice(device.pDevice);
  }
  void TearDown() override
  {
    VertexBuffer::SetDevice(nullptr);
    IndexBuffer::SetDevice(nullptr);
    RenderDevice::ClearResourceFailure();
  }

  // The latest hooks in the reset's list, the manager's (null: none).
  static DtmDeviceHooks* LatestHooks()
  {
    DtmDeviceHooks* pLatest = nullptr;
    for (DeviceLostRestorer* p : Restorers())
      if (auto* pHooks = dynamic_cast<DtmDeviceHooks*>(p))
        pLatest = pHooks;
    return pLatest;
  }
};

TEST_F(StatsResetThreads, StatisticsAndResetBesideTheHooksKeepOneLockOrder)
{
  ParRenderer renderer(device.pDevice, nullptr);
  for (int nRound = 0; nRound < 2; ++nRound) {
    DtmDeviceHooks* pHooks = LatestHooks();
    ASSERT_NE(pHooks, nullptr) << "the device made the hooks";
    std::string text = PrintAllStats(1.0f, 1, 1);
    EXPECT_NE(text.find("ParSys("), std::string::npos) << text;
    {
      // As RenderDevice::Reset: the particles' render lock, then the restorers.
      Particles::ParticleGuard render(Particles::g_csParticleRender);
      pHooks->OnDeviceLost();
      EXPECT_TRUE(pHooks->OnDeviceRestore(DtmDeviceHooks::kRestorePass));
    }
    // The device goes and comes back: the hooks leave both lists and join again.
    manager.SetDevice(nullptr, 0, 0);
    EXPECT_NE(LatestHooks(), pHooks);
    manager.SetDevice(device.pDevice, 4096, 4096);
  }
}

} // namespace
} // namespace Vistra
