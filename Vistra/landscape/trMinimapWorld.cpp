// The realm's map and objects as the minimap reads them.
#include "Vistra/landscape/trMinimapWorld.h"

#include <atomic>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Vistra::Minimap {

namespace {

std::atomic<FootprintSource> s_pfnFootprint{nullptr};

} // namespace

void SetFootprintSource(FootprintSource pfn)
{
  s_pfnFootprint.store(pfn);
}

bool RealmWorld::GetFootprint(Corvel::Point (&corners)[4])
{
  const FootprintSource pfn = s_pfnFootprint.load();
  return pfn && pfn(corners);
}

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

namespace {

// One marker per object flagged for the minimap, straight from the map's walk.
class MinimapVisitor final : public Pelgin::IMapEnum
{
public:
  explicit MinimapVisitor(std::vector<Marker>& out) : m_Out(out) {}
  // An object's own colour counts only where it has its own record and set
  // one: the shared default (white) would hide every class colour.
  int32_t Visit(Pelgin::GameObject* pObject) override
  {
    const Pelgin::ClassRecord* pClass = pObject->m_pClass;
    const Pelgin::GameObjectEx& ex = pObject->Ex();
    const uint32_t uOwn = &ex != m_pShared && ex.m_color != 0xFFFFFFFFu ? ex.m_color : 0;
    Marker& m = m_Out.emplace_back();
    m.x = pObject->m_pos.x;
    m.y = pObject->m_pos.y;
    m.z = pObject->m_pos.z;
    if (pClass) {
      m.priority = pClass->m_nMinimapPriority;
      m.halfSize = pClass->m_nMinimapSize / 2;
    }
    m.color = uOwn != 0 ? uOwn : pClass ? uint32_t(pClass->m_nMinimapColor) : 0;
    return kContinue;
  }
  uint32_t GetRequiredFlags() override { return Pelgin::efVisibleOnMinimap; }

private:
  std::vector<Marker>& m_Out;
  const Pelgin::GameObjectEx* m_pShared = Pelgin::GetDefaultEx();
};

} // namespace

void RealmWorld::GetMarkers(const Corvel::Box& box, std::vector<Marker>& out)
{
  Pelgin::IMap* pMap = Pelgin::GetRealmMap();
  if (!pMap)
    return;
  MinimapVisitor visitor(out);
  pMap->EnumObjects(box, visitor);
}

} // namespace Vistra::Minimap
