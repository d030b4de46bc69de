// Spot positions of game objects read from their drawn models' bones.
#include "Vistra/scene/scGameSpots.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crText.h"
#include "Pelgin/entity/entEntity.h"
#include "Vistra/scene/scGameRenderObj.h"
#include "Vistra/scene/scSpotPos.h"

namespace Vistra {

namespace {

// Entities keep bone names in lower case, meshes as their files spell them.
Corvel::StrID MeshBoneName(GrannyRenderObj& drawn, Corvel::StrID bone)
{
  // The first name that matches without regard to case wins, and the mesh's own spelling is
  // returned for the bone lookups that follow.
  if (const GrannyMesh* pMesh = drawn.GetMesh())
    for (const Corvel::StrID& name : pMesh->GetBoneNames())
      if (Corvel::CompareNoCase(name.c_str(), bone.c_str()) == 0)
        return name;
  // No match hands the name back unchanged, so the caller's own lookup finds the bone missing.
  return bone;
}

} // namespace

bool GameSpots::Register(Pelgin::GameObject& object, Corvel::RCPtr<GameSpots>& slot)
{
  Pelgin::IRenderObj* pHeld = object.GetRenderObj();
  // Already registered: no second reference is taken, so repeated calls leave the count alone.
  if (pHeld && pHeld == slot.Get())
    return true;
  if (pHeld) {
    // A handle the scene made before the object left the visit: taken back.
    // Nothing else lets go of it meanwhile: scripts hold the game lock, and
    // the render thread drops render objects only while the builder waits.
    auto* pOther = dynamic_cast<GameSpots*>(pHeld);
    // An object holding another kind of render object leaves slot untouched and yields false.
    if (pOther)
      slot = pOther;
    return pOther != nullptr;
  }
  // A handle already in slot is registered again as it is, keeping its attached model and mirror
  // flag.
  if (!slot)
    slot = new GameSpots;
  // Counted before the exchange, because once the object holds the pointer it may drop its
  // reference at any time.
  slot->AddRef(); // the game object's reference
  if (object.ExchangeRenderObj(nullptr, slot.Get()))
    return true;
  // The exchange failed, so the object's reference is taken back; slot still holds its own, which
  // keeps the handle alive for another try.
  slot->Release();
  return false;
}

void GameSpots::Attach(GameRenderObj* pModel)
{
  std::lock_guard<std::mutex> hold(m_Lock);
  // Queries read record 0 until the new model reports a pose through SetPosedSlot.
  m_pModel = pModel;
  m_nSlot = 0;
}

void GameSpots::Detach(const GameRenderObj* pModel)
{
  // Waits for a query in progress, so no reader is still using the model once this returns.
  std::lock_guard<std::mutex> hold(m_Lock);
  if (m_pModel == pModel)
    m_pModel = nullptr;
}

// Takes no lock itself: the caller already holds PoseLock, and locking a std::mutex twice on one
// thread is not allowed.
void GameSpots::SetPosedSlot(int32_t nSlot)
{
  m_nSlot = nSlot ? 1 : 0;
  m_nSide = AnimLod::GetSide();
}

bool GameSpots::GetBBox(Corvel::Point* pMin, Corvel::Point* pMax)
{
  std::lock_guard<std::mutex> hold(m_Lock);
  if (!m_pModel || !pMin || !pMax)
    return false;
  // Bones and transform are read on the side they were posed on, not the one the calling thread
  // happens to use.
  AnimLod::SideScope side(m_nSide);
  GrannyRenderObj& drawn = m_pModel->Object(m_nSlot);
  const float* b = drawn.GetLocalBBox();
  const ObjectTransform* pBlock = drawn.GetTransform();
  // A NaN translation counts as not placed; it must not reach the integer conversions below, where
  // its result is undefined.
  if (!b || !pBlock || std::isnan(pBlock->T[0]))
    return false;
  const Corvel::Mat4F world = BlockMatrix(*pBlock);
  Corvel::Vec3F lo{0, 0, 0}, hi{0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    // Each bit of i picks the low or high end of one axis: i = 5 takes b[3], b[1], b[5]. All eight
    // corners are needed because a rotation can make any of them the extreme.
    const Corvel::Vec3F corner{b[(i & 1) ? 3 : 0], b[(i & 2) ? 4 : 1], b[(i & 4) ? 5 : 2]};
    const Corvel::Vec3F p = Corvel::Vec3TransformCoord(corner, world);
    // The first corner replaces the zero start values, which would otherwise stretch the box to
    // the world origin.
    lo = i ? Corvel::Vec3F{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)} : p;
    hi = i ? Corvel::Vec3F{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)} : p;
  }
  // Metres to world units, outward.
  *pMin = Corvel::Point(int32_t(std::floor(lo.x * 100.0f)), int32_t(std::floor(lo.y * 100.0f)),
                        int32_t(std::floor(lo.z * 100.0f)));
  *pMax = Corvel::Point(int32_t(std::ceil(hi.x * 100.0f)), int32_t(std::ceil(hi.y * 100.0f)),
                        int32_t(std::ceil(hi.z * 100.0f)));
  return true;
}

