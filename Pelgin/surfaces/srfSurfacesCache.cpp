// The process-wide cache of objects' world-space surfaces: one entry per
// object with the frame it was made in and its lists by kind, trimmed by age.
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "Pelgin/surfaces/srfObjectSurfaces.h"

namespace Pelgin {

namespace {

struct CacheEntry
{
  uint32_t uFrame = 0; // the trim count when the entry was made
  std::vector<std::pair<int32_t, SurfaceList>> kinds;

  const SurfaceList* Find(int32_t nKind) const
  {
    for (const auto& [nHas, list] : kinds)
      if (nHas == nKind)
        return &list;
    return nullptr;
  }
};

constexpr int32_t kAgeBuckets = 61;

struct Cache
{
  std::mutex lock;
  std::unordered_map<GameObject*, CacheEntry> entries;
  uint32_t uFrame = 0;
};

Cache& TheCache()
{
  static Cache s_Cache;
  return s_Cache;
}

// Ages below 200 by tens, below 2200 by hundreds, below 22200 by thousands.
int32_t AgeBucket(uint32_t uAge)
{
  if (uAge < 200)
    return int32_t(uAge / 10);
  if (uAge < 2200)
    return 20 + int32_t((uAge - 200) / 100);
  if (uAge < 22200)
    return 40 + int32_t((uAge - 2200) / 1000);
  return 60;
}

uint32_t BucketStart(int32_t i)
{
  if (i < 20)
    return uint32_t(i) * 10;
  if (i < 40)
    return uint32_t(i - 18) * 100;
  if (i < 60)
    return uint32_t(i - 40) * 1000 + 2200;
  return 22200;
}

// The youngest age that is dropped: where the young entries pass kKeep.
uint32_t AgeThreshold(const Cache& cache)
{
  size_t counts[kAgeBuckets] = {};
  for (const auto& [pObject, entry] : cache.entries)
    ++counts[AgeBucket(cache.uFrame - entry.uFrame)];
  size_t uSum = 0;
  int32_t i = 0;
  for (; i < kAgeBuckets; ++i) {
    uSum += counts[i];
    if (uSum > SurfacesCache::kKeep)
      break;
  }
  return BucketStart(i);
}

} // namespace

bool SurfacesCache::Lookup(GameObject* pObject, int32_t nKind, SurfaceList& out)
{
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  auto it = cache.entries.find(pObject);
  const SurfaceList* pList = it != cache.entries.end() ? it->second.Find(nKind) : nullptr;
  if (!pList)
    return false;
  out = *pList;
  return true;
}

void SurfacesCache::Store(GameObject* pObject, int32_t nKind, const SurfaceList& list)
{
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cache.uFrame == 0)
    return;
  auto [it, bNew] = cache.entries.try_emplace(pObject);
  if (bNew)
    it->second.uFrame = cache.uFrame;
  if (!it->second.Find(nKind))
    it->second.kinds.emplace_back(nKind, list);
}

void SurfacesCache::Remove(GameObject* pObject)
{
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (!cache.entries.empty())
    cache.entries.erase(pObject);
}

void SurfacesCache::Trim()
{
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cache.entries.size() >= kTrimAt) {
    uint32_t uThreshold = AgeThreshold(cache);
    auto younger = [&](const auto& item) { return cache.uFrame - item.second.uFrame < uThreshold; };
    if (std::any_of(cache.entries.begin(), cache.entries.end(), younger))
      std::erase_if(cache.entries, [&](const auto& item) { return !younger(item); });
    else
      std::unordered_map<GameObject*, CacheEntry>().swap(cache.entries);
  }
  ++cache.uFrame;
}

size_t SurfacesCache::GetEntryCount()
{
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  return cache.entries.size();
}

uint32_t SurfacesCache::GetFrame()
{
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  return cache.uFrame;
}

void SurfacesCache::Reset()
{
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  std::unordered_map<GameObject*, CacheEntry>().swap(cache.entries);
  cache.uFrame = 0;
}

} // namespace Pelgin
