// The road system as placement sees it: which road pieces are crossroads and
// the four control points of a piece (the Bezier points of a road, the
// corners of a crossroad). The landscape's road system installs itself here;
// until then there is none and roads block nothing.
//
// Rules: script thread. The answers are for road objects (render kind road)
// only; any other object gets false, or no roads.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;

class IRoadSystem
{
public:
  virtual ~IRoadSystem() = default;
  virtual bool IsCrossroad(GameObject* pRoad) = 0;
  // False (out untouched) when the object has no control points.
  virtual bool GetControlPoints(GameObject* pRoad, Corvel::Point (&out)[4]) = 0;
  // The roads joined to a crossroad (out is replaced); their number.
  virtual int32_t GetConnectedRoads(GameObject* pCrossroad, std::vector<GameObject*>& out) = 0;
};

// Null while no road system is installed; the installer keeps ownership.
IRoadSystem* GetRoadSystem();
void SetRoadSystem(IRoadSystem* pRoads);

// The road's width: its entity's current state box in x, 1200 without an entity.
int32_t GetRoadWidth(GameObject* pRoad);
// The piece's control points, without heights unless asked; false without a
// road system or when the system has none for the object.
bool GetRoadControlPoints(GameObject* pRoad, Corvel::Point (&points)[4], bool bHeights);

} // namespace Pelgin