bool GameSpots::GetSpotWorldMatrix(int32_t nSpot, Corvel::Mat4F& out)
{
  std::lock_guard<std::mutex> hold(m_Lock);
  Pelgin::Entity* pEntity = m_pModel ? m_pModel->GetEntity() : nullptr;
  if (!pEntity || nSpot < 0 || !pEntity->GetSpot(nSpot))
    return false;
  GrannyRenderObj& drawn = m_pModel->Object(m_nSlot);
  AnimLod::SideScope side(m_nSide);
  const ObjectTransform* pBlock = drawn.GetTransform();
  if (!pBlock || std::isnan(pBlock->T[0]))
    return false;
  // Written only after the checks, so a false return leaves out as it was.
  out = pEntity->GetSpotMatrix(nSpot);
  const Corvel::StrID bone = pEntity->GetSpotBone(nSpot);
  if (!bone.IsEmpty()) {
    const Corvel::StrID name = MeshBoneName(drawn, bone);
    const int32_t nBone = drawn.GetBoneIndex(&name);
    // Without a bone, or with one the mesh lacks, the spot stays in model space and still gets the
    // placement below.
    if (nBone >= 0) {
      float rows[12] = {};
      drawn.GetBoneMatrix(nBone, rows);
      out = Corvel::Mat4Multiply(out, WidenBoneMatrix(rows));
    }
  }
  // The placement comes last: spot to bone, bone to model, model to world.
  out = Corvel::Mat4Multiply(out, BlockMatrix(*pBlock));
  return true;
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
  // True is returned on every path, so a caller sees an answer only by pOut having changed.
  if (!pEntity || !pOut || nSpot < 0 || !pEntity->GetSpot(nSpot))
    return true;
  Corvel::StrID bone = pEntity->GetSpotBone(nSpot);
  if (bone.IsEmpty())
    return true;
  GrannyRenderObj& drawn = m_pModel->Object(m_nSlot);
  AnimLod::SideScope side(m_nSide);
  const ObjectTransform* pBlock = drawn.GetTransform();
  if (!pBlock)
    return true;
  Corvel::Point p;
  // A bone the mesh lacks: the entity's own spot answers.
  if (SpotPosition(&drawn, *pBlock, pEntity->GetSpotMatrix(nSpot), MeshBoneName(drawn, bone), bWorld, p))
    *pOut = p;
  return true;
}

bool GameSpots::GetSpotRotation(int32_t nSpot, Corvel::Point* pAxis, int32_t* pAngle, int32_t /*nReserved*/)
{
  std::lock_guard<std::mutex> hold(m_Lock);
  Pelgin::Entity* pEntity = m_pModel ? m_pModel->GetEntity() : nullptr;
  if (!pEntity || !pAxis || !pAngle || nSpot < 0 || !pEntity->GetSpot(nSpot))
    return false;
  const Corvel::StrID bone = pEntity->GetSpotBone(nSpot);
  GrannyRenderObj& drawn = m_pModel->Object(m_nSlot);
  AnimLod::SideScope side(m_nSide);
  const ObjectTransform* pBlock = drawn.GetTransform();
  if (bone.IsEmpty() || !pBlock || std::isnan(pBlock->T[0]))
    return false;
  // Worked out in locals, so a failed lookup leaves the caller's axis and angle untouched.
  Corvel::Point axis;
  int32_t nAngle = 0;
  if (!SpotRotation(&drawn, *pBlock, pEntity->GetSpotMatrix(nSpot), MeshBoneName(drawn, bone),
                    m_bMirrored.load(std::memory_order_relaxed), axis, nAngle))
    return false;
  // The game keeps axes at length 4096.
  Corvel::NormalizeAxis(axis, *pAxis);
  *pAngle = nAngle;
  return true;
}

} // namespace Vistra
