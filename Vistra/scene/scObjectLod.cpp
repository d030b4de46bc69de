// Level-of-detail choice and hysteresis of game render objects.
#include "Vistra/scene/scObjectLod.h"

#include <algorithm>

namespace Vistra {

// Chooses a level of detail from ascending start distances and moves it with hysteresis, so an
// object near a boundary does not flip back and forth. SwitchLevel steps one view and, when the
// views' joint wish differs from the level in use, stores it in the pending map.
// ChooseInitialLevel takes it out again for the replacement object, and Start sets the level, its
// range and both views. The map has its own lock; an ObjectLod has none.
void ObjectLod::Start(std::span<const int32_t> starts, int32_t nLevel, uint32_t uFrame)
{
  int32_t nCount = int32_t(starts.size());
  nLod = std::clamp(nLevel, 0, std::max(nCount - 1, 0));
  nViewLod[0] = nViewLod[1] = nLod;
  uViewStamp[0] = uViewStamp[1] = uFrame;
  nNear = int16_t(nLod == 0 || nCount == 0 ? -10000 : std::clamp(starts[size_t(nLod)], -10000, 10000));
  nFar = int16_t(nLod + 1 >= nCount ? 10000 : std::clamp(starts[size_t(nLod + 1)], -10000, 10000));
}

int32_t LevelForDistance(std::span<const int32_t> starts, float fDistance)
{
  int32_t n = 0;
  // Counts the starts not beyond the distance: with starts 0, 50, 120 a distance of 50 counts two
  // and gives level 1. The clamp covers an empty list and a distance before the first start.
  while (size_t(n) < starts.size() && !(float(starts[size_t(n)]) > fDistance))
    ++n;
  return std::clamp(n - 1, 0, std::max(int32_t(starts.size()) - 1, 0));
}

int32_t LodDistance(float fCameraDistance, int32_t nScalePercent, int32_t nModifierPercent)
{
  // Two values of 100 percent leave the distance as it is; 60 metres at 200 and 100 percent gives
  // 30, so larger objects keep fine levels farther out.
  int64_t nDiv = int64_t(nScalePercent) * nModifierPercent;
  if (nDiv == 0)
    return 0;
  return int32_t(int64_t(fCameraDistance) * 10000 / nDiv);
}

int32_t StepViewLod(ObjectLod& lod, std::span<const int32_t> starts, int32_t d, int32_t v, uint32_t uFrame,
                    int32_t nTolerancePercent)
{
  int32_t nCount = int32_t(starts.size());
  int32_t l = std::clamp(lod.nViewLod[v], 0, std::max(nCount - 1, 0));
  // With a next start of 50 and a tolerance of 10 percent, the level rises past 55 but falls back
  // only below 50; in between it stays.
  if (l + 1 < nCount && d > starts[size_t(l + 1)] + starts[size_t(l + 1)] * nTolerancePercent / 100)
    ++l;
  else if (l > 0 && d < starts[size_t(l)])
    --l;
  lod.nViewLod[v] = l;
  lod.uViewStamp[v] = uFrame;
  // The finer level of the views that chose within their life.
  int32_t w = 10000;
  // A lower number is a finer level. View v has just been stamped, so its level replaces the
  // placeholder, while a view silent for over 15 frames has no say.
  if (lod.uViewStamp[0] + kViewLodLife >= uFrame && lod.nViewLod[0] <= w)
    w = lod.nViewLod[0];
  if (lod.uViewStamp[1] + kViewLodLife >= uFrame && lod.nViewLod[1] <= w)
    w = lod.nViewLod[1];
  return w;
}

void PendingLodMap::Put(const void* pObject, int32_t nLevel)
{
  std::lock_guard<std::mutex> hold(m_lock);
  m_levels[pObject] = nLevel;
  m_uLargest = std::max(m_uLargest, m_levels.size());
}

bool PendingLodMap::Take(const void* pObject, int32_t& nLevel)
{
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_levels.find(pObject);
  if (it == m_levels.end())
    return false;
  nLevel = it->second;
  m_levels.erase(it);
  return true;
}

size_t PendingLodMap::GetSize() const
{
  std::lock_guard<std::mutex> hold(m_lock);
  return m_levels.size();
}

size_t PendingLodMap::GetLargestSize() const
{
  std::lock_guard<std::mutex> hold(m_lock);
  return m_uLargest;
}

PendingLodMap& GetPendingLods()
{
  static PendingLodMap s_Map;
  return s_Map;
}

int32_t ChooseInitialLevel(std::span<const int32_t> starts, const void* pObject, float fScaledDistance,
                           bool bUseObjectLod)
{
  if (starts.size() < 2 || !bUseObjectLod)
    return 0;
  int32_t nLevel = 0;
  // A pending level is used once, and clamped in case the list of starts is now shorter.
  if (GetPendingLods().Take(pObject, nLevel))
    return std::clamp(nLevel, 0, int32_t(starts.size()) - 1);
  return LevelForDistance(starts, fScaledDistance);
}

bool SwitchLevel(ObjectLod& lod, std::span<const int32_t> starts, const void* pObject, int32_t d, int32_t v,
                 uint32_t uFrame, int32_t nTolerancePercent)
{
  if (starts.size() < 2)
    return false;
  int32_t w = StepViewLod(lod, starts, d, v, uFrame, nTolerancePercent);
  if (w == lod.nLod)
    return false;
  // lod.nLod stays as it is; the new level takes effect through the object made next.
  GetPendingLods().Put(pObject, w);
  return true;
}

} // namespace Vistra
