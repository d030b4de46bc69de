// A set of object handles for the editor's passes that ask "taken already?"
// once per object of a large area: a table indexed by the handle's slot
// number holds the whole handle, so a question is one load and one compare.
// A slot's other generations (a slot reused while the set lives) go to a
// small side set. Handle 0 names no object. The table grows to the largest
// slot number seen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_set>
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
    const size_t uKey = Key(h);
    if (uKey >= m_Slots.size())
      m_Slots.resize(std::max(uKey + 1, 2 * m_Slots.size()), 0);
    Pelgin::Handle& slot = m_Slots[uKey];
    if (slot == h)
      return false;
    if (slot) {
      if (!m_Others.insert(h).second)
        return false;
    } else {
      slot = h;
      m_uLow = std::min(m_uLow, uKey);
      m_uHigh = std::max(m_uHigh, uKey);
    }
    ++m_nCount;
    return true;
  }
  bool Contains(Pelgin::Handle h) const
  {
    const size_t uKey = Key(h);
    if (!h || uKey >= m_Slots.size() || !m_Slots[uKey])
      return false;
    return m_Slots[uKey] == h || (!m_Others.empty() && m_Others.count(h));
  }
  size_t GetCount() const { return m_nCount; }
  void Clear()
  {
    if (m_uLow <= m_uHigh)
      std::fill(m_Slots.begin() + ptrdiff_t(m_uLow), m_Slots.begin() + ptrdiff_t(m_uHigh) + 1, 0);
    m_uLow = SIZE_MAX;
    m_uHigh = 0;
    m_Others.clear();
    m_nCount = 0;
  }

private:
  // Slot indices of both signs, interleaved from 0: 0, -1, 1, -2, ...
  static size_t Key(Pelgin::Handle h)
  {
    const int32_t n = Pelgin::HandleIndex(h);
    return size_t(uint32_t(n) << 1 ^ uint32_t(n >> 31));
  }

  std::vector<Pelgin::Handle> m_Slots;
  std::unordered_set<Pelgin::Handle> m_Others;
  size_t m_nCount = 0;
  // The slots that may hold a handle (none while low > high).
  size_t m_uLow = SIZE_MAX, m_uHigh = 0;
};

} // namespace EDIT
