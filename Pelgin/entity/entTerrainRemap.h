// Named remaps of the terrain types that objects' "terrain" surfaces paint:
// scripts add remaps and choose the current one; the object-surface code
// passes each painted type through it. Script thread, under the game lock.
#pragma once

#include <cstdint>
#include <map>

#include "Corvel/core/crStrID.h"

namespace Pelgin {

// Creates the named remap or replaces its content; the current one stays.
void AddSurfacesTerrainRemap(Corvel::StrID name, const std::map<int, int>& types);
// Makes the named remap current; a name without a remap clears it.
void SetSurfacesTerrainRemap(Corvel::StrID name);
// A terrain type through the current remap (unchanged without an entry).
int32_t RemapSurfaceTerrainType(int32_t nType);

} // namespace Pelgin
