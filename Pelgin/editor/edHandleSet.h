// A set of object handles in one flat table (open addressing, linear
// probing), for the editor's passes that ask "seen already?" once per object
// of a large area: no allocation per entry, and a probe usually touches one
// cache line. Handle 0 names no object and marks a free slot.
#pragma once

#include <cstdint>
#include <vector>

#include "Pelgin/ge/geHandleManager.h"

namespace EDIT {

class HandleSet
{
public:
  // False when the handle was in the set already (or is 0).
  bool Insert(Pelgin::Handle h)
  {
    if (!h)
      return false;
    if ((m_nCount + 1) * 2 > m_Slots.size())
      Grow();
    Pelgin::Handle& slot = m_Slots[Find(h)];
    if (slot == h)
      return false;
    slot = h;
    ++m_nCount;
    return true;
  }
  bool Contains(Pelgin::Handle h) const { return h && m_nCount && m_Slots[Find(h)] == h; }
  size_t GetCount() const { return m_nCount; }
  void Clear()
  {
    if (m_nCount)
      m_Slots.assign(m_Slots.size(), 0);
    m_nCount = 0;
  }

private:
  // The slot holding h, or the free slot where it would go.
  size_t Find(Pelgin::Handle h) const
  {
    size_t uMask = m_Slots.size() - 1;
    size_t u = size_t((uint64_t(h) * 0x9E3779B97F4A7C15ull) >> 40) & uMask;
    while (m_Slots[u] && m_Slots[u] != h)
      u = (u + 1) & uMask;
    return u;
  }
  void Grow()
  {
    std::vector<Pelgin::Handle> old(m_Slots.size() < 64 ? 128 : m_Slots.size() * 2, 0);
    old.swap(m_Slots);
    for (Pelgin::Handle h : old)
      if (h)
        m_Slots[Find(h)] = h;
  }

  std::vector<Pelgin::Handle> m_Slots;
  size_t m_nCount = 0;
};

} // namespace EDIT
