// Collecting bounce surfaces from the object map.
#include "Pelgin/surfaces/srfBounceSurfaces.h"

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"

namespace Pelgin {

namespace {

// Also the limit on triangle size: the area is this wide around the segment, and a triangle with a
// corner beyond it is left out.
constexpr int32_t kBounceReach = 1100;

FloatTriangle ToFloat(const Entity::Surface& s)
{
  FloatTriangle t;
  for (int k = 0; k < 3; ++k) {
    t[3 * k] = float(s.m_Corners[k].x);
    t[3 * k + 1] = float(s.m_Corners[k].y);
    t[3 * k + 2] = float(s.m_Corners[k].z);
  }
  return t;
}

} // namespace

// The box test turns away distant objects before their triangles are fetched. The areas and lists
// behind the pointers must outlive the map query.
int32_t EnumCollectBounceSurfaces::Visit(GameObject* pObject)
{
  if (!pObject->GetEntity())
    return kContinue;
  Corvel::Box box;
  if (!GetObjectWorldSurfacesBox(pObject, box) || m_pArea->ClassifyBox(box) == IMapArea::kApart)
    return kContinue;
  // Only carries one object's surfaces from the cache to the loop below.
  static SurfaceList s_Scratch;
  // The call replaces the scratch list's content, so nothing of the previous object stays in it.
  GetObjectSurfaces(pObject, m_nKind, s_Scratch);
  for (const Entity::Surface& s : s_Scratch) {
    if (m_pArea->Contains(s.m_Corners[0]) && m_pArea->Contains(s.m_Corners[1]) && m_pArea->Contains(s.m_Corners[2]))
      m_pOut->push_back(ToFloat(s));
  }
  return kContinue;
}

void CollectBounceSurfaces(const Corvel::Point& a, const Corvel::Point& b, std::vector<FloatTriangle>& out)
{
  Realm* pRealm = GetRealm();
  IMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
  if (!pMap)
    return;
  // The visitor only points at this local area, so neither may be kept after EnumObjects returns.
  CMapAreaLine area(a, b, kBounceReach);
  EnumCollectBounceSurfaces visitor(stBlockPass, &area, &out);
  pMap->EnumObjects(&area, visitor);
}

} // namespace Pelgin
