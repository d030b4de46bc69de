// What the engine holds for the shell's frames and the scripts: the device's
// frames, the requests, the sky and the texture manager. Private to the engine.
#pragma once

#include <cstdint>
#include <vector>

#include "Vistra/engine/enEngine.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

struct Engine::Services
{
  DeviceFrames frames;
  FrameRequests requests;
  SkyCylinder sky;
  SkySprites skySprites;
  TextureManager textures;
  std::vector<int32_t> demoQuads;
  int32_t systemTextures[4] = {-1, -1, -1, -1};
  bool bShaders = false; // the shader side was started
};

// The device's lost-resources callback: the engine's built frames are dropped.
void ClearFramesOnReset();

} // namespace Vistra
