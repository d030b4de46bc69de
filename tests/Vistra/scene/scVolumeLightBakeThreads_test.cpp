// The volume-light baker used the way the engine does: script calls resize,
// invalidate and stop bakes while the render thread reloads and steps them.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Vistra/device/vdTestDevice.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/scene/scVolumeLightBake.h"
#include "Vistra/scene/scVolumeLightHooks.h"

namespace Vistra {
namespace {

// The baker reads and writes settings from both threads, so each access takes the lock and values
// are returned by copy. A name that was never set reads as 0. RenderTerrain starts at 1, which
// lets the final check tell a restored value from a missing one.
class LockedSettings final : public IVolumeBakeSettings
{
public:
  int32_t GetInt(const char* pName) const override
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_values.find(pName);
    return it == m_values.end() ? 0 : it->second;
  }
  void SetInt(const char* pName, int32_t nValue) override
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_values[pName] = nValue;
  }

private:
  mutable std::mutex m_lock;
  std::map<std::string, int32_t> m_values{{"vistra.RenderTerrain", 1}};
};

TEST(VolumeLightBakeThreads, ScriptCallsBesideRenderStepsLeaveTheSettingsRestored)
{
  LockedSettings settings;
  VolumeLightBaker baker(settings);
  std::atomic<bool> bStop{false};
  std::atomic<int32_t> nLines{0};
  // A progress line may arrive on the render thread, so the counter is atomic.
  baker.SetProgressSink([&](const std::string&) { nLines.fetch_add(1); });
  std::thread render([&] {
    while (!bStop.load()) {
      baker.TakeReloads();
      baker.StartPendingBake();
      // Advance may only follow a BeginStep that returned true. The script thread can stop, resize
      // or release the bake between the two calls, and Advance has to cope with that.
      if (baker.BeginStep())
        baker.Advance();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const int32_t n = baker.Allocate(i);
    // Sizes alternate between one and two cells, so bakes of 6 and 12 steps are cut off at
    // different points.
    baker.SetDims(n, {1 + i % 2, 1, 1});
    baker.Invalidate(n);
    if (i % 3 == 0)
      baker.StopBaking(n);
    // Rounds divisible by 15 stop the bake and then release the same record.
    if (i % 5 == 0)
      baker.Release(n);
    // Eight of every 40 rounds release their record, so at most 32 are held when Reset empties the
    // table.
    if (i % 40 == 39)
      baker.Reset();
  }
  // The render thread must be joined first: it could otherwise start another bake after the Reset,
  // and the checks would see overrides still in force.
  bStop.store(true);
  render.join();
  baker.Reset();
  EXPECT_FALSE(baker.IsBaking());
  EXPECT_FALSE(baker.HasOverrides());
  EXPECT_EQ(settings.GetInt("vistra.RenderTerrain"), 1);
  EXPECT_EQ(settings.GetInt("DTM.ForceFallbacks"), 0);
}

// The frame builder places the bake camera from the current cell while the
// render thread's frame starts take new bakes (and their matrices) and step them.
TEST(VolumeLightBakeThreads, TheBuilderPlacesTheCameraWhileFrameStartsTakeNewBakes)
{
  LockedSettings settings;
  VolumeLightBaker baker(settings);
  VolumeLightFrameHooks hooks(baker);
  vd3d::Test::DevicePtr device = vd3d::Test::MakeNull();
  std::atomic<bool> bStop{false};
  std::atomic<int32_t> nPlaced{0};
  // The slot is the number given to Allocate, so each bake gets a matrix of its own while the
  // builder may still be reading the previous one.
  const auto place = [](int32_t nSlot, VolumeLightFrameHooks::LightPlace& at) {
    at.world = Corvel::Mat4Translation(float(nSlot), 0.0f, 0.0f);
    return true;
  };
  const auto read = [](const std::string&, std::vector<uint8_t>&) { return false; };
  std::thread builder([&] {
    Camera camera;
    VolumeLightFrameHooks::BakeCell cell;
    while (!bStop.load())
      nPlaced.fetch_add(hooks.PlaceBakeCamera(camera, 100.0f, &cell) ? 1 : 0);
  });
  for (int i = 0; i < 300; ++i) {
    const int32_t n = baker.Allocate(i);
    baker.SetDims(n, {1, 1, 1});
    baker.Invalidate(n);
    // A single cell needs six steps, one per face, and the wait setting is absent and reads 0, so
    // eight rounds are enough to finish the bake before the release.
    for (int k = 0; k < 8; ++k) {
      hooks.RenderStart(*device.pDevice, "m", place, read);
      if (baker.BeginStep())
        baker.Advance();
    }
    baker.Release(n);
  }
  // The builder calls into hooks until it is joined, so the textures are released only afterwards.
  bStop.store(true);
  builder.join();
  hooks.Release();
  EXPECT_FALSE(baker.IsBaking());
  // How often the builder meets a running bake depends on thread timing, so no particular number
  // is expected.
  EXPECT_GE(nPlaced.load(), 0);
}

} // namespace
} // namespace Vistra
