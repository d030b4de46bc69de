// The per-visit walk of CullAndQueue and the queueing of a render object.
#include <algorithm>
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/overlay/ovPreciseSelection.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/scene/scCuller.h"
#include "Vistra/scene/scSceneFrame.h"

namespace Vistra {

namespace {

// Takes one visited object from its visit stamp to the view's queue. BeginView sets the view, its
// index and its mark, which the later steps read, so it has to run before the first CullAndQueue.
// CullAndQueue tests the object against the cull volume, visits its parent, checks its level of
// detail, makes a render object where none exists and hands it to QueueRenderObject, which has a
// stamp of its own and appends to the view's list. The kVisible bit in the cull flags carries a
// passed volume test forward, so that it is not repeated.
float Distance(const Corvel::Vec3F& a, const Corvel::Vec3F& b) { return Corvel::Vec3Length(Corvel::Vec3Sub(a, b)); }

} // namespace

void SceneCuller::BeginView(SceneView& view, int32_t nViewIndex, uint32_t uFrameMark)
{
  m_pView = &view;
  m_nViewIndex = nViewIndex & 1;
  m_uFrameMark = uFrameMark;
}

bool SceneCuller::IsOutside(SceneObject& o, uint32_t& uCullFlags)
{
  const ClipVolume& v = m_pView->cullVolume;
  bool bObb = Pelgin::Var::vistra::CullOBB != 0;
  SceneRenderObj* r = o.pRenderObj.load(std::memory_order_acquire);
  // An object without a render object, or with either 0xC0 game flag, is judged by the estimate
  // from its game data below.
  if (r && !(o.uGameFlags & 0xC0)) {
    Corvel::Vec3F c, h[3];
    // Only an object large for its distance gets the box test: with the default 0.2, a radius of
    // 10 qualifies up to a distance of 50. Further out, or when no box can be had, the sphere
    // decides.
    bool bOut = bObb && r->fDistance * fMinScreenSizeForOBB <= r->fRadius && r->GetOrientedBox(c, h)
                    ? IsBoxOutside(v, c, h)
                    : IsSphereOutside(v, r->centre, r->fRadius);
    // The bit goes back through the reference and spares QueueRenderObject its sphere test. The
    // estimate below leaves it clear, so the render object's real sphere is still tested there.
    if (!bOut)
      uCullFlags |= kVisible;
    return bOut;
  }
  if (o.uKind != 1)
    return false;
  Corvel::Vec3F centre = SceneObjectCentre(o);
  // The scale is a percentage: a scale of 150 with an entity radius of 2 gives 3.
  float fRadius = float(o.nScale) * o.fEntityRadius * 0.01f;
  bool bGround = !o.pParent && !(o.uGameFlags & 0x80) && o.nGroundZ != Corvel::InvalidZ;
  if (!bObb)
    return bGround && IsSphereOutside(v, centre, fRadius);
  if (Distance(m_pView->cameraPos, centre) * fMinScreenSizeForOBB > fRadius)
    return IsSphereOutside(v, centre, fRadius);
  Corvel::Vec3F c, h[3];
  SceneObjectBox(o, centre, c, h);
  return IsBoxOutside(v, c, h);
}

bool SceneCuller::IsParentChainHidden(SceneObject& o, uint32_t uCullFlags, uint32_t uFlags, uint32_t uRequired)
{
  (void)uCullFlags;
  if (!o.pParent)
    return false;
  // The chain is short and acyclic by construction (attaching refuses a
  // loop); the bound keeps a damaged chain from spinning.
  int nDepth = 0;
  for (SceneObject* p = o.pParent; p && nDepth < 64; p = p->pParent, ++nDepth)
    if (!(p->uEnumFlags & 0x8))
      return true;
  SceneObject& parent = *o.pParent;
  int32_t nStart, nEnd;
  SceneObject::UnpackFade(parent.uFadeDistances, nStart, nEnd);
  // The parent goes through the whole walk before its child continues. The recursion climbs until
  // a root or an already stamped parent, which returns at once. The result is ignored, so a parent
  // outside the volume does not hide its child.
  if ((parent.uEnumFlags & uRequired) == uRequired)
    CullAndQueue(parent, (o.uGameFlags & 0x2000000) ? kVisible : 0, nStart, nEnd, uFlags, uRequired);
  return false;
}

// False when the render object let itself go while switching its level of detail.
bool SceneCuller::CheckLod(SceneObject& o)
{
  SceneRenderObj* r = o.pRenderObj.load(std::memory_order_acquire);
  if (!r)
    return true;
  int32_t nScale = o.pParent ? o.nEffectiveScale : o.nScale;
  // A modifier of 0 counts as the smallest positive one: no division by zero.
  int32_t nModifier = std::max<int32_t>(Pelgin::Var::vistra::LODDistanceModifier, 1);
  int64_t nDivisor = int64_t(nScale) * nModifier;
  // The key is the distance corrected for scale: distance 50 with scale 100 and modifier 100 gives
  // 50, with scale 200 it gives 25, so a bigger object counts as nearer. The 64-bit product cannot
  // overflow, and a scale of zero or less gives key 0.
  int32_t nKey = nDivisor <= 0 ? 0 : int32_t(int64_t(int32_t(r->fDistance)) * 10000 / nDivisor);
  if (nKey >= r->nLodLow && nKey <= r->nLodHigh) {
    r->visibility[m_nViewIndex] += 2;
    return true;
  }
  if (r->SwitchLod(nKey))
    return true;
  SceneRenderObj* pExpected = r;
  // Clears the pointer only if it still holds the render object read above; one stored there in
  // the meantime stays.
  o.pRenderObj.compare_exchange_strong(pExpected, nullptr, std::memory_order_acq_rel);
  return false;
}

bool SceneCuller::CullAndQueue(SceneObject& o, uint32_t uCullFlags, int32_t nFadeStart, int32_t nFadeEnd,
                               uint32_t uFlags, uint32_t uRequired)
{
  uint16_t uStamp = uint16_t(m_uFrameMark);
  if (o.uVisitStamp == uStamp)
    return false;
  // Stamped before the tests, so an object rejected below is not tested again when the visit or a
  // child reaches it under the same mark.
  o.uVisitStamp = uStamp;
  if ((uFlags & kSkipFlag4000) && (o.uGameFlags & 0x4000))
    return false;
  if (o.uKind == 5) {
    // Lights are collected ahead of the volume test, so one outside the view is still gathered.
    if (m_pView->nKind == SceneView::kMain && pLights)
      pLights->push_back(&o);
    if (!(uFlags & kLetLights))
      return true;
  }
  if (o.bHasEntity && !(uCullFlags & kVisible) && !(o.uGameFlags & 0x2080000) && IsOutside(o, uCullFlags))
    return false;
  // The mirror only shows what stands near water ("vistra.CullReflection" 0 keeps all).
  if ((uFlags & kModeMask) == 1 && pWaterTiles && !pWaterTiles->IsWaterNearPoint(o.pos))
    return false;
  if (IsParentChainHidden(o, uCullFlags, uFlags, uRequired))
    return false;
  CheckLod(o);
  // Loaded afresh because CheckLod may just have cleared the pointer.
  if (!o.pRenderObj.load(std::memory_order_acquire)) {
    if (!o.bHasEntity || !o.bHasRenderData) {
      if (pUpdates)
        pUpdates->Add(&o);
      return false;
    }
    EnsureRenderObject(o);
  }
  SceneRenderObj* r = o.pRenderObj.load(std::memory_order_acquire);
  if (!r)
    return false;
  if (o.uKind == 4) {
    r->uLastFrame = m_pView->uFrameNumber;
    return true;
  }
  r->Animate((o.uGameFlags & 0x20) ? fRealTime : fGameTime);
  r->PrepareFrame(m_pView->cameraPos);
  if ((o.uClassFlags & 0x10) && (uFlags & kModeMask) == 0)
    uCullFlags |= kVisible;
  // Rewritten from uRequired in both directions, so a bit left by the caller cannot reach the
  // queue flags.
  uCullFlags = (uRequired & 0x1000) ? uCullFlags | kRequired1000 : uCullFlags & ~kRequired1000;
  float fOpacity = (o.uGameFlags & 0x10000) ? 1.0f : ComputeObjectOpacity(o, *r, nFadeStart, nFadeEnd, m_nViewIndex);
  bool bQueued = QueueRenderObject(*r, uCullFlags, o.uGameFlags, fOpacity, uFlags);
  if (bQueued)
    r->uLastFrame = m_pView->uFrameNumber;
  return bQueued;
}

void SceneCuller::SetWaterLevel(const SceneRenderObj& r)
{
  if (r.GetType() != SceneRenderObj::kGameType || !(r.uRenderFlags & 0x20))
    return;
  float d = std::max(r.fDistance, 0.0f);
  // Squares are compared: after an object at distance 30 (900), one at 40 (1600) changes nothing,
  // and a tie keeps the first. The negative start value lets the first object in.
  if (water.fNearestSq >= 0.0f && water.fNearestSq <= d * d)
    return;
  water.fNearestSq = d * d;
  water.fLevel = r.pOwner ? float(r.pOwner->pos.z) * 0.01f : 0.0f;
}

// A game object's render object with a selection byte may be the one under
// the mouse: the selection table gives it an id for this frame.
void SceneCuller::RegisterSelectionCandidate(SceneRenderObj& r)
{
  uint8_t* pId = r.GetSelectionSlot();
  if (!pId || !r.pOwner || !r.pOwner->pSource)
    return;
  auto* pObject = static_cast<Pelgin::GameObject*>(const_cast<void*>(r.pOwner->pSource));
  // The label reads this copy later, on the render thread, without the game lock.
  const SceneObject& o = *r.pOwner;
  PreciseSelection::Label label;
  label.className = o.className;
  label.top = {float(o.visualPos.x) * 0.01f, float(o.visualPos.y) * 0.01f,
               float((o.visualPos.HasZ() ? o.visualPos.z : 0) + o.nHeight) * 0.01f};
  PreciseSelection::Instance().RegisterCandidate(pObject, *pId, r.centre, r.fRadius, &label);
}

bool SceneCuller::QueueRenderObject(SceneRenderObj& r, uint32_t uCullFlags, uint32_t uGameFlags, float fOpacity,
                                    uint32_t uFlags)
{
  if ((r.uFlags & 0x8000) || r.uQueuedStamp == m_uFrameMark)
    return false;
  // Set before the opacity and volume tests, so a rejected render object is not tried twice under
  // one mark. This stamp compares the full 32-bit mark, unlike the visit stamp.
  r.uQueuedStamp = m_uFrameMark;
  if (fOpacity == 0.0f)
    return false;
  if (!(uCullFlags & kVisible) && IsSphereOutside(m_pView->cullVolume, r.centre, r.fRadius))
    return false;
  SetWaterLevel(r);
  // The mask drops the bits 0x4097 of the render object's own flags; in the result they come only
  // from this call's cull and game flags.
  uint32_t uOp = (r.uFlags & 0xFFFFBF68u) | (uCullFlags & ~kVisible);
  if (!(uCullFlags & 3) && (uGameFlags & 0x400002))
    uOp |= 0x1;
  if (uGameFlags & 0x800000)
    uOp |= 0x4000;
  if ((uGameFlags & 0x80000000u) && r.pOwner)
    uOp |= r.pOwner->nClassKind == 1 ? 0x40000 : r.pOwner->nClassKind == 2 ? 0x80000 : 0;
  if ((uFlags & kModeMask) == 0 && (uFlags & kSelection))
    RegisterSelectionCandidate(r);
  if ((uFlags & kModeMask) == 2 && r.IsExcluded())
    return false;
  if (!r.QueueOps(*m_pView, uOp, fOpacity, m_nViewIndex))
    return false;
  m_pView->queued.push_back(&r);
  r.uLastFrame = m_pView->uFrameNumber;
  return true;
}

} // namespace Vistra
