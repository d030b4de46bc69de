// The road system as placement sees it: which road pieces are crossroads and
// the four control points of a piece (the Bezier points of a road, the
// corners of a crossroad). The landscape's road system installs itself here;
// until then there is none and roads block nothing.
//
// Rules: script thread. Both answers are for road objects (render kind road)
// only; any other object gets false.
#pragma once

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
};

// Null while no road system is installed; the installer keeps ownership.
IRoadSystem* GetRoadSystem();
void SetRoadSystem(IRoadSystem* pRoads);

} // namespace Pelgin
