// The render-object collector: a budgeted walk over the registered objects.
#include "Vistra/scene/scRenderObjGC.h"

#include <algorithm>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"

namespace Vistra {

// Owns the render objects handed to Register and deletes them a slice at a time. Collect resumes
// at a cursor kept between calls and compares the current frame with each visited object's stamp.
// An object nothing holds goes once it is older than the grace limit; a held one goes past the
// idle limit unless it is pinned. The idle limit shrinks as the list grows, and one mutex guards
// both list and cursor.
RenderObjGC::~RenderObjGC() { Flush(); }

void RenderObjGC::Register(CollectedRenderObj* pObject)
{
  if (!pObject)
    return;
  std::lock_guard<std::mutex> hold(m_lock);
  m_objects.push_back(pObject);
}

uint32_t RenderObjGC::GetCount() const
{
  std::lock_guard<std::mutex> hold(m_lock);
  return uint32_t(m_objects.size());
}

// The halvings add up: with the default limits, 16000 objects pass the first two tests, so 40
// frames become 10, and beyond 17500 they become 5. The 64-bit products cannot overflow.
uint32_t RenderObjGC::IdleLimit(uint32_t n, const Limits& limits)
{
  uint64_t m = limits.uMaxObjects;
  uint32_t t = limits.uIdleFrames;
  if (uint64_t(n) * 2 > m)
    t /= 2;
  if (uint64_t(n) * 4 > m * 3)
    t /= 2;
  if (uint64_t(n) * 8 > m * 7)
    t /= 2;
  return t;
}

RenderObjGC::Limits RenderObjGC::LimitsFromSettings()
{
  Limits l;
  l.uIdleFrames = uint32_t(std::max(0, int32_t(Pelgin::Var::vistra::RenderObjGCFrames)));
  l.uGraceFrames = uint32_t(std::max(0, int32_t(Pelgin::Var::vistra::RenderObjGCFramesFreedRO)));
  l.uMaxObjects = uint32_t(std::max(0, int32_t(Pelgin::Var::config::MaxGameRenderObjCount)));
  return l;
}

void RenderObjGC::Collect(uint32_t uNow) { Collect(uNow, LimitsFromSettings()); }

bool IsHeldFast(const Pelgin::GameObject& object)
{
  // Parents, children and objects that must always draw keep their render object.
  if (object.GetGameFlags() & Pelgin::gofAlwaysRenderable)
    return true;
  // Without its own extension record an object counts as unattached, and the attach lock is not
  // taken.
  if (!object.OwnsEx())
    return false;
  std::lock_guard<std::recursive_mutex> attach(Pelgin::g_AttachLock);
  return object.Ex().m_pParent || !object.Ex().m_attaches.empty();
}

RenderObjGC::HeldFastFn RenderObjGC::s_pfnHeldFast = &IsHeldFast;

bool CollectedRenderObj::IsPinned() const
{
  const Pelgin::GameObject* pHolder = GetHolder();
  return pHolder && RenderObjGC::s_pfnHeldFast(*pHolder);
}

bool RenderObjGC::IsCollectable(const CollectedRenderObj& r, uint32_t uAge, const Limits& limits,
                                uint32_t uIdle) const
{
  if (!r.IsHeld())
    return uAge > limits.uGraceFrames;
  return uAge > uIdle && !r.IsPinned();
}

void RenderObjGC::Collect(uint32_t uNow, const Limits& limits)
{
  std::lock_guard<std::mutex> hold(m_lock);
  uint32_t n = uint32_t(m_objects.size());
  // With fewer than 100 objects the cursor can wrap and visit the same one again within a call.
  uint32_t uBudget = std::max<uint32_t>(n / 4, 100);
  uint32_t uIdle = IdleLimit(n, limits);
  for (uint32_t i = 0; i < uBudget && !m_objects.empty(); ++i) {
    if (m_uCursor >= m_objects.size())
      m_uCursor = 0;
    CollectedRenderObj* r = m_objects[m_uCursor];
    uint32_t uAge = uNow - r->GetFrameStamp();
    if (!IsCollectable(*r, uAge, limits, uIdle)) {
      ++m_uCursor;
      continue;
    }
    // The last object fills the gap, so nothing shifts; the cursor stays put to examine that one
    // next.
    m_objects[m_uCursor] = m_objects.back();
    m_objects.pop_back();
    delete r; // a still-held object detaches itself from its game object here
  }
}

void RenderObjGC::Flush()
{
  std::vector<CollectedRenderObj*> doomed;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    doomed.swap(m_objects);
    m_uCursor = 0;
  }
  for (CollectedRenderObj* p : doomed)
    delete p;
}

} // namespace Vistra
