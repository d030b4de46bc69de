// Orientation modes of classes that turn their objects after placement:
// lying on the terrain, facing the camera, or standing upright toward it.
// The block's position is in metres; the camera's third basis row is its
// viewing direction.
#pragma once

#include <cstdint>
#include <functional>

#include "Corvel/core/crGeometry.h"

namespace Vistra {

struct ObjectTransform;

enum class OrientMode : int32_t { kNone, kTerrain, kFacing, kFacingVertical };

// "terrain", "facing", "facing_vertical"; anything else kNone.
OrientMode OrientModeFromName(const char* pName);

struct OrientInputs
{
  Corvel::Vec3F eye;      // camera position, metres
  Corvel::Vec3F viewDir;  // the camera's third basis row
  // The terrain normal at a point in world units (already inside the map).
  std::function<Corvel::Vec3F(int32_t, int32_t)> terrainNormal;
  int32_t nTerrainWidth = 0, nTerrainHeight = 0; // world units
};

// Rewrites the block's orientation rows; kNone leaves them.
void ApplyOrientMode(OrientMode mode, ObjectTransform& block, const OrientInputs& in);

} // namespace Vistra
