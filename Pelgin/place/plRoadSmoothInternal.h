// The road cell map shared by the files of road smoothing: one cell per
// height vertex under the road being smoothed.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "Corvel/core/crSpline.h"

namespace Pelgin {

class GameObject;

namespace TerrainFlattening {

struct RoadCell
{
  int32_t x = 0, y = 0; // the vertex, world units
  int32_t nCode = 0;    // InvalidZ when made; 2 d + 1 left of the spline, 2 d right
  int32_t nParam = 0;   // nearest spline parameter; (t << 15) + fraction while shaping
};

// Cells by vertex (x, then y).
using RoadCellMap = std::map<std::pair<int32_t, int32_t>, RoadCell>;
RoadCellMap& GetRoadCells();

// A road's spline without heights, and its width; false when the object is
// no road of the installed road system.
bool GetRoadSpline(GameObject* pRoad, Corvel::Spline& spline, int32_t& nWidth);

} // namespace TerrainFlattening

} // namespace Pelgin
