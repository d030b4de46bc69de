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

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"
#include "Pelgin/entity/entEntity.h"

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

  // The rest of the game's road operations. A system that keeps no road
  // records (placement's stand-ins) leaves them as these neutral answers.
  // Gives a road object its record; frees it.
  virtual void AddRoad(GameObject* /*pRoad*/) {}
  virtual void RemoveRoad(GameObject* /*pRoad*/) {}
  // A road whose realm is torn down: its record forgets the object (which
  // is freed next) and nothing else, the other roads going with it.
  virtual void ForgetRoad(GameObject* /*pRoad*/) {}
  // Its links are found again at the next Update.
  virtual void MarkForUpdate(GameObject* /*pRoad*/) {}
  // Control points from the object's script member "RoadSpline".
  virtual void UpdateShape(GameObject* /*pRoad*/) {}
  // Relinks and reshapes every marked road.
  virtual void Update() {}
  // Holds (true) or releases (false) the road lock across a script's edit.
  virtual void Lock(bool /*bLock*/) {}
  // Held, and past the frame after the last release: road meshes wait.
  virtual bool IsLocked() { return false; }
  // The linked roads' objects (null out: only their number).
  virtual int32_t GetNeighbours(GameObject* /*pRoad*/, GameObject** /*pOut*/) { return 0; }
  // The roads at a spline road's start and end; null for none.
  virtual void GetRoadNeighbours(GameObject* /*pRoad*/, GameObject*& pStart, GameObject*& pEnd)
  {
    pStart = pEnd = nullptr;
  }
  virtual int32_t GetLength(GameObject* /*pRoad*/) { return 0; }
  virtual Corvel::Point GetClosestPoint(GameObject* /*pRoad*/, const Corvel::Point& /*p*/, int32_t* pT,
                                        int32_t /*nTolerance*/)
  {
    if (pT)
      *pT = 0;
    return Corvel::Point(0, 0);
  }
  virtual Corvel::Point GetPointAt(GameObject* /*pRoad*/, int32_t /*t*/)
  {
    return Corvel::Point(INT32_MIN, INT32_MIN, INT32_MIN);
  }
  // The road's box relative to its position; false for no road.
  virtual bool GetBox(GameObject* /*pRoad*/, Corvel::Box& /*out*/, uint32_t& uFlags)
  {
    uFlags = 0x20;
    return false;
  }
  // Surfaces of the kind (the list is emptied; roads give walk strips for kind 5).
  virtual void GetSurfaces(GameObject* /*pRoad*/, int32_t /*nKind*/, std::vector<Entity::Surface>& out)
  {
    out.clear();
  }
  // Render start of every frame.
  virtual void BeginFrame() {}
};

// Null while no road system is installed; the installer keeps ownership.
// Any thread: one that uses the system off the script thread holds the
// renderer's road lock, and a system is uninstalled before its owner waits
// for that lock to delete it.
IRoadSystem* GetRoadSystem();
void SetRoadSystem(IRoadSystem* pRoads);

// The road's width: its entity's current state box in x, 1200 without an entity.
int32_t GetRoadWidth(GameObject* pRoad);
// The piece's control points, without heights unless asked; false without a
// road system or when the system has none for the object.
bool GetRoadControlPoints(GameObject* pRoad, Corvel::Point (&points)[4], bool bHeights);

} // namespace Pelgin
