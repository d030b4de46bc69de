// World-space surfaces of game objects: an entity state's surface triangles
// moved into the world with the object's frame, kept in one process-wide
// cache keyed by object and kind, and the notification that tells the realm
// an object's surfaces may have changed.
//
// Rules: every caller gets surfaces only through GetObjectSurfaces. The
// script thread works under the global game lock; camera queries of the
// frame-building thread reach the cache too, so the cache holds a mutex of
// its own around every lookup, store, removal and trim (building runs
// outside it). The cache is empty until the first trim (frame 0 stores
// nothing) and outlives realms. A missing entity, state, surface set or kind
// (16 and above) gives no surfaces and no error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"
#include "Pelgin/entity/entEntity.h"

namespace Pelgin {

class GameObject;

using SurfaceList = std::vector<Entity::Surface>;

// Surface kinds are 0..kSurfaceKinds-1; masks use 1 << kind.
constexpr int32_t kSurfaceKinds = stCount;

// Where an object's local frame stands in the world at its current time.
struct ObjectFrame
{
  Corvel::Point pos;          // visual position; z InvalidZ when unknown
  int32_t nAngle = 0;         // arc-minutes
  Corvel::Point axis{0, 0, 4096};
  int32_t nScale = 100;       // percent
  bool bMirrored = false;     // local y negated first
};

// The frame surfaces are built in: visual position, angle and axis at the
// object's clock; an attached object takes its cached attach orientation
// and world scale.
ObjectFrame GetObjectFrame(const GameObject& object);
// A local point in the world: mirrored, scaled (a local z of InvalidZ counts
// as 0), rotated, moved; z is InvalidZ when the frame's z is.
Corvel::Point ObjectPointToWorld(const ObjectFrame& frame, const Corvel::Point& local);
// The world bounds of a local box's corners (z corners only when the box has z).
Corvel::Box ObjectBoxToWorld(const ObjectFrame& frame, const Corvel::Box& local);

// The object's world-space surfaces of one kind, replacing out's content;
// served from the cache when it can be.
void GetObjectSurfaces(GameObject* pObject, int32_t nKind, SurfaceList& out);
// Appends them, built afresh; a road's come from the road system.
void BuildObjectSurfaces(GameObject* pObject, int32_t nKind, SurfaceList& out);
// The local box and kinds of the state's surfaces; both untouched (false)
// without entity, state record or surfaces.
bool GetObjectSurfacesBox(GameObject* pObject, int32_t nState, Corvel::Box& box, uint32_t& uKinds);
// The world box of the surfaces of the object's current state; false when
// it has none or is unplaced.
bool GetObjectWorldSurfacesBox(GameObject* pObject, Corvel::Box& out);
// Drops the object's cache entry, then tells the realm the world box of its
// surfaces (grown in its local frame by the margin, when given) and their
// kinds within the mask; collision or walk bring block-pass along. Nothing
// reaches the realm for a mask of 0, an object without efSurfaces or an
// unplaced one. While pass edits are suspended the realm's batch holds it.
void InvalidateObjectSurfaces(GameObject* pObject, const Corvel::Point* pMargin, uint32_t uMask);
// The realm's half of it alone, for the box an object leaves: the cache
// entry stays until the change is made, and the InvalidateObjectSurfaces
// after the change drops it (a list built from the old state in between is
// dropped or refused by that removal).
void ReportObjectSurfacesBox(GameObject* pObject, const Corvel::Point* pMargin, uint32_t uMask);

// The cache of world-space surfaces by object and kind.
class SurfacesCache
{
public:
  // Entries at which a trim starts to erase, and how many it aims to keep.
  static constexpr size_t kTrimAt = 1000;
  static constexpr size_t kKeep = 800;

  // A copy of the cached list into out; false when object or kind is absent.
  static bool Lookup(GameObject* pObject, int32_t nKind, SurfaceList& out);
  // Keeps a copy unless the frame is 0 or the kind is already stored.
  static void Store(GameObject* pObject, int32_t nKind, const SurfaceList& list);
  // Store, unless an entry was removed since GetRemovals gave the count: a
  // list built on the frame thread while the object moved stays out.
  static void StoreUnlessRemoved(GameObject* pObject, int32_t nKind, const SurfaceList& list, uint64_t uRemovals);
  static uint64_t GetRemovals();
  static void Remove(GameObject* pObject);
  // Once per script tick: erases the oldest entries past kTrimAt, then
  // advances the frame.
  static void Trim();
  static size_t GetEntryCount();
  static uint32_t GetFrame();
  // Empties the cache and sets the frame counter back to 0 (tests, shutdown).
  static void Reset();
};

// Installs the object-surface, walkable and tick services into the realm's
// and the game objects' links. Once at start-up.
void InstallSurfaceLinks();

} // namespace Pelgin
