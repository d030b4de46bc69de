// A small world for the minimap's tests: a map box, noted changes and
// flagged objects that the test sets.
#pragma once

#include <algorithm>
#include <vector>

#include "Vistra/landscape/trMinimap.h"

namespace TestMinimap {

using Corvel::Box;
using Corvel::Point;

// A 10000 x 8000 map whose noted changes and objects the test sets.
class FakeWorld final : public Vistra::Minimap::IWorld
{
public:
  bool HasMap() const override { return bMap; }
  bool TakeInvalidation(Box& out) override
  {
    if (changes.empty())
      return false;
    out = changes.back();
    changes.pop_back();
    return true;
  }
  Box GetMapBox() const override { return mapBox; }
  void GetMarkers(const Box& box, std::vector<Vistra::Minimap::Marker>& out) override
  {
    lastQuery = box;
    for (const Vistra::Minimap::ObjectInfo& o : objects)
      if (box.Point2DInside(o.pos))
        out.push_back(Vistra::Minimap::MakeMarker(o));
  }
  bool GetFootprint(Point (&corners)[4]) override
  {
    std::copy(footprint, footprint + 4, corners);
    return bFootprint;
  }

  bool bMap = true;
  Box mapBox{{0, 0}, {10000, 8000}};
  std::vector<Box> changes;
  std::vector<Vistra::Minimap::ObjectInfo> objects;
  Box lastQuery;
  bool bFootprint = false;
  Point footprint[4];
};

inline Vistra::Minimap::ObjectInfo Object(int32_t x, int32_t y, int32_t nPriority, uint32_t uOwn = 0)
{
  Vistra::Minimap::ObjectInfo o;
  o.pos = Point(x, y, 0);
  o.priority = nPriority;
  o.size = 301;
  o.ownColor = uOwn;
  o.classColor = 0xFF00FF00u;
  return o;
}

} // namespace TestMinimap
