// Hands the object-surface and walkable services to the realm, the game
// objects and the map visitors of script functions.
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geScriptEnums.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/surfaces/srfRayObject.h"
#include "Pelgin/surfaces/srfWalkable.h"

namespace Pelgin {

namespace {

// The visitors' surfaces, from the cache.
class CachedSurfaceSource : public IObjectSurfaceSource
{
public:
  void GetWorldSurfaces(GameObject* pObject, int32_t nType, std::vector<Corvel::Point>& out) override
  {
    GetObjectSurfaces(pObject, nType, m_List);
    for (const Entity::Surface& s : m_List)
      out.insert(out.end(), std::begin(s.m_Corners), std::end(s.m_Corners));
  }
  bool GetWorldSurfacesBox(GameObject* pObject, Corvel::Box& box) override
  {
    return GetObjectWorldSurfacesBox(pObject, box);
  }
  Corvel::Point ToWorld(GameObject* pObject, const Corvel::Point& local) override
  {
    return ObjectPointToWorld(GetObjectFrame(*pObject), local);
  }

private:
  SurfaceList m_List;
};

CachedSurfaceSource s_Source;

int32_t WalkableHeight(const Corvel::Point& p)
{
  return WalkableSurfaces::IsInitialised() ? WalkableSurfaces::GetWalkableZ(p) : Corvel::InvalidZ;
}

} // namespace

void InstallSurfaceLinks()
{
  RealmLinks& realm = GetRealmLinks();
  realm.pfnInitWalkable = [](Realm& r) { WalkableSurfaces::Init(r); };
  realm.pfnDoneWalkable = [](Realm& r) { WalkableSurfaces::Release(r); };
  realm.pfnMarkWalkableDirty = &WalkableSurfaces::MarkDirty;
  // The box-change path rebuilds; only the tick frees replaced tiles.
  realm.pfnUpdateWalkable = &WalkableSurfaces::RebuildDirty;
  realm.pfnObjectSurfacesBox = &GetObjectWorldSurfacesBox;
  WorldLinks& world = GetWorldLinks();
  world.pfnWalkableHeight = &WalkableHeight;
  world.pfnForgetSurfaces = &SurfacesCache::Remove;
  // The segment form tests collision geometry, the direction form walk surfaces.
  world.pfnIntersectRayObject = [](GameObject* pObject, const Corvel::Point& a, const Corvel::Point& b, bool bSegment,
                                   Corvel::Point& hit) {
    return bSegment ? IntersectRayObject(pObject, a, b, hit, false) : IntersectRayObject(pObject, a, a + b, hit, true);
  };
  SetObjectSurfaceSource(&s_Source);
  GetLuaPointHeights().pfnWalkableZ = [](const Corvel::Point& p) { return WalkableSurfaces::GetWalkableZ(p); };
}

} // namespace Pelgin
