// The splat index lists: staged near the camera on the frame-building
// thread, uploaded into pooled slots at frame start, released on reset.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/landscape/trTerrainSplats.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

namespace {

// Moves index lists from masks to pooled buffers in two steps. On the frame-building side Update
// scans patches near the camera and StageList queues a list with a slot picked by TakeSlot; on the
// render side Upload copies the queue into the slots and enters them in m_Map, where
// GetIndexBuffer finds them. Both steps share the queue, slots and flags under m_QueueLock.
// Picking a slot does not mark it, so an Upload belongs between two Updates that stage lists.
// Device callbacks release and recreate the buffers.
constexpr int32_t kSplatRecordHeader = 12;

// Squared distance to the nearest point of the 48 m patch, 0 inside it. For patch (0, 0) the point
// (60, 24) lies 12 m outside and gives 144.
float SplatSquareDistSq(int32_t c, int32_t r, float x, float y)
{
  const float x0 = 48.0f * float(c), y0 = 48.0f * float(r);
  const float dx = x < x0 ? x0 - x : (x > x0 + 48.0f ? x - x0 - 48.0f : 0.0f);
  const float dy = y < y0 ? y0 - y : (y > y0 + 48.0f ? y - y0 - 48.0f : 0.0f);
  return dx * dx + dy * dy;
}

// The live splat sets, for the device's reset callbacks (render thread).
std::vector<TerrainSplats*>& LiveSplats()
{
  static std::vector<TerrainSplats*> s_Live;
  return s_Live;
}

void ReleaseLiveSplatBuffers()
{
  for (TerrainSplats* p : LiveSplats())
    p->ReleaseBuffers();
}

bool CreateLiveSplatBuffers()
{
  for (TerrainSplats* p : LiveSplats())
    p->CreateBuffers();
  return true;
}

} // namespace

void TerrainSplats::Register()
{
  // One pair of callbacks serves all live sets: the first set adds it and the last to leave
  // removes it.
  if (LiveSplats().empty()) {
    RenderDevice::AddLostCallback(&ReleaseLiveSplatBuffers);
    RenderDevice::AddResetCallback(&CreateLiveSplatBuffers);
  }
  LiveSplats().push_back(this);
}

void TerrainSplats::Unregister()
{
  auto& live = LiveSplats();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (live.empty()) {
    RenderDevice::RemoveLostCallback(&ReleaseLiveSplatBuffers);
    RenderDevice::RemoveResetCallback(&CreateLiveSplatBuffers);
  }
}

// Expects the old buffers to be released already. Slots come back without owners, so map and queue
// are emptied with them, and setting the byte count to 0 lets Update stage again.
void TerrainSplats::CreateBuffers()
{
  std::lock_guard<std::mutex> lock(m_QueueLock);
  for (int32_t k = 0; k < kSplatPools; ++k)
    for (int32_t s = m_PoolStart[size_t(k)]; s < m_PoolStart[size_t(k + 1)]; ++s) {
      Slot& slot = *m_Slots[size_t(s)];
      slot.nKey = -1;
      slot.nCount = 0;
      if (Var::ReportDefaultPool)
        CR_PRINT(Corvel::g_chVistra, "%s(%d): creating DEFAULT index buffer", "trTerrainSplats", __LINE__);
      CreateTerrainIndexBuffer(slot.buffer, uint32_t(m_Pools.capacity[size_t(k)]),
                               D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, __LINE__);
    }
  m_Map.clear();
  m_Queue.clear();
  m_nQueueBytes = 0;
}

void TerrainSplats::ReleaseBuffers()
{
  // The draw lock is taken before the queue lock; code needing both must keep this order to avoid
  // a deadlock. It holds the release back while a DrawLock() holder is still using the buffers.
  std::lock_guard<std::mutex> draw(m_DrawLock);
  std::lock_guard<std::mutex> lock(m_QueueLock);
  // A negative count makes Update return early until CreateBuffers runs, so nothing is staged for
  // slots without buffers. Default-pool buffers must be gone before Direct3D can reset the device.
  m_nQueueBytes = -1;
  m_Queue.clear();
  for (auto& p : m_Slots) {
    p->buffer.Release();
    p->nKey = -1;
    p->nCount = 0;
  }
  m_Map.clear();
}

float TerrainSplats::PatchDistSq(int32_t nPatch, float x, float y) const
{
  return SplatSquareDistSq(nPatch % m_nColumns, nPatch / m_nColumns, x, y);
}

