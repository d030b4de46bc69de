// Spot queries: own spots below the spot count, spot j of parent slot k as
// k * 6000 + j; -1 is "no spot" and is never reported.
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"

namespace Pelgin {

using Corvel::Point;
using Corvel::StrID;

Entity::Attach* Entity::GetSpot(int32_t nSpot)
{
  Entity* pEntity = this;
  while (true) {
    if (nSpot >= 0 && size_t(nSpot) < pEntity->m_Spots.size() && !pEntity->m_Spots[size_t(nSpot)].m_Name.IsEmpty())
      return &pEntity->m_Spots[size_t(nSpot)];
    int32_t nSlot = nSpot >= kParentSpotStride ? nSpot / kParentSpotStride : 0;
    Entity* pParent = nSlot >= 1 && nSlot <= kMaxParents ? pEntity->m_Parents[nSlot - 1].pParent : nullptr;
    if (!pParent)
      break;
    pEntity = pParent;
    nSpot -= kParentSpotStride * nSlot;
  }
  if (nSpot != -1)
    pEntity->ReportInvalidSpot();
  return nullptr;
}

namespace {

// The spot, or null after reporting the index for the entity asked.
Entity::Attach* SpotOf(Entity* pEntity, int32_t nSpot)
{
  Entity::Attach* pSpot = pEntity->GetSpot(nSpot);
  if (!pSpot && nSpot != -1)
    pEntity->ReportInvalidSpot();
  return pSpot;
}

// A field of the spot, or the default for an invalid index.
template <class T>
T SpotField(Entity* pEntity, int32_t nSpot, T Entity::Attach::*pField, T def)
{
  const Entity::Attach* pSpot = SpotOf(pEntity, nSpot);
  return pSpot ? pSpot->*pField : def;
}

} // namespace

StrID Entity::GetSpotName(int32_t nSpot) { return SpotField(this, nSpot, &Attach::m_Name, StrID()); }
StrID Entity::GetSpotNote(int32_t nSpot) { return SpotField(this, nSpot, &Attach::m_Note, StrID()); }
StrID Entity::GetSpotBone(int32_t nSpot) { return SpotField(this, nSpot, &Attach::m_Bone, StrID()); }
Point Entity::GetSpotPos(int32_t nSpot) { return SpotField(this, nSpot, &Attach::m_Pos, Point(0, 0, 0)); }
int32_t Entity::GetSpotAngle(int32_t nSpot) { return SpotField(this, nSpot, &Attach::m_nAngle, 0); }
Point Entity::GetSpotAxis(int32_t nSpot) { return SpotField(this, nSpot, &Attach::m_Axis, Point(0, 0, 4096)); }
int32_t Entity::GetSpotScale(int32_t nSpot) { return SpotField(this, nSpot, &Attach::m_nScale, 100); }

Corvel::Mat4F Entity::GetSpotMatrix(int32_t nSpot)
{
  const Attach* pSpot = SpotOf(this, nSpot);
  const Corvel::Mat4F* pMatrix = pSpot ? g_SpotMatrices.Get(pSpot->m_nMatrix) : nullptr;
  return pMatrix ? *pMatrix : Corvel::Mat4Identity();
}

int32_t Entity::GetSpotType(int32_t nSpot)
{
  const Attach* pSpot = SpotOf(this, nSpot);
  return pSpot ? GetSpotTypeId(pSpot->m_Name) : -1;
}

} // namespace Pelgin
