// Shared test helper for roads: the flat test world (33 x 33 samples at
// height 1000) with a road system of its own, the road classes of
// testRoadClasses.h, and makers of spline roads and crossroads placed on
// the map. Objects have no entity (1200 wide roads).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Vistra/landscape/trRoadSystem.h"
#include "common/testFlatWorld.h"
#include "common/testRoadClasses.h"


class RoadWorldTest : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    OpenFlatWorld();
    Vistra::Test::InstallRoadClasses();
    for (const char* pName : {"RoadBase", "Crossroad", "Road_T", "RoadDecal", "House"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efRoad | Pelgin::efVisible);
    ClassOf("Crossroad")->m_uClassFlags |= Pelgin::cfCrossroad;
    ClassOf("Road_T")->m_uClassFlags |= Pelgin::cfCrossroad;
    Vistra::Test::g_uRoadTestFrame = 0;
    Vistra::RoadSystem::SetFrameSource(Vistra::Test::RoadTestFrame);
    m_pRoads = std::make_unique<Vistra::RoadSystem>();
    Vistra::InstallRoadSystem(m_pRoads.get());
  }
  void TearDown() override
  {
    Vistra::InstallRoadSystem(nullptr);
    m_pRoads.reset();
    Vistra::RoadSystem::SetFrameSource(nullptr);
    Vistra::Test::RemoveRoadClasses();
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    GameWorldTest::TearDown();
  }

  static Pelgin::ClassRecord* ClassOf(const char* pName) { return Pelgin::GetClassByName(Corvel::StrID(pName)); }

  // A road object of the class on the map at p, known to the road system.
  Pelgin::GameObject* RoadObject(const char* pClass, const Corvel::Point& p, uint32_t uGameFlags = 0)
  {
    Pelgin::GameObject* pObj =
        Pelgin::Test::ObjectPools::Make(ClassOf(pClass), Pelgin::efRoad | Pelgin::efVisible | 1);
    pObj->m_renderKind = Pelgin::rkRoad;
    pObj->m_gameFlags = uGameFlags;
    m_pRealm->GetMap()->Move(pObj, p);
    pObj->m_pos = p;
    m_pRoads->AddRoad(pObj);
    return pObj;
  }
  // A Bezier road with the control points a, a + (b - a) / 3, a + 2 (b - a) / 3, b.
  Pelgin::GameObject* Straight(const Corvel::Point& a, const Corvel::Point& b, uint32_t uGameFlags = 0,
                               const char* pClass = "RoadBase")
  {
    Corvel::Point d((b.x - a.x) / 3, (b.y - a.y) / 3);
    const Corvel::Point points[4] = {a, Corvel::Point(a.x + d.x, a.y + d.y), Corvel::Point(b.x - d.x, b.y - d.y),
                                     b};
    Pelgin::GameObject* pObj = RoadObject(pClass, a, uGameFlags);
    m_pRoads->SetShape(pObj, points);
    return pObj;
  }
  Pelgin::GameObject* Cross(const Corvel::Point& p, uint32_t uGameFlags = 0, const char* pClass = "Crossroad")
  {
    return RoadObject(pClass, p, uGameFlags);
  }
  Vistra::RoadSegment& Seg(Pelgin::GameObject* pObj) { return *m_pRoads->SegmentOf(pObj); }
  Pelgin::GameObject* Linked(Pelgin::GameObject* pObj, int nSlot)
  {
    Vistra::RoadSegment* p = m_pRoads->Segment(Seg(pObj).links[nSlot].nSegment);
    return p ? p->pObject : nullptr;
  }

  const Corvel::Point kP{4800, 4800}; // the middle of the map
  std::unique_ptr<Vistra::RoadSystem> m_pRoads;
};