// Per pool the free slots and those of patches beyond the radius, nearest
// first, so that taking from the end frees the farthest.
void TerrainSplats::BuildCandidates(float x, float y)
{
  const float fLimit = m_fRadius * m_fRadius;
  for (int32_t k = 0; k < kSplatPools; ++k) {
    std::vector<Candidate>& list = m_Candidates[size_t(k)];
    list.clear();
    for (int32_t s = m_PoolStart[size_t(k)]; s < m_PoolStart[size_t(k + 1)]; ++s) {
      const int32_t nKey = m_Slots[size_t(s)]->nKey;
      // Dividing a key by the layer count gives its patch: with 200 columns and 8 layers, key 3229
      // is patch 403, column 3 of row 2. The huge distance sorts free slots to the end, so they
      // are taken before an owned one is evicted.
      const float d = nKey < 0 ? 1e10f : PatchDistSq(nKey / m_nLayers, x, y);
      // Uses the same radius as Update, so a patch that Update may stage for does not lose its
      // slot at that camera position.
      if (nKey < 0 || d > fLimit)
        list.push_back({d, s});
    }
    std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
      return a.fDistSq != b.fDistSq ? a.fDistSq < b.fDistSq : a.nSlot < b.nSlot;
    });
    m_NextCandidate[size_t(k)] = int32_t(list.size()) - 1;
  }
}

// The smallest pool that holds nCount indices and still has a candidate.
bool TerrainSplats::TakeSlot(int32_t nCount, int32_t& nSlot)
{
  // Capacities fall as k rises, so the search starts at the smallest lists. 300 indices pass over
  // the pools of 153 and 245 and take one of 368, or a larger one if that has no candidate left.
  for (int32_t k = kSplatPools - 1; k >= 0; --k) {
    int32_t& next = m_NextCandidate[size_t(k)];
    if (m_Pools.capacity[size_t(k)] < nCount || next < 0)
      continue;
    nSlot = m_Candidates[size_t(k)][size_t(next--)].nSlot;
    return true;
  }
  return false;
}

// Stages one patch-layer's list; false when the call must end.
bool TerrainSplats::StageList(int32_t c, int32_t r, int32_t nLayer, float x, float y, bool& bCandidates)
{
  const size_t uKey = Key(c, r, nLayer);
  // The flag stays set while a list is queued and is cleared here, once Upload has entered the key
  // in the map.
  if (m_Map.count(int32_t(uKey))) {
    m_NeedsIndices[uKey] = false;
    return true;
  }
  const int32_t nCap0 = m_Pools.capacity[0];
  std::vector<uint16_t> list(static_cast<size_t>(nCap0));
  int32_t n = 0;
  if (ComputeMask(c, r, nLayer, m_Mask.data(), m_nM + 1))
    n = BuildSplatIndices(m_Mask.data(), m_nM + 1, list.data(), nCap0);
  // Nothing to draw, or more than the largest pool holds. Clearing the flag keeps the mask from
  // being computed again each frame.
  if (n == 0) {
    m_NeedsIndices[uKey] = false;
    return true;
  }
  // Sorting the slots is put off until a list needs one, and then done once per Update, so
  // m_NextCandidate keeps track of those already taken.
  if (!bCandidates) {
    BuildCandidates(x, y);
    bCandidates = true;
  }
  int32_t nSlot = -1;
  // No pool has a fitting slot. The flag is still set, so a later Update tries again.
  if (!TakeSlot(n, nSlot))
    return false;
  list.resize(size_t(n));
  m_Queue.push_back({int32_t(uKey), nSlot, std::move(list)});
  m_nQueueBytes += kSplatRecordHeader + 2 * n;
  // The staging budget is four full lists: with 1228 indices, 4 × (12 + 2456) = 9872 bytes. Going
  // on requires room for one more full list, so the next one can't pass the budget whatever its
  // length.
  return 8 * nCap0 + 48 - m_nQueueBytes >= kSplatRecordHeader + 2 * nCap0;
}

void TerrainSplats::Update(float x, float y)
{
  if (float(Var::BakedBlendEnd) == 0.0f || m_nColumns <= 0 || m_nRows <= 0 || m_nLayers <= 0)
    return;
  const float S = m_fRadius;
  // A generous square of patches, clamped to the map: at x = 1000 with a radius of 480 it covers
  // columns 9 to 31. The distance test in the loop then cuts it down to the circle.
  const int32_t c0 = std::max(int32_t((x - S) / 48.0f) - 1, 0);
  const int32_t c1 = std::min(int32_t((x + S) / 48.0f) + 1, m_nColumns - 1);
  const int32_t r0 = std::max(int32_t((y - S) / 48.0f) - 1, 0);
  const int32_t r1 = std::min(int32_t((y + S) / 48.0f) + 1, m_nRows - 1);
  if (c0 > c1 || r0 > r1)
    return;
  std::lock_guard<std::mutex> lock(m_QueueLock);
  m_fLastX = x, m_fLastY = y;
  const int32_t nCap0 = m_Pools.capacity[0];
  // Stops while the buffers are released or when lists still waiting for Upload have used up the
  // budget.
  if (m_nQueueBytes < 0 || 8 * nCap0 + 48 - m_nQueueBytes < kSplatRecordHeader + 2 * nCap0)
    return;
  bool bCandidates = false;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      if (SplatSquareDistSq(c, r, x, y) > S * S)
        continue;
      for (int32_t n = 0; n < m_nLayers; ++n)
        if (m_NeedsIndices[Key(c, r, n)] && !StageList(c, r, n, x, y, bCandidates))
          return;
    }
}

