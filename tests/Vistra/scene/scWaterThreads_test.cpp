// The stand-in water's area handed from the frame builder, which looks for
// the lake, to the render thread, which draws it: every area read is one
// that was set whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scWater.h"

namespace {

using namespace Vistra;

TEST(SceneWaterThreads, AreaIsReadWholeWhileTheBuilderSetsIt)
{
  WaterQuad quad(nullptr);
  quad.SetArea({0.0f, 0.0f, 10.0f, 10.0f, 0.0f});
  std::atomic<bool> bDone{false};
  std::thread builder([&] {
    for (int i = 1; i <= 20000; ++i) {
      const float f = float(i);
      quad.SetArea({f, 2.0f * f, f + 10.0f, 2.0f * f + 10.0f, f});
    }
    bDone = true;
  });
  int nTorn = 0, nReads = 0;
  const ClipVolume everything; // no planes: nothing is outside
  while (!bDone || nReads == 0) {
    const WaterArea a = quad.GetArea();
    nTorn += (a.fMinY != 2.0f * a.fMinX || a.fMaxX != a.fMinX + 10.0f || a.fLevel != a.fMinX) ? 1 : 0;
    const float fLevel = quad.VisibleLevel(everything);
    nTorn += (fLevel != 0.0f && fLevel != std::floor(fLevel)) ? 1 : 0;
    ++nReads;
  }
  builder.join();
  EXPECT_EQ(nTorn, 0);
  EXPECT_EQ(quad.GetArea().fLevel, 20000.0f);
}

} // namespace
