// The realm: the loaded world. It owns the terrain, the object map and the
// pathfinders of one world folder, persists itself in save games ('city'),
// and is the one funnel of box-change notifications: every change of an
// object's place, shape or surfaces and every terrain edit reaches
// OnBoxChanged, which rebuilds passability, walkable surfaces and object
// surfaces over the box. A batch gathers a burst of notifications into one
// rebuild over the union of their boxes.
//
// Rules: every operation runs on the script thread under the global game
// lock; the batch flag and the pending box are not locked. g_pRealm is the
// current realm, set and cleared by the game session; other threads only
// read the pointer. The services of subsystems that are not part of the
// realm (passability rules, walkable surfaces, object surfaces, the main
// pathfinder) are reached through RealmLinks; an empty link does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPersist.h"

namespace Pelgin {

class AStarPathfinder;
class GameObject;
class IMap;
class IRoadSystem;
class IPathfinder;
class Realm;
class Terrain;
struct PathfindSettings;

struct RealmLinks
{
  // The largest surfaces radius over all entities, world units. Empty: 0.
  int32_t (*pfnMaxSurfacesRadius)() = nullptr;
  // Re-evaluates the pass grids inside the box from the terrain alone.
  void (*pfnRecomputePassRect)(Terrain& terrain, const Corvel::Box& box) = nullptr;
  // Rebuilds the block-pass data of the pass cells of the box.
  void (*pfnRebuildBlockPass)(Terrain& terrain, const Corvel::Box& box) = nullptr;
  // Walkable surfaces: set up for a realm (tiles over its map, all dirty),
  // dropped with it (only when set up for that realm), tiles under a box
  // marked dirty, dirty tiles rebuilt.
  void (*pfnInitWalkable)(Realm& realm) = nullptr;
  void (*pfnDoneWalkable)(Realm& realm) = nullptr;
  void (*pfnMarkWalkableDirty)(const Corvel::Box& box) = nullptr;
  void (*pfnUpdateWalkable)() = nullptr;
  // The world box of the surfaces of the object's current state; false when
  // it has none. Empty: no object has surfaces.
  bool (*pfnObjectSurfacesBox)(GameObject* pObject, Corvel::Box& out) = nullptr;
  // Writes the object's surfaces of the mask's kinds into the pass grids.
  void (*pfnApplyObjectSurfaces)(GameObject* pObject, uint32_t uMask) = nullptr;
  // Passability changed inside the box (the realm's own A* pathfinder is
  // told directly; this reaches anyone else who listens).
  void (*pfnPassabilityChanged)(Realm& realm, const Corvel::Box& box) = nullptr;
  // Grass packed outside the map (the renderer's): a realm made current
  // (null: none) takes its stored grass; the grass of a box is made objects
  // again (bUnpack) or packed back.
  void (*pfnRealmGrass)(Realm* pRealm) = nullptr;
  // The current realm's world was reset (a new map): its grass starts empty.
  void (*pfnWorldResetGrass)() = nullptr;
  void (*pfnGrassArea)(const Corvel::Box& box, bool bUnpack) = nullptr;
  // The road system of a new realm (the renderer's). Empty: realms have none.
  IRoadSystem* (*pfnCreateRoadSystem)() = nullptr;
};

// The process-wide links, filled by their owners at start-up.
RealmLinks& GetRealmLinks();
// Fills the passability links: the terrain's rebuild and forced cells, the
// object surfaces in the terrain grids and the surfaces radius of entities;
// also the walkable queries of the rebuild and the terrain table's rebuild
// through the current realm. Once at start-up.
void InstallPassabilityLinks();

class Realm : public Corvel::IPersistent
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("city");
  // Notifications reach this far beyond their box (pass cells on the edge).
  static constexpr int32_t kChangeMargin = 62;

  // Empty: no terrain, no map; the persistence factory makes realms so.
  Realm();
  ~Realm() override;
  Realm(const Realm&) = delete;
  Realm& operator=(const Realm&) = delete;

