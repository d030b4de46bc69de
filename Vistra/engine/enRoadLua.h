// Road and cylinder script functions. The road functions ask the landscape's
// road system through IRoadScriptSystem; until one is installed there is no
// road system and they do nothing (Road_GetLength answers 0).
// Script thread, under the game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"

struct lua_State;

namespace Pelgin {
class GameObject;
}

namespace Vistra {

struct RoadHit
{
  Pelgin::GameObject* pObject = nullptr;
  Corvel::Point closest{0, 0, Corvel::InvalidZ};
  int32_t nDist = 0; // world units, horizontal
};

class IRoadScriptSystem
{
public:
  virtual ~IRoadScriptSystem() = default;
  virtual void MarkForUpdate(Pelgin::GameObject* pRoad) = 0;
  virtual void UpdateShape(Pelgin::GameObject* pRoad) = 0;
  virtual void Update() = 0;
  virtual void Lock(bool bLock) = 0;
  // Every road joined to the road (out is replaced).
  virtual void GetNeighbours(Pelgin::GameObject* pRoad, std::vector<Pelgin::GameObject*>& out) = 0;
  // The roads joined at the two ends; null for a free end.
  virtual void GetRoadNeighbours(Pelgin::GameObject* pRoad, Pelgin::GameObject*& pFirst,
                                 Pelgin::GameObject*& pSecond) = 0;
  virtual int32_t GetLength(Pelgin::GameObject* pRoad) = 0;
  // False (out untouched) when the road has no control points.
  virtual bool GetControlPoints(Pelgin::GameObject* pRoad, Corvel::Point (&out)[4]) = 0;
  // The road's point closest to p and its parameter t (1/4096).
  virtual Corvel::Point GetClosestPoint(Pelgin::GameObject* pRoad, const Corvel::Point& p, int32_t nPrecision,
                                        int32_t& t) = 0;
  virtual int32_t GetSegIndex(Pelgin::GameObject* pRoad) = 0;
  // The road hits of the map's roads within nRadius of the centre whose
  // closest point lies within nMaxDist: every hit, or only the nearest (the
  // last of equals). Near a junction the junction and a point 500 units
  // into the road stand in for the road itself.
  virtual void GetRoadHits(const Corvel::Point& centre, int32_t nRadius, int32_t nMaxDist, bool bCollectAll,
                           bool bPermanentOnly, std::vector<RoadHit>& out) = 0;
};

class Engine;
// Realms made from now on get a landscape road system, whose lock reads the
// engine's frame counter (null: undone).
void InstallRoadSystemLinks(Engine* pEngine);
// The engine's links go with it, unless another engine installed its own since.
void RemoveRoadSystemLinks(Engine* pEngine);

// Null: the current realm's road system, if any. The installer keeps ownership.
void SetRoadScriptSystem(IRoadScriptSystem* pRoads);
IRoadScriptSystem* GetRoadScriptSystem();

// UpdateRoadSystem, LockRoadSystem, Road_FindPath and Road_GetRoads as
// globals; the object functions and IsObjInsideCylinder into g_CObjectFuncs
// (made when missing).
void RegisterRoadFunctions(lua_State* L);

} // namespace Vistra
