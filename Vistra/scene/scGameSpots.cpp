// Spot positions of game objects read from their drawn models' bones.
#include "Vistra/scene/scGameSpots.h"

#include "Pelgin/entity/entEntity.h"
#include "Vistra/scene/scGameRenderObj.h"
#include "Vistra/scene/scSpotPos.h"

namespace Vistra {

bool GameSpots::Register(Pelgin::GameObject& object, Corvel::RCPtr<GameSpots>& slot)
{
  Pelgin::IRenderObj* pHeld = object.GetRenderObj();
  if (pHeld && pHeld == slot.Get())
    return true;
  if (pHeld) {
    // A handle the scene made before the object left the visit: taken back.
    // Nothing else lets go of it meanwhile: scripts hold the game lock, and
    // the render thread drops render objects only while the builder waits.
    auto* pOther = dynamic_cast<GameSpots*>(pHeld);
    if (pOther)
      slot = pOther;
    return pOther != nullptr;
  }
  if (!slot)
    slot = new GameSpots;
  slot->AddRef(); // the game object's reference
  if (object.ExchangeRenderObj(nullptr, slot.Get()))
    return true;
  slot->Release();
  return false;
}

void GameSpots::Attach(GameRenderObj* pModel)
{
  std::lock_guard<std::mutex> hold(m_Lock);
  m_pModel = pModel;
  m_nSlot = 0;
}

void GameSpots::Detach(const GameRenderObj* pModel)
{
  std::lock_guard<std::mutex> hold(m_Lock);
  if (m_pModel == pModel)
    m_pModel = nullptr;
}

int32_t GameSpots::GetCurrentLOD()
{
  std::lock_guard<std::mutex> hold(m_Lock);
  return m_pModel ? m_pModel->GetLevel() : -1;
}

bool GameSpots::GetSpotPos(int32_t nSpot, Corvel::Point* pOut, bool bWorld)
{
  std::lock_guard<std::mutex> hold(m_Lock);
  Pelgin::Entity* pEntity = m_pModel ? m_pModel->GetEntity() : nullptr;
  if (!pEntity || !pOut || nSpot < 0 || !pEntity->GetSpot(nSpot))
    return true;
  Corvel::StrID bone = pEntity->GetSpotBone(nSpot);
  if (bone.IsEmpty())
    return true;
  GrannyRenderObj& drawn = m_pModel->Object(m_nSlot);
  const ObjectTransform* pBlock = drawn.GetTransform();
  if (!pBlock)
    return true;
  Corvel::Point p;
  // A bone the mesh lacks: the entity's own spot answers.
  if (SpotPosition(&drawn, *pBlock, pEntity->GetSpotMatrix(nSpot), bone, bWorld, p))
    *pOut = p;
  return true;
}

} // namespace Vistra
