// The height rays walk on: the walkable surfaces over the ground once they
// are set up, the visible terrain before.
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

int32_t GetWalkableHeight(const Terrain& terrain, int32_t x, int32_t y, bool bWithWater)
{
  if (WalkableSurfaces::IsInitialised())
    return WalkableSurfaces::GetWalkableZ(Corvel::Point(x, y), nullptr, bWithWater);
  return terrain.GetHeight(Corvel::Point(x, y));
}

} // namespace Pelgin