void TerrainSplats::Upload()
{
  std::lock_guard<std::mutex> lock(m_QueueLock);
  for (Record& rec : m_Queue) {
    Slot& slot = *m_Slots[size_t(rec.nSlot)];
    // The patch-layer losing its slot lies beyond the splat radius; it asks
    // for its list again for when the camera comes back.
    if (slot.nKey >= 0) {
      m_Map.erase(slot.nKey);
      m_NeedsIndices[size_t(slot.nKey)] = true;
    }
    m_Map[rec.nKey] = rec.nSlot;
    slot.nKey = rec.nKey;
    slot.nCount = int32_t(rec.indices.size());
    auto* p = static_cast<uint16_t*>(slot.buffer.Lock(0, uint32_t(slot.nCount), 1));
    if (!p) {
      CR_PRINT(Corvel::g_chVistra, "IndexBuffer lock failed");
      // The key stays mapped, but with a count of 0 GetIndexBuffer reports no list, so stale
      // buffer contents are not drawn.
      slot.nCount = 0;
      continue;
    }
    std::copy(rec.indices.begin(), rec.indices.end(), p);
    slot.buffer.Unlock();
  }
  m_Queue.clear();
  // A count of -1 must survive, as it marks the queue as disabled.
  if (m_nQueueBytes > 0)
    m_nQueueBytes = 0;
}

bool TerrainSplats::IsListPending(int32_t c, int32_t r, int32_t nLayer)
{
  std::lock_guard<std::mutex> lock(m_QueueLock);
  return m_NeedsIndices[Key(c, r, nLayer)];
}

bool TerrainSplats::GetIndexBuffer(int32_t c, int32_t r, int32_t nLayer, IndexBuffer*& pBuffer, int32_t& nCount)
{
  auto it = m_Map.find(int32_t(Key(c, r, nLayer)));
  if (it == m_Map.end() || m_Slots[size_t(it->second)]->nCount <= 0)
    return false;
  Slot& slot = *m_Slots[size_t(it->second)];
  // The buffer remains the slot's. A later Upload may fill it with another patch-layer's list, so
  // look it up again instead of keeping the pointer.
  pBuffer = &slot.buffer;
  nCount = slot.nCount;
  return true;
}

int32_t TerrainSplats::GetSlotPool(int32_t c, int32_t r, int32_t nLayer) const
{
  auto it = m_Map.find(int32_t(Key(c, r, nLayer)));
  if (it == m_Map.end())
    return -1;
  // The first pool start beyond the slot, less one: with starts 0, 219 and 470, slot 300 gives
  // pool 1. Empty pools share a start with the next one and are skipped.
  return int32_t(std::upper_bound(m_PoolStart.begin(), m_PoolStart.end(), it->second) - m_PoolStart.begin()) - 1;
}

void TerrainSplats::StatsText(char* pOut, size_t uSize)
{
  std::lock_guard<std::mutex> lock(m_QueueLock);
  const float x = m_fLastX, y = m_fLastY;
  uint32_t uBytes = 0;
  for (int32_t k = 0; k < kSplatPools; ++k)
    uBytes += uint32_t(m_Pools.slots[size_t(k)] * m_Pools.capacity[size_t(k)] * 2);
  int nLen = std::snprintf(pOut, uSize, "%.3f Mb in %i IBs", double(uBytes) / 1048576.0, int(m_Slots.size()));
  // snprintf returns the length it wanted to write, so the test ends the loop once the text is cut
  // off and keeps uSize - nLen from wrapping around.
  for (int32_t k = 0; k < kSplatPools && nLen >= 0 && size_t(nLen) < uSize; ++k) {
    int32_t nNear = 0;
    for (int32_t s = m_PoolStart[size_t(k)]; s < m_PoolStart[size_t(k + 1)]; ++s) {
      const int32_t nKey = m_Slots[size_t(s)]->nKey;
      nNear += nKey >= 0 && PatchDistSq(nKey / m_nLayers, x, y) <= m_fRadius * m_fRadius ? 1 : 0;
    }
    nLen += std::snprintf(pOut + nLen, uSize - size_t(nLen), "  %i:%i/%i", int(m_Pools.capacity[size_t(k)]),
                          int(nNear), int(m_Pools.slots[size_t(k)]));
  }
}

} // namespace Vistra
