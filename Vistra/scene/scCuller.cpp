// Culling, level of detail, fading and queueing of one game object per visit.
#include "Vistra/scene/scCuller.h"

#include <algorithm>
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scSceneFrame.h"

namespace Vistra {

namespace {

// Places a scene object against a view's planes, works out its opacity from its distance, and
// makes or replaces its render object. EnsureRenderObject asks RenderObjectMaker::Create, which
// rejects objects outside the active volume, and publishes the result atomically so that racing
// threads end up sharing one. Kind 2 is never created off the render thread; it is put on the
// RenderObjectUpdates lists instead. Positions take the cached ground height when the object has
// no parent, flag 0x80 is clear and that height is valid.
bool IsOnCachedGround(const SceneObject& o)
{
  return !o.pParent && !(o.uGameFlags & 0x80) && o.nGroundZ != Corvel::InvalidZ;
}

} // namespace

bool IsSphereOutside(const ClipVolume& v, const Corvel::Vec3F& centre, float fRadius)
{
  return v.TestSphere(centre, fRadius) == ClipVolume::Outside;
}

bool IsBoxOutside(const ClipVolume& v, const Corvel::Vec3F& c, const Corvel::Vec3F (&h)[3])
{
  // TestTransformedBox's rule for the unit cube placed by the half axes,
  // without building the matrix: outside a plane when even the corner
  // farthest along its normal, the centre plus the box's reach, is behind it.
  for (uint32_t i = 0; i < v.m_uCount; ++i) {
    const Corvel::PlaneF& p = v.m_Planes[i];
    Corvel::Vec3F n{p.a, p.b, p.c};
    float fReach = std::fabs(Corvel::Vec3Dot(h[0], n)) + std::fabs(Corvel::Vec3Dot(h[1], n)) +
                   std::fabs(Corvel::Vec3Dot(h[2], n));
    // A box with reach 3.5 is kept when its centre lies 3 m behind the plane and dropped at 4 m.
    // The extra millimetre keeps boxes that just touch the plane from being lost to rounding.
    if (Corvel::PlaneDotCoord(p, c) + fReach + 0.001f < 0.0f)
      return true;
  }
  return false;
}

Corvel::Vec3F SceneObjectCentre(const SceneObject& o)
{
  // An object without any height is placed at z = 0, so the InvalidZ marker is never converted to
  // metres.
  int32_t z = IsOnCachedGround(o) ? o.nGroundZ : o.pos.z == Corvel::InvalidZ ? 0 : o.pos.z;
  return {float(o.pos.x) * 0.01f, float(o.pos.y) * 0.01f, float(z) * 0.01f};
}

void SceneObjectBox(const SceneObject& o, const Corvel::Vec3F& at, Corvel::Vec3F& boxCentre, Corvel::Vec3F (&h)[3])
{
  constexpr float kArcMinutesToRadians = 3.14159265f / (180.0f * 60.0f);
  float s = float(o.nScale) * 0.01f;
  Corvel::Mat4F turn = Corvel::Mat4RotationAxis(o.axis, float(o.nAngle) * kArcMinutesToRadians);
  // The box need not be centred on the object's origin, so its middle is scaled and turned as
  // well. A box of 1..3 on x at scale 150 has its middle at 3 and a half extent of 1.5 before the
  // turn.
  Corvel::Vec3F mid = Corvel::Vec3Scale(Corvel::Vec3Add(o.boxMin, o.boxMax), 0.5f * s);
  Corvel::Vec3F half = Corvel::Vec3Scale(Corvel::Vec3Sub(o.boxMax, o.boxMin), 0.5f * s);
  boxCentre = Corvel::Vec3Add(at, Corvel::Vec3TransformNormal(mid, turn));
  h[0] = Corvel::Vec3TransformNormal({half.x, 0.0f, 0.0f}, turn);
  h[1] = Corvel::Vec3TransformNormal({0.0f, half.y, 0.0f}, turn);
  h[2] = Corvel::Vec3TransformNormal({0.0f, 0.0f, half.z}, turn);
}

float ComputeObjectOpacity(const SceneObject& o, const SceneRenderObj& r, int32_t nFadeStart, int32_t nFadeEnd,
                           int32_t nViewIndex)
{
  float fAnimated = float(o.nAnimatedOpacity) * 0.01f;
  // Covers the -1 that stands for no fade limit: distance then plays no part.
  if (nFadeEnd <= 0)
    return fAnimated;
  float d = r.fDistance;
  if (o.bDefaultEx) {
    // Base and view opacity are both percentages, hence the factor 0.0001 below. With fade
    // 80..100, distance 90, base 100 and view 50, t is 0.5 and the result 0.25. The animated
    // opacity is not used on this path, and a width of 1 avoids dividing by zero when start and
    // end are equal.
    float a = float(o.uBaseOpacity) * float(o.uViewOpacity[nViewIndex & 1]);
    float w = nFadeEnd == nFadeStart ? 1.0f : float(nFadeEnd - nFadeStart);
    float t = std::clamp((float(nFadeEnd) - d) / w, 0.0f, 1.0f);
    return std::clamp(t * a * 0.0001f, 0.0f, 1.0f);
  }
  if (d >= float(nFadeEnd))
    return 0.0f;
  // The distance lies strictly between start and end here, so the divisor is positive.
  if (d > float(nFadeStart))
    return fAnimated * std::max(0.0f, (float(nFadeEnd) - d) / float(nFadeEnd - nFadeStart));
  return fAnimated;
}

// ---- Render objects on demand.

bool RenderObjectMaker::NeedsTest(const SceneObject& o) const
{
  if (o.uClassFlags & 0x10)
    return false;
  if (o.uGameFlags & 0x10008)
    return false;
  return !((o.uGameFlags & 0x2000000) && o.bAttachedData);
}

bool RenderObjectMaker::IsKindOneOutside(const SceneObject& o, const ClipVolume& v) const
{
  Corvel::Vec3F centre, h[3];
  SceneObjectBox(o, SceneObjectCentre(o), centre, h);
  return IsBoxOutside(v, centre, h);
}

SceneRenderObj* RenderObjectMaker::Create(SceneObject& o) const
{
  if (uPresentCount < 1 || !pActiveCamera || std::isnan(pActiveCamera->m_Transform.position.x))
    return nullptr;
  // A volume set for collecting takes precedence over the main one.
  const ClipVolume* pVolume = pCollectingVolume ? pCollectingVolume : pMainVolume;
  if (!pVolume || !make)
    return nullptr;
  bool bTest = NeedsTest(o);
  switch (o.uKind) {
  case 1:
    if (!o.bHasState || (bTest && IsKindOneOutside(o, *pVolume)))
      return nullptr;
    break;
  case 2:
    // Kinds 2 to 4 are tested as a fixed 30 m sphere around their position, not by their box;
    // kinds 5 and 6 get no plane test at all.
    if (bTest && IsSphereOutside(*pVolume, SceneObjectCentre(o), 30.0f))
      return nullptr;
    if (!o.bParticleHandle || o.nEntityType == 67 || !o.bParticleAccepted)
      return nullptr;
    break;
  case 3:
  case 4:
    if (bTest && IsSphereOutside(*pVolume, SceneObjectCentre(o), 30.0f))
      return nullptr;
    break;
  case 5:
  case 6:
    break;
  default:
    return nullptr;
  }
  SceneRenderObj* p = make(o);
  if (p)
    p->pOwner = &o;
  return p;
}

void RenderObjectUpdates::Add(SceneObject* p)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Lists[m_nParity].push_back(p);
}

