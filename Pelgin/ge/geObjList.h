// A persistent list of game objects held by handle, not by address, so that
// it outlives the objects it names: every walk checks each handle and writes
// 0 over the handles of objects that are gone, in place, so positions stay
// valid during a walk. Duplicates are allowed. A list belongs to one owner
// on one thread; it never keeps its objects alive.
#pragma once

#include <cstdint>
#include <deque>

#include "Corvel/core/crPersist.h"
#include "Pelgin/ge/geHandleManager.h"

namespace Pelgin {

class ObjList : public Corvel::IPersistent
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("obls");

  // The extra word, then the count, then each handle. Reading replaces the
  // list; a handle outside the table fails as "File is corrupt".
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return kTag; }

  // The first position at or after nPos naming a live object, or size().
  size_t FirstValid(size_t nPos);
  // The next such position after nPos, or size().
  size_t NextValid(size_t nPos);
  // The object at the position, or null (a stale handle there becomes 0).
  GameObject* ResolveAt(size_t nPos);

  void Add(Handle h) { m_Handles.push_back(h); }
  void Clear() { m_Handles.clear(); }
  size_t GetCount() const { return m_Handles.size(); }
  Handle GetAt(size_t nPos) const { return m_Handles[nPos]; }

  std::deque<Handle> m_Handles;
  uint32_t m_uExtra = 0; // carried and persisted only

private:
  // True when the entry names a live object; stale entries become 0.
  bool Examine(size_t nPos);
};

} // namespace Pelgin
