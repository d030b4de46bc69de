// The process-wide cache of objects' world-space surfaces: one entry per
// object with the frame it was made in and its lists by kind, trimmed by age.
#include <algorithm>
#include <array>
#include <atomic>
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

// Objects are hashed to one of kHeldBits bits, set for every object that
// may have an entry: a removal of an object whose bit is clear needs no lock.
constexpr size_t kHeldBits = 8192;
constexpr size_t kHeldWords = kHeldBits / 64;

struct Cache
{
  std::mutex lock;
  std::unordered_map<GameObject*, CacheEntry> entries; // under the lock
  uint32_t uFrame = 0;                                 // under the lock
  std::atomic<uint64_t> uRemovals{0};                  // removals so far
  // Set under the lock before an entry is stored, recomputed from the
  // entries when a trim or reset drops some; read by Remove without it. A
  // store sets its bit and then reads the removals, a removal counts itself
  // and then reads the bit: one of the two sees the other (both in the
  // single total order), so an entry never outlives a removal it missed.
  std::array<std::atomic<uint64_t>, kHeldWords> held{};
};

size_t HeldBit(const GameObject* pObject)
{
  uint64_t u = reinterpret_cast<uintptr_t>(pObject);
  u = (u ^ (u >> 29)) * 0x9E3779B97F4A7C15ull;
  return size_t(u >> 51); // 13 bits
}

void MarkHeld(Cache& cache, const GameObject* pObject)
{
  const size_t uBit = HeldBit(pObject);
  cache.held[uBit / 64].fetch_or(uint64_t(1) << (uBit % 64));
}

bool MayBeHeld(const Cache& cache, const GameObject* pObject)
{
  const size_t uBit = HeldBit(pObject);
  return (cache.held[uBit / 64].load() >> (uBit % 64)) & 1;
}

// The bits of the entries left; each word goes straight from its old value to
// its new one, and the bit of an entry that stays is set in both.
void RecomputeHeld(Cache& cache)
{
  std::array<uint64_t, kHeldWords> bits{};
  for (const auto& item : cache.entries) {
    const size_t uBit = HeldBit(item.first);
    bits[uBit / 64] |= uint64_t(1) << (uBit % 64);
  }
  for (size_t i = 0; i < kHeldWords; ++i)
    cache.held[i].store(bits[i]);
}

void StoreLocked(Cache& cache, GameObject* pObject, int32_t nKind, const SurfaceList& list)
{
  if (cache.uFrame == 0)
    return;
  MarkHeld(cache, pObject);
  auto [it, bNew] = cache.entries.try_emplace(pObject);
  if (bNew)
    it->second.uFrame = cache.uFrame;
  if (!it->second.Find(nKind))
    it->second.kinds.emplace_back(nKind, list);
}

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
  StoreLocked(cache, pObject, nKind, list);
}

void SurfacesCache::StoreUnlessRemoved(GameObject* pObject, int32_t nKind, const SurfaceList& list,
                                       uint64_t uRemovals)
{
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cache.uFrame == 0)
    return;
  // The bit first: a removal counted after the compare below then sees it.
  MarkHeld(cache, pObject);
  if (cache.uRemovals.load() == uRemovals)
    StoreLocked(cache, pObject, nKind, list);
}

uint64_t SurfacesCache::GetRemovals()
{
  return TheCache().uRemovals.load();
}

void SurfacesCache::Remove(GameObject* pObject)
{
  Cache& cache = TheCache();
  cache.uRemovals.fetch_add(1);
  if (!MayBeHeld(cache, pObject))
    return;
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
    RecomputeHeld(cache);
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
  RecomputeHeld(cache);
  cache.uFrame = 0;
}

} // namespace Pelgin