  // A new world from a folder, with heights taken from the base folder when
  // one is given; its batch is open with the whole map pending. Null when
  // the world can't be loaded (the thread's error text says why).
  static Realm* Create(const char* pFolder, const char* pBaseFolder);
  // Builds terrain and map from the folder's "mapdata.lua" and grid files;
  // "size" or "Out Of Memory" leave the realm without a world.
  Corvel::ErrorCategory Load(const char* pFolder, const char* pBaseFolder);

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return kTag; }

  // Something changed inside the box: rebuilds what the mask's surface
  // kinds touch, or only records it while the batch is open.
  void OnBoxChanged(const Corvel::Box& box, uint32_t uMask);
  bool IsBatchOpen() const { return m_bBatchOpen; }
  // Opens the batch; returns the flag to hand to CloseBatch.
  bool OpenBatch();
  // Restores the flag; closing the outermost batch flushes what was recorded.
  // With config.NoPassability set nothing is closed.
  void CloseBatch(bool bWasOpen);
  const Corvel::Box& GetPendingBox() const { return m_PendingBox; }
  uint32_t GetPendingMask() const { return m_uPendingMask; }

  // A new flat world of W x H height samples over the old one: every grid
  // filled, the map emptied (its objects destroyed) and sized anew, the
  // whole map pending as changed. False (nothing changed) for a size the
  // terrain can't hold.
  bool ResetWorld(int32_t nWidth, int32_t nHeight, uint16_t uHeight, uint8_t uType);

  // The ground-placed objects of the box take their ground height anew.
  void InvalidateObjectsZ(const Corvel::Box& box, bool bRefreshGrass);

  // The world folder, ending with '/' once loaded.
  const std::string& GetName() const { return m_Name; }
  // The folder's last component ("Maps/Demo/" -> "Demo").
  std::string GetMapName() const;
  Terrain* GetTerrain() const { return m_pTerrain.get(); }
  IMap* GetMap() const { return m_pMap.get(); }
  // The realm's road system; installed as the game's while the realm is current.
  IRoadSystem* GetRoads() const { return m_pRoads.get(); }
  // Set while the realm is torn down; removals then do nothing.
  bool IsDestroying() const { return m_bDestroying; }

  // The pathfinding settings, read from the script table "pathfind" when the
  // world is loaded or read from a save game; never null.
  PathfindSettings* GetPathfindSettings() const { return m_pSettings.get(); }
  // The pathfinders, made in this order when the world is loaded: straight
  // line, A* (the one the scripts' path functions use), destination lock.
  enum : int32_t { kStraightLinePF, kAStarPF, kDestlockPF, kPathfinderCount };
  IPathfinder* GetPathfinder(int32_t nIndex) const;
  AStarPathfinder* GetAStarPathfinder() const;

private:
  void Flush();
  void ReapplySurfaces(const Corvel::Box& visit, const Corvel::Box& change, uint32_t uMask);
  Corvel::ErrorCategory PersistName(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistWorld(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistGroups(Corvel::IPersistStream* pStream);
  // True for an object this realm already owns (a back reference in a save).
  bool HoldsObject(Corvel::IPersistent* pObject) const;
  bool IsInnerPathfinder(Corvel::IPersistent* pObject) const;
  void AfterRead();
  // Reads the settings anew, binds the terrain and makes missing pathfinders.
  void SetupPaths();

  std::string m_Name;
  std::unique_ptr<Terrain> m_pTerrain;
  std::unique_ptr<IMap> m_pMap;
  std::unique_ptr<IRoadSystem> m_pRoads;
  std::unique_ptr<PathfindSettings> m_pSettings;
  // Straight-line, A* and destination-lock pathfinders.
  std::unique_ptr<Corvel::IPersistent> m_pPathfinders[kPathfinderCount];
  bool m_bBatchOpen = false;
  bool m_bDestroying = false;
  Corvel::Box m_PendingBox{Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ)};
  uint32_t m_uPendingMask = 0;
};

// Opens the current realm's batch for its lifetime (nothing without a realm).
class RealmBatch
{
public:
  RealmBatch();
  ~RealmBatch();
  RealmBatch(const RealmBatch&) = delete;
  RealmBatch& operator=(const RealmBatch&) = delete;

private:
  Realm* m_pRealm;
  bool m_bWasOpen = false;
};

// The current realm; written on the script thread only.
extern std::atomic<Realm*> g_pRealm;
inline Realm* GetRealm() { return g_pRealm.load(std::memory_order_acquire); }
// The current realm's terrain, or null.
Terrain* GetTerrain();
// Makes the realm current (null: none) and points the game objects' world
// links at its map and ground, the `terrain` script table and map
// generation at its terrain (map generation also at its change batch and,
// for the objects it places, at its map).
void SetCurrentRealm(Realm* pRealm);

} // namespace Pelgin
