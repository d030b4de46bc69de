// Object surfaces in the terrain grids: an object's surfaces in world
// space, with those of the objects it carries, sorted by kind and applied to the
// pass layers (walk, sail, road and gate layers; block-pass and collision
// surfaces close land cells), the terrain types and the heights.
//
// Rules: script thread, under the global game lock. Gathering walks the
// attached objects under g_AttachLock. Objects without a realm, a terrain,
// a place or surfaces contribute nothing; nothing is reported.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;

// What a gathering collects, kind by kind (three vertices per triangle).
struct GatheredSurfaces
{
  static constexpr int32_t kKinds = 16;

  Corvel::Box box{Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ)};
  std::vector<Corvel::Point> vertices[kKinds];
  std::vector<uint8_t> values[kKinds];  // one per triangle
  int32_t counts[kKinds] = {};
  uint8_t uAttachCounter = 0;           // attached objects visited so far

  void Clear();
};

// Appends the object's surfaces of the mask's kinds (and, with bRecurse,
// those of its attached objects, each raising the walk, block-pass, sail
// and road values by its visiting order). Surfaces partly off the terrain
// are dropped when the object's box reaches off it.
void GatherObjectSurfaces(GameObject* pObject, GatheredSurfaces& out, uint32_t uMask, bool bRecurse);
// Writes the object's surfaces of the mask's kinds into the terrain; an
// attached object is applied through its root.
void ApplyObjectSurfacesToPassability(GameObject* pObject, uint32_t uMask);
// Closes the land cells the triangles block: uKind 8 for block-pass (never
// where units walk on the object itself), 1 for collision (tested 510 units
// higher, and inside closed shapes).
void ApplyBlockingSurfaces(GameObject* pObject, const Corvel::Point* pVertices, int32_t nTriangles, uint32_t uKind);
// True when the object's entity has surfaces.
bool ObjectHasSurfaces(GameObject* pObject);
// The terrain the object's terrain surfaces (its attached objects' too) paint:
// the rectangle the type painting marks changed under each triangle, all
// united; the empty box (0, 0, InvalidZ)-(0, 0, InvalidZ) when there are none.
Corvel::Box GetObjectTerrainBox(GameObject* pObject);

} // namespace Pelgin
