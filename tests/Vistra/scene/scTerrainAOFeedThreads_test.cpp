// Occluders marked from the script thread while the render side takes the
// marked box at its frame starts: both objects' marks arrive, and nothing
// is left once the last take is done.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Vistra/scene/scTerrainAOFeed.h"

namespace Vistra {
namespace {

TEST(TerrainAOFeedThreads, MarksBesideTakesAllArrive)
{
  Pelgin::ClassRecord cls;
  cls.m_uClassFlags = kClassOccludesTerrain;
  Pelgin::GameObject objects[2];
  for (int i = 0; i < 2; ++i) {
    objects[i].m_pClass = &cls;
    objects[i].m_pos = {10000 + 50000 * i, 10000, Corvel::InvalidZ};
  }
  Corvel::Box box;
  TakeTerrainAOBox(box);
  std::atomic<bool> bDone{false};
  std::thread marker([&] {
    for (int n = 0; n < 2000; ++n)
      MarkTerrainAOObject(objects[n % 2]);
    bDone = true;
  });
  bool bSawLow = false, bSawHigh = false;
  for (;;) {
    const bool bLast = bDone.load();
    if (TakeTerrainAOBox(box)) {
      bSawLow |= box.min.x < 20000;
      bSawHigh |= box.max.x > 50000;
    }
    if (bLast)
      break;
  }
  marker.join();
  EXPECT_TRUE(bSawLow && bSawHigh);
  EXPECT_FALSE(TakeTerrainAOBox(box));
  for (Pelgin::GameObject& o : objects)
    o.m_pClass = nullptr;
}

} // namespace
} // namespace Vistra
