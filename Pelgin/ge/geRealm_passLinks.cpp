// The realm's box change reaches the passability layers, the forced cells
// and the object surfaces in the terrain grids; the rebuild samples the
// walkable surfaces; the terrain table's rebuild goes through the realm.
// The main pathfinder's link stays empty until paths exist.
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/surfaces/srfSurfacesGrids.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terLua.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

void InstallPassabilityLinks()
{
  RealmLinks& realm = GetRealmLinks();
  realm.pfnMaxSurfacesRadius = [] { return g_nMaxEntityExtent; };
  realm.pfnRecomputePassRect = [](Terrain& t, const Corvel::Box& box) { t.UpdatePassability(box); };
  realm.pfnRebuildBlockPass = [](Terrain& t, const Corvel::Box& box) { t.ApplyForcedPassability(box); };
  realm.pfnApplyObjectSurfaces = &ApplyObjectSurfacesToPassability;
  WalkableQueries& walk = GetWalkableQueries();
  walk.pfnHasSurfacesInBox = &WalkableSurfaces::HasSurfacesInBox;
  walk.pfnGetWalkableZ = [](const Corvel::Point& p, GameObject** ppObject) {
    return WalkableSurfaces::GetWalkableZ(p, ppObject);
  };
  GetTerrainTableServices().pfnBoxChanged = [](const Corvel::Box& box, uint32_t uMask) {
    if (Realm* pRealm = GetRealm())
      pRealm->OnBoxChanged(box, uMask);
    else if (Terrain* pTerrain = GetScriptTerrain())
      pTerrain->ApplyBoxChange(box, uMask, 0);
  };
}

} // namespace Pelgin
