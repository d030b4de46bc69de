// Road and crossroad smoothing: under a road the ground is shaped across
// its width between smoothed curves along both edges, its surroundings are
// faded back into the landscape, and a crossroad is laid on
// a plane that meets its roads. A test mode checks a road without changing
// anything.
//
// Rules: only the script thread, holding the game lock. Shared state (the
// road cell map, the rasters, the blocked-vertex grid) has no lock of its own; the
// terrain is the one the blocked-vertex grid was built for. Heights are
// held in 0..65535. Road geometry comes from the installed road system.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;

// What road smoothing answers.
enum RoadResult : int32_t
{
  rrDone = 0,        // done, or nothing to do
  rrUnderwater = 1,  // a vertex under the road is below the water
  rrOutsideMap = 2,  // a vertex under the road is within 1000 of the map's edge
  rrSteepTerrain = 3 // forced-impassable ground, too steep a side or tilt, or a side without cells
};

// The script's text of a result; null for rrDone.
const char* RoadResultText(int32_t nResult);

namespace TerrainFlattening {

// The whole smoothing of one road; test checks only, stitch shapes one
// segment over the whole road.
int32_t SmoothRoad(GameObject* pRoad, bool bTest, bool bStitch);
// One cell per height vertex under the road's strip, with the parameter of
// its nearest spline point.
void BuildRoadCellMap(GameObject* pRoad);
bool IsRoadOutsideMap();
bool IsRoadUnderWater();
bool IsRoadOnForcedImpassable();
// The cross profile under the road (both height maps, vertices blocked);
// *pbShaped tells whether any segment was formed.
int32_t ShapeRoadProfile(GameObject* pRoad, bool bTest, bool bStitch, bool* pbShaped = nullptr);
// Blends the band around the road and tells the realm.
void SmoothRoadSurroundings(GameObject* pRoad);
// Lays the crossroad's quadrilateral on its plane(s); the area raster keeps
// the rows it covered.
void SmoothCrossroad(GameObject* pCrossroad);
// The end of a connected road nearer to G, a little in from the edge, and
// the direction into the road rising with the terrain; false without points.
bool GetConnectedRoadEnd(GameObject* pRoad, const Corvel::Point& G, Corvel::Point& end, Corvel::Point& dir);

} // namespace TerrainFlattening

// The script functions' work after their arguments are read. Both refuse
// (false with *ppError) a missing realm or terrain and an object that is not
// a road piece of their kind; modes compare with case, a null mode is "".
// RoadSmoothTerrain: a RoadResult in nResult, or bBlocked set after
// "clearblocked" and "setblocked".
bool RoadSmoothTerrain(GameObject* pRoad, const char* pMode, const char** ppError, int32_t& nResult, bool& bBlocked);
// CrossroadSmoothTerrain: true once done, or when there is no road system.
bool CrossroadSmoothTerrain(GameObject* pCrossroad, const char* pMode, const char** ppError);

} // namespace Pelgin
