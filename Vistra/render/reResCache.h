// A name-keyed cache of shared resources (meshes, animations): the first
// request of a name loads the resource, later ones share it. Names compare
// exactly. Render side only; no lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crRefCounted.h"

namespace Vistra {

template <class T>
class ResCache
{
public:
  ResCache() = default;
  ResCache(const ResCache&) = delete;
  ResCache& operator=(const ResCache&) = delete;
  // Entries still held elsewhere are reported (the holder outlives the cache's
  // own reference), then every entry is released. The counts are read here,
  // not through the loaders, which are gone by the time this runs.
  virtual ~ResCache() { Clear(); }

  // Creates the resource of the name from its file into out; false when it cannot.
  virtual bool Load(const char* pName, Corvel::RCPtr<T>& out, int32_t nParam1, int32_t nParam2) = 0;

  // Loads the name and enters it; the load's result. A failed load enters
  // nothing, so the next request tries again.
  bool LoadAndInsert(const char* pName, int32_t nParam1, int32_t nParam2)
  {
    Corvel::RCPtr<T> ref;
    if (!Load(pName, ref, nParam1, nParam2))
      return false;
    Insert(pName, ref);
    return true;
  }
  // Enters the resource under the name; false (nothing changed) when the name is taken.
  bool Insert(const char* pName, const Corvel::RCPtr<T>& ref)
  {
    if (!m_Entries.emplace(pName, ref).second)
      return false;
    ++m_nLoads;
    return true;
  }
  // The shared resource of the name, loaded on first use; false (out untouched) when it cannot be.
  bool Get(const char* pName, Corvel::RCPtr<T>& out)
  {
    auto it = m_Entries.find(pName);
    if (it == m_Entries.end()) {
      if (!LoadAndInsert(pName, 0, 0))
        return false;
      it = m_Entries.find(pName);
      if (it == m_Entries.end())
        return false;
    }
    out = it->second;
    return true;
  }
  // Drops the holder's reference; the entry goes when only the cache still
  // holds it. A resource the cache does not hold leaves the holder as it is.
  void Release(Corvel::RCPtr<T>& ref)
  {
    auto it = m_Entries.begin();
    while (it != m_Entries.end() && it->second.Get() != ref.Get())
      ++it;
    if (!ref || it == m_Entries.end())
      return;
    ref.Reset();
    if (GetRefCount(it->second) == 1)
      m_Entries.erase(it);
  }
  bool Contains(const char* pName) const { return m_Entries.count(pName) != 0; }
  // Entries still held elsewhere are reported (the holder outlives the
  // cache's own reference), then every entry is released.
  void Clear()
  {
    for (auto& [name, ref] : m_Entries) {
      if (GetRefCount(ref) >= 2)
        CR_PRINT(Corvel::g_chDebug, "ResCache: object with ref count > 1\n");
      ReleaseRef(ref);
    }
    m_Entries.clear();
  }
  static int32_t GetRefCount(const Corvel::RCPtr<T>& ref) { return ref ? ref->GetRefCount() : 0; }
  static void ReleaseRef(Corvel::RCPtr<T>& ref) { ref.Reset(); }
  size_t GetCount() const { return m_Entries.size(); }
  int32_t GetLoadCount() const { return m_nLoads; }

private:
  std::unordered_map<std::string, Corvel::RCPtr<T>> m_Entries;
  int32_t m_nLoads = 0;  // resources entered
};

} // namespace Vistra
