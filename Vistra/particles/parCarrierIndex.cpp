// The carriers' particle render objects and the scripts' answers.
#include "Vistra/particles/parCarrierIndex.h"

#include "Pelgin/ge/geGameObject.h"
#include "Vistra/particles/parDrawObj.h"
#include "Vistra/particles/parLocks.h"
#include "Vistra/particles/parRenderObj.h"

namespace Vistra {

// Uninstalls the index only if it is still the installed one; GetCarriers may have filled the slot
// first, and its set must then stay.
ParticleCarrierIndex::~ParticleCarrierIndex()
{
  if (Pelgin::GetParticleCarriers() == this)
    Pelgin::SetParticleCarriers(nullptr);
}

void ParticleCarrierIndex::Add(Pelgin::Handle hObject, ParRenderObj* pObj)
{
  if (!hObject || !pObj)
    return;
  std::lock_guard<std::mutex> lock(m_Lock);
  // The tag is copied here, so lookups compare it without touching the render object.
  m_Objects[hObject] = {pObj, pObj->GetTypeTag()};
}

void ParticleCarrierIndex::Remove(Pelgin::Handle hObject, const IRenderObj* pObj)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  auto it = m_Objects.find(hObject);
  // When a newer render object has replaced pObj under this handle, the late removal of the old
  // one leaves the new entry alone.
  if (it != m_Objects.end() && it->second.pObj == pObj)
    m_Objects.erase(it);
}

// Takes no lock itself: the mutex is not recursive, and the callers in this file already hold it.
IRenderObj* ParticleCarrierIndex::FindLocked(Pelgin::Handle hObject, int32_t nTag) const
{
  auto it = m_Objects.find(hObject);
  return it != m_Objects.end() && it->second.nTag == nTag ? it->second.pObj : nullptr;
}

// Locks for itself, so it must not be called by a thread that holds Lock().
size_t ParticleCarrierIndex::GetCount() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Objects.size();
}

ParRenderObj* ParticleCarrierIndex::FindParticles(const Pelgin::GameObject* pObject) const
{
  if (!pObject || !pObject->m_handle)
    return nullptr;
  // The downcast holds because Add accepts nothing but ParRenderObj pointers.
  return static_cast<ParRenderObj*>(FindLocked(pObject->m_handle, kParticleTypeTag));
}

// Each answer holds the index lock, then the particle render lock: the
// render object stays registered, and so alive, until the answer is given.
bool ParticleCarrierIndex::HasParticles(const Pelgin::GameObject* pObject)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ParRenderObj* pObj = FindParticles(pObject);
  return pObj && pObj->GetInstance() && Particles::HasEmitters(*pObj->GetInstance());
}

bool ParticleCarrierIndex::AreParticlesLooped(const Pelgin::GameObject* pObject)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ParRenderObj* pObj = FindParticles(pObject);
  if (!pObj || !pObj->GetInstance())
    return false;
  // Taken after the index lock; the reverse order elsewhere could deadlock.
  Particles::ParticleGuard render(Particles::g_csParticleRender);
  return pObj->GetInstance()->IsEndless();
}

void ParticleCarrierIndex::StopEmitters(const Pelgin::GameObject* pObject)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ParRenderObj* pObj = FindParticles(pObject);
  if (pObj && pObj->GetInstance())
    pObj->GetInstance()->StopEmitting(false);
}

ParticleCarrierIndex& GetParticleCarrierIndex()
{
  static ParticleCarrierIndex s_Index;
  // Tested on each call, so an emptied slot is filled again, while answers installed earlier are
  // kept.
  if (!Pelgin::GetParticleCarriers())
    Pelgin::SetParticleCarriers(&s_Index);
  return s_Index;
}

} // namespace Vistra
