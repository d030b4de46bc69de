// Map visitors of the placement and movement code that script bindings
// drive: each is a stack object that serves a single map query. Also the table
// of nearby walkers that the path-following step steers around.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geObjectFlags.h"

namespace Pelgin {

class GameObject;
class IMap;

// Counts the visible buildings a query meets; FindPlace rejects a candidate
// place when the count around it is not 0.
class BuildingsEnum : public IMapEnum
{
public:
  int32_t Visit(GameObject*) override
  {
    ++m_nCount;
    return kContinue;
  }
  uint32_t GetRequiredFlags() override { return efBuilding | efVisible; }

  int32_t m_nCount = 0; // set to 0 by the user before the query
};

// Recomputes the fade distances of every object it visits, after a change
// of the distance modifiers; visits all objects.
class CUpdateDistanceModifiers : public IMapEnum
{
public:
  int32_t Visit(GameObject* pObject) override;
  uint32_t GetRequiredFlags() override { return 0; }
};

// Every object of the map, unplaced, outside and on the grid, gets its fade
// distances anew. Script thread, under the global game lock.
void UpdateMapFadeDistances(IMap& map);

// The radius that keeps others clear of an object: the one its own
// extension record holds, else its object radius.
int32_t GetClearanceRadius(const GameObject& object);

// Another walker near a moving object, over a look-ahead time span.
struct NearbyAgent
{
  GameObject* pObject = nullptr;
  Corvel::Point pos;         // visual position now
  Corvel::Point pathStep;    // the way along its path during the span
  Corvel::Point interpStep;  // what is left of its running move, scaled to the span
  int32_t nRadius = 0;
};

// One table for the process, reused by every query on the script thread:
// the user sets nCount to 0 before a query and reads the records after it.
constexpr int32_t kMaxNearbyAgents = 32;
struct NearbyAgentTable
{
  NearbyAgent agents[kMaxNearbyAgents];
  int32_t nCount = 0;
};
NearbyAgentTable& GetNearbyAgents();

// Fills the record of the object for a look-ahead of nSpan ms.
void FillNearbyAgent(GameObject* pObject, NearbyAgent& record, int32_t nSpan);
// The part of the record that a walker's avoidance reads of the others: pos
// in x and y (z InvalidZ: no ground height is asked), nRadius and
// interpStep as FillNearbyAgent gives them; pathStep is left zero.
void FillNearbyObstacle(GameObject* pObject, NearbyAgent& record, int32_t nSpan);

// Collects the path obstacles a query meets, skipping the walker itself;
// stops the query once the table is full. Without bFull the records are
// filled by FillNearbyObstacle.
class EnumNearbyAgents : public IMapEnum
{
public:
  EnumNearbyAgents(int32_t nSpan, GameObject* const* ppWalker, bool bFull = true)
      : m_nSpan(nSpan), m_ppWalker(ppWalker), m_bFull(bFull)
  {
  }
  int32_t Visit(GameObject* pObject) override;
  uint32_t GetRequiredFlags() override { return efPathExecObstacle; }
  bool OnlyReads() const override { return true; }

private:
  int32_t m_nSpan;                  // ms of look-ahead
  GameObject* const* m_ppWalker;    // the object to skip
  bool m_bFull;
};

} // namespace Pelgin
