// What the terrain's occlusion map learns of the realm's objects: the
// occluders in a box (objects whose class carries the terrain-occluding
// flag, with the box of their entity's first state), and the box of the
// occluders that changed since the render side last asked. Objects are
// marked from the script thread; the box is taken and the map read at the
// render side's frame start, under the game lock.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"
#include "Vistra/landscape/trTerrainAOMap.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

// Classes whose objects darken the ground around them ("__classflags").
constexpr uint32_t kClassOccludesTerrain = 0x4;

// The occluder an object makes; false for one that makes none (its class
// lacks the flag, or it has no entity state 0).
bool DescribeAOOccluder(Pelgin::GameObject& object, AOOccluder& out);
// The occluders of the current realm's map within a box.
AOOccluderQuery RealmAOOccluders();
// An occluder appeared, moved or went: its surroundings are stamped again.
void MarkTerrainAOObject(Pelgin::GameObject& object);
// The box marked since the last call; false when nothing was.
bool TakeTerrainAOBox(Corvel::Box& out);

} // namespace Vistra
