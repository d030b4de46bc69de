// Persistent lists of object handles.
#include "Pelgin/ge/geObjList.h"

#include <algorithm>

#include "Pelgin/game/gameErrorCodes.h"

namespace Pelgin {

namespace {

// Walks, resolves and persists a list of handles, and registers the list type for persistence.
// FirstValid, NextValid and ResolveAt all go through Examine, which zeroes stale handles, so even
// a lookup may change the list. Entries are never erased by a walk, which keeps positions stable.
Corvel::PersistRegistration<ObjList> s_Registration;

// A list longer than this marks a damaged count.
constexpr uint32_t kMaxListCount = 0x1000000;

} // namespace

// nPos must be below the list's size. A live handle whose slot has no object also yields false,
// but is kept.
bool ObjList::Examine(size_t nPos)
{
  Handle& h = m_Handles[nPos];
  const HandleManager* pHandles = HandleManager::Get();
  if (HandleIndex(h) == 0 || !pHandles)
    return false;
  if (!pHandles->IsLive(h)) {
    h = 0;
    return false;
  }
  return pHandles->GetSlotObject(HandleIndex(h)) != nullptr;
}

size_t ObjList::FirstValid(size_t nPos)
{
  while (nPos < m_Handles.size() && !Examine(nPos))
    ++nPos;
  // Caps a start beyond the end, so NextValid on the last position or on size() returns size().
  return std::min(nPos, m_Handles.size());
}

size_t ObjList::NextValid(size_t nPos)
{
  return FirstValid(nPos + 1);
}

GameObject* ObjList::ResolveAt(size_t nPos)
{
  if (nPos >= m_Handles.size() || !Examine(nPos))
    return nullptr;
  return HandleManager::Get()->GetSlotObject(HandleIndex(m_Handles[nPos]));
}

Corvel::ErrorCategory ObjList::Persist(Corvel::IPersistStream* pStream)
{
  HandleManager* pHandles = HandleManager::Get();
  if (!pHandles)
    return Corvel::SetError(Corvel::Err::InvalidParameter, "%s", "object list without a handle table");
  uint32_t uCount = uint32_t(m_Handles.size());
  if (Corvel::ErrorCategory err = pStream->PersistUInt(m_uExtra))
    return err;
  if (Corvel::ErrorCategory err = pStream->PersistUInt(uCount))
    return err;
  bool bWriting = pStream->IsWriting() != 0;
  if (!bWriting) {
    // Checked before the clear, so a refused count leaves the old handles in place, though
    // m_uExtra has already been read.
    if (uCount > kMaxListCount)
      return Corvel::SetError(Err::FileCorrupt, "object list of %u entries", uCount);
    m_Handles.clear();
  }
  for (uint32_t u = 0; u < uCount; ++u) {
    // Writing passes a copy, so the stored handle is not changed through h.
    Handle h = bWriting ? m_Handles[u] : 0;
    if (Corvel::ErrorCategory err = pHandles->PersistHandle(pStream, h))
      return err;
    if (!bWriting)
      m_Handles.push_back(h);
  }
  return nullptr;
}

} // namespace Pelgin
