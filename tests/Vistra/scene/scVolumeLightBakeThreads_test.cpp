// The volume-light baker used the way the engine does: script calls resize,
// invalidate and stop bakes while the render thread reloads and steps them.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Vistra/scene/scVolumeLightBake.h"

namespace Vistra {
namespace {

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
  baker.SetProgressSink([&](const std::string&) { nLines.fetch_add(1); });
  std::thread render([&] {
    while (!bStop.load()) {
      baker.TakeReloads();
      baker.StartPendingBake();
      if (baker.BeginStep())
        baker.Advance();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const int32_t n = baker.Allocate(i);
    baker.SetDims(n, {1 + i % 2, 1, 1});
    baker.Invalidate(n);
    if (i % 3 == 0)
      baker.StopBaking(n);
    if (i % 5 == 0)
      baker.Release(n);
    if (i % 40 == 39)
      baker.Reset();
  }
  bStop.store(true);
  render.join();
  baker.Reset();
  EXPECT_FALSE(baker.IsBaking());
  EXPECT_FALSE(baker.HasOverrides());
  EXPECT_EQ(settings.GetInt("vistra.RenderTerrain"), 1);
  EXPECT_EQ(settings.GetInt("DTM.ForceFallbacks"), 0);
}

} // namespace
} // namespace Vistra
