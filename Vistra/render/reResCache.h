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
  virtual ~ResCache()
  {
    for (auto& [name, ref] : m_Entries) {
      if (GetRefCount(ref) >= 2)
        CR_PRINT(Corvel::g_chVistra, "ResCache: object with ref count > 1\n");
      ReleaseRef(ref);
    }
  }

  // Creates the resource of the name from its file into out; false when it cannot.
  virtual bool Load(const char* pName, Corvel::RCPtr<T>& out, int32_t nParam1, int32_t nParam2) = 0;

  // Loads the name and enters it (replacing an entry of that name); the load's result.
  bool LoadAndInsert(const char* pName, int32_t nParam1, int32_t nParam2)
  {
    Corvel::RCPtr<T> ref;
    if (!Load(pName, ref, nParam1, nParam2))
      return false;
    m_Entries[pName] = ref;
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
    }
    out = it->second;
    return true;
  }
  static int32_t GetRefCount(const Corvel::RCPtr<T>& ref) { return ref ? ref->GetRefCount() : 0; }
  static void ReleaseRef(Corvel::RCPtr<T>& ref) { ref.Reset(); }
  size_t GetCount() const { return m_Entries.size(); }

private:
  std::unordered_map<std::string, Corvel::RCPtr<T>> m_Entries;
};

} // namespace Vistra
