// The runtime's counters; the per-model instance counts sit behind a lock,
// the totals are atomic.
#include "Vistra/vmdl/vmdlStats.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace vmdl {

namespace {

std::atomic<int64_t> s_nAllocations{0}, s_nBytes{0}, s_nInstances{0}, s_nBones{0};
std::mutex s_ModelsLock;
// A function-local static is built on first use, so code running during static initialisation can
// already count. Callers hold s_ModelsLock for as long as they use the map or an entry of it.
std::map<const Model*, std::pair<int64_t, int64_t>>& Models()  // instances, bones of each model
{
  static std::map<const Model*, std::pair<int64_t, int64_t>> s_Models;
  return s_Models;
}

} // namespace

void Stats::Allocated(int64_t iBytes)
{
  // A release passes the negative size, so both counters fall together: +100 then -100 leaves each
  // where it was. A size of zero counts as an allocation.
  s_nAllocations.fetch_add(iBytes >= 0 ? 1 : -1, std::memory_order_relaxed);
  s_nBytes.fetch_add(iBytes, std::memory_order_relaxed);
}

void Stats::InstanceAdded(const Model* pModel, int64_t nBones)
{
  s_nInstances.fetch_add(1, std::memory_order_relaxed);
  s_nBones.fetch_add(nBones, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(s_ModelsLock);
  auto& entry = Models()[pModel];
  ++entry.first;
  // Overwritten, not summed: three instances of a 50-bone model give 50 here and 150 in s_nBones.
  entry.second = nBones;
}

void Stats::InstanceRemoved(const Model* pModel, int64_t nBones)
{
  s_nInstances.fetch_sub(1, std::memory_order_relaxed);
  s_nBones.fetch_sub(nBones, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(s_ModelsLock);
  auto it = Models().find(pModel);
  // The entry goes with its last instance, so the maxima in CaptureStats cover live models only.
  if (it != Models().end() && --it->second.first <= 0)
    Models().erase(it);
}

RuntimeStats CaptureStats()
{
  RuntimeStats s;
  s.Allocations = s_nAllocations.load(std::memory_order_relaxed);
  s.Bytes = s_nBytes.load(std::memory_order_relaxed);
  s.ModelInstances = s_nInstances.load(std::memory_order_relaxed);
  s.Bones = s_nBones.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(s_ModelsLock);
  for (auto& [pModel, entry] : Models()) {
    s.MostInstancesOfOneModel = std::max(s.MostInstancesOfOneModel, entry.first);
    s.MostBonesOfOneModel = std::max(s.MostBonesOfOneModel, entry.second);
  }
  return s;
}

} // namespace vmdl
