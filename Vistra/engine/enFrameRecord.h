// One of the engine's two frame records: what the build thread fills for the
// render thread to draw. Only the side that holds the record touches it.
#pragma once

#include <cstdint>

#include "Vistra/frame/frSceneParams.h"

namespace Vistra {

struct FrameRecord
{
  Pelgin::SceneParams params; // the frame's copy of the view's scene parameters
  uint32_t uBuilds = 0;       // builds that filled this record since the last reset
  int32_t nGameTime = 0;      // ms, the game time the frame was built for

  // Forgets what was built into the record.
  void Reset()
  {
    uBuilds = 0;
    nGameTime = 0;
  }
};

} // namespace Vistra