void RenderObjectUpdates::Remove(const SceneObject* p)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // The object may wait in either list, and more than once because Add does not look for
  // duplicates, so both are searched in full.
  for (std::vector<SceneObject*>& list : m_Lists)
    list.erase(std::remove(list.begin(), list.end(), p), list.end());
}

size_t RenderObjectUpdates::Pending()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Lists[0].size() + m_Lists[1].size();
}

void SceneCuller::EnsureRenderObject(SceneObject& o)
{
  if (o.pRenderObj.load(std::memory_order_acquire))
    return;
  // Without an update list the request is simply dropped, and the object stays without a render
  // object until a later call.
  if (!bRenderThread && o.uKind == 2) {
    if (pUpdates)
      pUpdates->Add(&o);
    return;
  }
  SceneRenderObj* p = maker.Create(o);
  if (!p)
    return;
  // The exchange succeeds only while the slot is still null. Its release half pairs with the
  // acquire load at the top, so a thread that sees the pointer also sees the finished object with
  // its owner set.
  SceneRenderObj* pExpected = nullptr;
  // Another thread may have stored one first: the one just made is let go, not leaked.
  if (!o.pRenderObj.compare_exchange_strong(pExpected, p, std::memory_order_acq_rel))
    p->Release();
}

void SceneCuller::ReleaseRenderObject(SceneObject& o)
{
  SceneRenderObj* p = o.pRenderObj.load(std::memory_order_acquire);
  // Only the thread whose exchange clears the slot releases the old object, so it is let go once
  // even if two threads get here together.
  if (p && o.pRenderObj.compare_exchange_strong(p, nullptr, std::memory_order_acq_rel))
    p->Release();
  // The replacement goes through the usual tests, so the slot can stay empty: when the object is
  // now outside the volume, or when it is of kind 2 and this is not the render thread.
  EnsureRenderObject(o);
}

} // namespace Vistra
