// The height rays walk on.
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

int32_t GetWalkableHeight(const Terrain& terrain, int32_t x, int32_t y, bool)
{
  // No object carries walkable surfaces yet: the ground is the visible terrain.
  return terrain.GetHeight(Corvel::Point(x, y));
}

} // namespace Pelgin
