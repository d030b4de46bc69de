// The realm's map and objects as the minimap reads them.
#include "Vistra/landscape/trMinimapWorld.h"

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Vistra::Minimap {

bool RealmWorld::HasMap() const
{
  return Pelgin::GetRealmMap() != nullptr;
}

bool RealmWorld::TakeInvalidation(Corvel::Box& out)
{
  Pelgin::IMap* pMap = Pelgin::GetRealmMap();
  return pMap && pMap->TakeMinimapChange(out);
}

Corvel::Box RealmWorld::GetMapBox() const
{
  const Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
  return pTerrain ? pTerrain->GetMapBox() : Corvel::Box();
}

// An object's own colour counts only where it has its own record and set
// one: the shared default (white) would hide every class colour.
void RealmWorld::GetObjects(const Corvel::Box& box, std::vector<ObjectInfo>& out)
{
  Pelgin::IMap* pMap = Pelgin::GetRealmMap();
  if (!pMap)
    return;
  pMap->GetObjects(box, m_Objects, Pelgin::efVisibleOnMinimap, 0xFFFFFFFFu);
  for (const Pelgin::GameObject* pObject : m_Objects) {
    const Pelgin::ClassRecord* pClass = pObject->m_pClass;
    ObjectInfo info;
    info.pos = pObject->m_pos;
    info.priority = pClass ? pClass->m_nMinimapPriority : 0;
    info.size = pClass ? pClass->m_nMinimapSize : 0;
    info.classColor = pClass ? uint32_t(pClass->m_nMinimapColor) : 0;
    const uint32_t uOwn = pObject->OwnsEx() ? pObject->Ex().m_color : 0;
    info.ownColor = uOwn == 0xFFFFFFFFu ? 0 : uOwn;
    out.push_back(info);
  }
  m_Objects.clear();
}

} // namespace Vistra::Minimap
