// What the engine holds for the shell's frames and the scripts: the device's
// frames, the requests, the sky and the texture manager. Private to the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Vistra/engine/enEngine.h"
#include "Vistra/frame/frLutTexture.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/granny/grnManagerMaterials.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqBoxGridDemo.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/landscape/trSkyTextures.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/texture/txBlendImages.h"
#include "Vistra/texture/txLuaTextures.h"
#include "Vistra/texture/txSynthTextures.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

// True on the thread the engine last named its render thread (any thread before that).
bool IsEngineRenderThread();

struct Engine::Services
{
  DeviceFrames frames;
  FrameRequests requests;
  SkyCylinder sky;
  SkySprites skySprites{sky.Lock()};
  TextureManager textures;
  SkyTextures skyTextures{textures};
  // The scripts' synthetic textures and texture functions, over the manager.
  SynthTextures synth{textures, GlobalBlendImages()};
  LuaTextureBridge luaTextures{textures, synth, GlobalBlendImages()};
  std::vector<int32_t> demoQuads;
  // The material sets over the texture manager, and the demo's box grid.
  std::unique_ptr<IMaterialTextures> materialTextures;
  std::unique_ptr<MaterialManager> materials;
  // Entity material sets over the manager, installed while it lives.
  std::unique_ptr<ManagerMaterialSource> materialSource;
  BoxGridDemo boxGrid;
  bool bBoxGrid = false;
  bool bBoxGridLogged = false;
  bool bGrannyAssets = false; // the model buffers, caches and packed files were started
  int32_t systemTextures[4] = {-1, -1, -1, -1};
  bool bShaders = false; // the shader side was started
  bool bPreciseSelection = false; // its effect and read-back surfaces were made
  // The colour look-up texture's slots in the manager's records.
  TextureManagerLutStore lutStore{textures};
  LutTextures lut{lutStore, &IsEngineRenderThread};
};

// The device's lost-resources callback: the engine's built frames are dropped.
void ClearFramesOnReset();
// Disconnects the render queue's material texture requests from the manager.
void StopMaterialTextureRequests();

} // namespace Vistra
