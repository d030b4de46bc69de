// Shared by the road drawing tests: road objects of a class made on demand
// (a "Crossroad" gets the crossroad flag) added to a road system, and a
// straight road of four shape points between two places.
#pragma once

#include "common/testObjectPools.h"
#include "Vistra/landscape/trRoadSystem.h"

namespace Vistra::Test {

inline Pelgin::GameObject* AddRoad(RoadSystem& roads, const char* pClass, const Corvel::Point& at)
{
  Pelgin::ClassRecord* pClassRecord = Pelgin::Test::ObjectPools::Class(pClass, Pelgin::efRoad);
  if (Corvel::StrID(pClass) == Corvel::StrID("Crossroad"))
    pClassRecord->m_uClassFlags |= Pelgin::cfCrossroad;
  Pelgin::GameObject* pObj = Pelgin::Test::ObjectPools::Make(pClassRecord);
  pObj->m_renderKind = Pelgin::rkRoad;
  pObj->m_pos = at;
  roads.AddRoad(pObj);
  return pObj;
}

// A "RoadBase" from a to b, its inner points at the thirds.
inline void AddStraightRoad(RoadSystem& roads, const Corvel::Point& a, const Corvel::Point& b)
{
  const Corvel::Point d((b.x - a.x) / 3, (b.y - a.y) / 3);
  const Corvel::Point points[4] = {a, Corvel::Point(a.x + d.x, a.y + d.y), Corvel::Point(b.x - d.x, b.y - d.y), b};
  roads.SetShape(AddRoad(roads, "RoadBase", a), points);
}

} // namespace Vistra::Test
