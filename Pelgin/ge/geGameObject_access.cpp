// Small accessors of game objects: collection index, children, packed words,
// tweak parameters, render object, path and movement words.
#include "Pelgin/ge/geGameObject.h"

#include <algorithm>


namespace Pelgin {

namespace {

// Keeps a game object's state partly in the object and partly in the record behind m_pEx, which
// may be a shared default record. Getters read m_pEx directly, while setters that write there need
// GetEx() to succeed first, and some return early when the shared record already holds the value.
// The render object sits behind an atomic pointer that is swapped by compare-and-exchange. Path
// changes raise kMovementChanged in the mvFlags word, as do some movement words. This table seeds
// the tweak parameters on their first write.
constexpr int32_t kDefaultTweak[kTweakParams] = {1000, 0, 1000, 0, 1000, 0, 1000, 0, 1000, 0, 0, 0};

} // namespace

int32_t GameObject::GetCollectionIndex() const
{
  return (m_enumFlags & efInCollection) ? int32_t(m_collectionIdx & 0xffffu) : 0;
}

GameObject* GameObject::GetAttachedChild(int32_t i) const
{
  const std::vector<GameObject*>& children = m_pEx->m_attaches;
  return i >= 0 && size_t(i) < children.size() ? children[size_t(i)] : nullptr;
}

bool GameObject::IsTransformChanging() const
{
  // One stale or interpolating ancestor is enough, since the walk goes up to the topmost parent.
  for (const GameObject* p = this; p; p = p->m_pEx->m_pParent)
    if (p->m_gameFlags & (gofGroundStale | gofInterpolating))
      return true;
  return false;
}

Corvel::StrID GameObject::GetMiscId() const
{
  return m_renderKind == rkParticles ? m_pEx->m_idMisc : Corvel::StrID();
}

void GameObject::SetMiscId(Corvel::StrID id)
{
  // An object with an entity is refused before GetEx() is asked, so its render kind and record
  // stay untouched.
  if (GetEntity() || !GetEx())
    return;
  m_renderKind = rkParticles;
  m_pEx->m_idMisc = id;
}

void GameObject::MarkEmittersStopped()
{
  if (m_renderKind == rkParticles && GetEx())
    m_pEx->m_bEmittersStopped = true;
}

void GameObject::SetUserString(Corvel::StrID text)
{
  if (text.IsEmpty() && !OwnsEx())
    return;
  if (GetEx())
    m_pEx->m_idMisc = text;
}

void GameObject::SetViewOpacity(int32_t nView, uint8_t uOpacity)
{
  // Out-of-range views are folded onto the two slots: -1 writes slot 0 and 5 writes slot 1.
  m_viewOpacity[std::clamp(nView, 0, 1)] = uOpacity;
  SetFlags(gofDirtyVisuals);
}

int32_t GameObject::GetTweakVisualParam(int32_t i) const
{
  const int32_t* pData = m_pEx->m_pTweakVisualData;
  return pData && i >= 0 && i < kTweakParams ? pData[i] : 0;
}

void GameObject::SetTweakVisualParam(int32_t i, int32_t nValue)
{
  if (i < 0 || i >= kTweakParams || !GetEx())
    return;
  if (!m_pEx->m_pTweakVisualData) {
    m_pEx->m_pTweakVisualData = new (std::nothrow) int32_t[kTweakParams];
    if (!m_pEx->m_pTweakVisualData)
      return;
    // The whole table is filled before one entry changes, so the others read as defaults and not
    // as uninitialised memory.
    std::copy(kDefaultTweak, kDefaultTweak + kTweakParams, m_pEx->m_pTweakVisualData);
  }
  m_pEx->m_pTweakVisualData[i] = nValue;
}

uint32_t GameObject::GetPackedWord(int32_t i) const
{
  return i >= 0 && i < kPackedWords ? m_pEx->m_packed[i] : 0;
}

void GameObject::SetPackedWord(int32_t i, uint32_t uValue)
{
  if (i < 0 || i >= kPackedWords)
    return;
  // A zero word is the default: the shared record already holds it.
  if (uValue == 0 && !OwnsEx())
    return;
  if (GetEx())
    m_pEx->m_packed[i] = uValue;
}

void GameObject::SetMaterialId(Corvel::StrID id)
{
  if (GetEx())
    m_pEx->m_idMaterial = id;
}

void GameObject::SetGravity(int32_t nGravity)
{
  if (GetEx())
    m_pEx->m_gravity = nGravity;
}

void GameObject::SetCookie(int32_t nCookie)
{
  if (GetEx())
    m_pEx->m_cookie = nCookie;
}

// Takes over pData: it is stored, or deleted when GetEx() fails.
void GameObject::SetLookatData(ILookatData* pData)
{
  if (!pData && !OwnsEx())
    return;
  if (GetEx())
    m_pEx->m_pLookatData = pData;
  else
    delete pData;
}

bool GameObject::ExchangeRenderObj(IRenderObj* pExpected, IRenderObj* pNew)
{
  IRenderObj* pOld = pExpected;
  // A failed exchange releases nothing, so pNew stays with the caller.
  if (!m_pRenderObj.compare_exchange_strong(pOld, pNew, std::memory_order_acq_rel))
    return false;
  if (pOld && pOld != pNew)
    pOld->Release();
  return true;
}

bool GameObject::ReleaseRenderObj()
{
  IRenderObj* p = m_pRenderObj.load(std::memory_order_acquire);
  if (!p || !m_pRenderObj.compare_exchange_strong(p, nullptr, std::memory_order_acq_rel))
    return false;
  // Only the winner touches it: the loser's pointer may already be on its way out.
  p->Destroy();
  p->Release();
  return true;
}

void GameObject::SetPath(IObjectPath* pPath)
{
  // The path belongs to this call from here on, so a refused one is deleted.
  if ((m_gameFlags & gofWaitingGC) || !GetEx()) {
    delete pPath;
    return;
  }
  // The field holds the new path before the old one's destructor runs.
  delete std::exchange(m_pEx->m_pPath, pPath);
  m_pEx->m_movement[mvFlags] |= kMovementChanged;
  if (pPath)
    pPath->SetObject(this);
}

void GameObject::SetMovementWord(MovementWord word, int32_t nValue)
{
  if (word < 0 || word >= mvCount || !GetEx())
    return;
  m_pEx->m_movement[word] = nValue;
  if (word == mvRotationTime || word == mvMaxSleep || word == mvWaitAnim)
    m_pEx->m_movement[mvFlags] |= kMovementChanged;
}

void GameObject::SetRotationSpeed(int32_t nSpeed)
{
  // Speed 0 is stored as the largest int32_t, and SetMovementWord raises the change bit for this
  // word.
  SetMovementWord(mvRotationTime, nSpeed ? Corvel::WrapNeg(nSpeed) : 0x7fffffff);
}

} // namespace Pelgin
