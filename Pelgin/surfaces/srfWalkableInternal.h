// Shorthands shared by the walkable tiles' table and their builder.
#pragma once

#include <cstdint>

#include "Pelgin/surfaces/srfWalkable.h"

namespace Pelgin::WalkInternal {

constexpr int32_t kTile = WalkableSurfaces::kTileSize;
constexpr int32_t kCell = WalkableSurfaces::kCellSize;
constexpr int32_t kCells = WalkableSurfaces::kCells;

// Division rounding toward negative infinity.
inline int64_t FloorDiv(int64_t a, int64_t b)
{
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace Pelgin::WalkInternal
