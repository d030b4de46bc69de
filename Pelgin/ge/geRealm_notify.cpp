// Box-change notifications and their batch: what changed inside a box is
// rebuilt in one pass over the box, kind by kind of surface.
#include "Pelgin/ge/geRealm.h"

#include <map>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

// Collects the objects whose surfaces lie over the changed box, by the
// order in which their class wants its surfaces applied.
class ReapplySurfacesEnum : public IMapEnum
{
public:
  explicit ReapplySurfacesEnum(const Corvel::Box& change) : m_Change(change) {}

  int32_t Visit(GameObject* pObject) override
  {
    if (!pObject->Ex().m_attaches.empty() || MeetsChange(pObject))
      m_ByOrder[pObject->m_pClass ? pObject->m_pClass->m_nSurfacesOrder : 0].push_back(pObject);
    return kContinue;
  }
  uint32_t GetRequiredFlags() override { return efSurfaces; }

  // Smaller orders first; within one order the order of the visit.
  void Apply(uint32_t uMask)
  {
    auto pfnApply = GetRealmLinks().pfnApplyObjectSurfaces;
    for (auto& [nOrder, objects] : m_ByOrder)
      for (GameObject* pObject : objects)
        pfnApply(pObject, uMask);
  }

private:
  bool MeetsChange(GameObject* pObject) const
  {
    auto pfnBox = GetRealmLinks().pfnObjectSurfacesBox;
    Corvel::Box box;
    return pObject->GetEntity() && pfnBox && pfnBox(pObject, box) && box.Intersects(m_Change) != 0;
  }

  Corvel::Box m_Change;
  std::map<int32_t, std::vector<GameObject*>> m_ByOrder;
};

} // namespace

bool Realm::OpenBatch()
{
  bool bWasOpen = m_bBatchOpen;
  m_bBatchOpen = true;
  return bWasOpen;
}

void Realm::CloseBatch(bool bWasOpen)
{
  if (Var::config::NoPassability != 0)
    return;
  m_bBatchOpen = bWasOpen;
  if (!bWasOpen)
    Flush();
}

// What was recorded is taken out first: the rebuild may record anew.
void Realm::Flush()
{
  Corvel::Box box = m_PendingBox;
  uint32_t uMask = m_uPendingMask;
  m_PendingBox = Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ));
  m_uPendingMask = 0;
  OnBoxChanged(box, uMask);
}

void Realm::OnBoxChanged(const Corvel::Box& box, uint32_t uMask)
{
  if (box.IsEmpty() || uMask == 0)
    return;
  if (m_bBatchOpen) {
    m_PendingBox.Add(box);
    m_uPendingMask |= uMask;
    return;
  }
  const RealmLinks& links = GetRealmLinks();
  const bool bPassChange = (uMask & esAllPass) != 0;
  Corvel::Box change = box;
  change.Inflate(Corvel::Point(kChangeMargin, kChangeMargin, 0));
  Corvel::Box visit = change;
  int32_t nRadius = links.pfnMaxSurfacesRadius ? links.pfnMaxSurfacesRadius() : 0;
  visit.Inflate(Corvel::Point(nRadius, nRadius, 0));
  if (m_pTerrain)
    m_pTerrain->SetUpdateBox(change);
  if (uMask & esWalk) {
    if (links.pfnMarkWalkableDirty)
      links.pfnMarkWalkableDirty(change);
    if (links.pfnUpdateWalkable)
      links.pfnUpdateWalkable();
    uMask &= ~esWalk;
  }
  if (uMask & esAllPass) {
    if (m_pTerrain && links.pfnRecomputePassRect)
      links.pfnRecomputePassRect(*m_pTerrain, change);
    uMask |= esAllPass;
  }
  ReapplySurfaces(visit, change, uMask);
  if ((uMask & esBlockPass) && m_pTerrain && links.pfnRebuildBlockPass)
    links.pfnRebuildBlockPass(*m_pTerrain, visit);
  if (uMask & esAllPass) {
    if (m_pTerrain)
      m_pTerrain->InvalidatePassRect(change);
    if (links.pfnPassabilityChanged)
      links.pfnPassabilityChanged(*this, change);
  }
  // The destination-lock pathfinder passes the change on to its own
  // search, whose routes must re-plan around new obstacles too.
  if (bPassChange) {
    if (AStarPathfinder* pPathfinder = GetAStarPathfinder())
      pPathfinder->OnBoxChanged(change);
    if (IPathfinder* pDestlock = GetPathfinder(kDestlockPF))
      pDestlock->OnBoxChanged(change);
  }
  if (m_pTerrain)
    m_pTerrain->ResetUpdateBox();
}

void Realm::ReapplySurfaces(const Corvel::Box& visit, const Corvel::Box& change, uint32_t uMask)
{
  if (!m_pMap || uMask == 0 || !GetRealmLinks().pfnApplyObjectSurfaces)
    return;
  ReapplySurfacesEnum surfaces(change);
  m_pMap->EnumObjects(visit, surfaces);
  surfaces.Apply(uMask);
}

} // namespace Pelgin
