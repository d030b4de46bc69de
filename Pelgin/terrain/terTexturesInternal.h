// The process-wide state behind terTextures.h, shared by its source files.
#pragma once

#include <atomic>
#include <memory>

#include "Pelgin/terrain/terTextures.h"

namespace Pelgin {

struct TerrainTextureState
{
  std::vector<TerrainTextureDef> records;
  // One entry per type after a load; null before the first load.
  std::unique_ptr<std::atomic<int32_t>[]> remap;
  std::unique_ptr<std::atomic<uint8_t>[]> changed;  // 1: the renderer must reload
  int32_t nTypes = 0;                               // entries of remap and changed
  std::vector<uint32_t> transitions;                // [b * count + a]
  std::map<std::string, TerrainTypeMap> surfaceRemaps;
  const TerrainTypeMap* pSelectedRemap = nullptr;
};

TerrainTextureState& GetTerrainTextureState();

} // namespace Pelgin
