// Flat occluders that scripts place in the world, handed to the occlusion
// cullers beside what they find themselves. Scripts change a pending list;
// a culler's visit hands over the active list and then publishes the
// pending one, so a new surface reaches the cullers from the second visit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Corvel/core/crPoint.h"

namespace Vistra {

// Two corners in metres.
struct OcclusionSurface
{
  float a[3], b[3];
};

class IOcclusionSink
{
public:
  virtual ~IOcclusionSink() = default;
  virtual void AddOcclusionSurface(const float a[3], const float b[3]) = 0;
};

class OcclusionSurfaces
{
public:
  // The height a point without one takes (the walkable surface at its x, y).
  using HeightFn = std::function<int32_t(int32_t x, int32_t y)>;
  void SetHeightSource(HeightFn fn);

  void Clear();
  void Add(Corvel::Point a, Corvel::Point b);
  // Hands the active list to the sink, then publishes pending changes; while
  // markers are off ("vistra.UseOcclusionMarkers" 0) nothing at all. The
  // whole visit holds the lock, so a Clear from scripts can't cut into it.
  void Visit(IOcclusionSink& sink);
  size_t ActiveCount();

private:
  std::mutex m_Lock;
  std::vector<OcclusionSurface> m_Pending, m_Active;
  bool m_bChanged = false;
  HeightFn m_Height;
};

// The run's one list.
OcclusionSurfaces& GetOcclusionSurfaces();

} // namespace Vistra
