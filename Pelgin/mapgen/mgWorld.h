// What map generation needs of the world it shapes: the current realm's
// terrain, the pass masks of its pathfinding profiles, its change batch and
// object placement. The realm and the object code fill the entries when they
// exist; an empty entry gives the fallback beside it. Filled and read on the
// script thread under the global game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crTiming.h"

namespace Pelgin {

class GameObject;
class Terrain;
struct ClassRecord;

// Object placement for map generation. Objects made here belong to the
// realm's map like any other object.
class IMapGenObjects
{
public:
  virtual ~IMapGenObjects() = default;
  // A new object of the class without a script table, turned by axis and
  // angle (arc-minutes) at the game clock's current time, scaled (percent),
  // marked gofPermanent and put at pos at once. Null when none can be made.
  virtual GameObject* PlacePrefabObject(const ClassRecord& cls, const Corvel::Point& axis, int32_t nAngle,
                                        int32_t nScale, const Corvel::Point& pos) = 0;
  // A new object of the class at pos (a script table when the class has
  // cfLuaObject), oriented by axis and angle without interpolation. Null when
  // none can be made.
  virtual GameObject* PlaceOrientedObject(const ClassRecord& cls, const Corvel::Point& pos,
                                          const Corvel::Point& axis, int32_t nAngle) = 0;
  // World positions of the object's spots of that type in its current
  // entity state, in spot order; empty when the state has none.
  virtual void GetSpotPositions(GameObject* pObject, const char* pSpotType, std::vector<Corvel::Point>& out) = 0;
  // Moves the object at once, by its own clock.
  virtual void SetPos(GameObject* pObject, const Corvel::Point& pos) = 0;
  virtual void SetScale(GameObject* pObject, int32_t nScale) = 0;
  // Where the object is seen now.
  virtual Corvel::Point GetVisualPos(GameObject* pObject) = 0;
};

struct MapGenLinks
{
  // The current realm's terrain; null while no world is loaded.
  Terrain* pTerrain = nullptr;
  // The pass mask (bit 0 land, bit 1 water) of pathfinding profile 0..6;
  // false when the realm has no such profile. Empty: land (1) for every one.
  bool (*pfnGetProfilePassMask)(int32_t nProfile, uint8_t& uMask) = nullptr;
  // Opens the realm's change batch; true when one was open already.
  // Empty: false, and no batch.
  bool (*pfnOpenChangeBatch)() = nullptr;
  // Closes a batch opened above: restores the batch flag and, when none was
  // open before, hands the united box and surface kinds to the realm's
  // box-change handling (which rebuilds passability), then resets the
  // batch. Empty: nothing.
  void (*pfnCloseChangeBatch)(bool bWasOpen) = nullptr;
  // Null: map generation places no objects.
  IMapGenObjects* pObjects = nullptr;
};

MapGenLinks& GetMapGenLinks();

// The terrain that map generation reads and writes: the link's terrain once
// it holds grids, else null.
Terrain* GetMapGenTerrain();

// The pass mask of a profile through the link (1 while the link is empty);
// false when the profile is outside 0..6 or the realm has no such profile.
bool GetMapGenPassMask(int32_t nProfile, uint8_t& uMask);

// A named timing scope: a static hook to which the outermost of nested
// scopes adds its time (10 us units).
struct MapGenScopeHook
{
  explicit MapGenScopeHook(const char* pName) : hook(pName) {}
  Corvel::TimingHook hook;
  int32_t nNesting = 0;
};

class MapGenTimer
{
public:
  explicit MapGenTimer(MapGenScopeHook& scope);
  ~MapGenTimer();
  MapGenTimer(const MapGenTimer&) = delete;
  MapGenTimer& operator=(const MapGenTimer&) = delete;

private:
  MapGenScopeHook& m_Scope;
  uint64_t m_uStart = 0;
};

} // namespace Pelgin
