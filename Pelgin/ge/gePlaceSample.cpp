// Formation slots pulled onto reached ground, and the flood fill's visit.
#include "Pelgin/ge/gePlaceSample.h"

#include "Corvel/core/crBitGrid.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kSampleCell = Terrain::kPassTile;

// Expects world coordinates, unlike the GetBit calls on cells elsewhere in this file.
bool Reached(const Corvel::BitGrid& grid, const Point& p) { return grid.GetBit(p.x / kSampleCell, p.y / kSampleCell) != 0; }

} // namespace

Point FirstReachableAlongSegment(const Point& from, const Point& to, const Corvel::BitGrid& grid)
{
  if (Reached(grid, from))
    return from;
  PassLineIterator it(from, to);
  Point cell;
  while (it.Next(cell))
    if (grid.GetBit(cell.x, cell.y))
      return Point(cell.x * kSampleCell + 37, cell.y * kSampleCell + 37, InvalidZ);
  // This point is returned without a test of its own, so callers must check whether its cell is
  // reached.
  return to;
}

uint32_t PlaceSampleWork(const std::vector<GameObject*>& objects, const std::vector<Point>& offsets, const Point& base,
                         const Point& origin, const Corvel::BitGrid& reached, std::vector<Point>& positions,
                         std::vector<int32_t>& distances, int32_t& nExact)
{
  nExact = 0;
  positions.resize(objects.size());
  distances.resize(objects.size());
  uint64_t uSum = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    GameObject* pObject = objects[i];
    // Units beyond the end of the offsets take the base point itself as their slot.
    Point target = base + (i < offsets.size() ? offsets[i] : Point(0, 0, InvalidZ));
    // Walking from the slot toward the origin makes the first hit the reached cell nearest the
    // slot along that line.
    Point sample = FirstReachableAlongSegment(target, origin, reached);
    Point seen = pObject->GetVisualTransform(pObject->GetTime(), false);
    // The pull falls back to the origin even when that is unreached; the unit then keeps its seen
    // place, though its distance still runs to the origin.
    positions[i] = Reached(reached, sample) ? sample : seen;
    distances[i] = seen.Dist2D(sample);
    uSum += uint32_t(distances[i]);
    if (sample.Equal2D(target))
      ++nExact;
  }
  uint64_t uMean = objects.empty() ? 0 : uSum / objects.size();
  // Distances 100, 250 and 100 give 150; units already in place give 1 instead of 0.
  return uMean < 1 ? 1 : uint32_t(uMean);
}

void FloodFillVisitCell(const Terrain& terrain, const Point& cell, Corvel::BitGrid& visited, std::vector<Point>& queue,
                        int32_t nClass)
{
  if (visited.GetBit(cell.x, cell.y))
    return;
  if (terrain.IsPassableCell(cell.x, cell.y, GetProfilePassMask(nClass)))
    queue.push_back(cell);
  // Marking on queueing rather than on dequeueing keeps a cell with several passable neighbours
  // from entering the queue twice; blocked cells are marked so that they are tested once.
  visited.Set(cell.x, cell.y);
}

void FloodFillReachable(const Terrain& terrain, const Point& point, Corvel::BitGrid& grid, int32_t nClass)
{
  Corvel::BitGrid visited(grid.GetOrigin(), grid.GetWidth(), grid.GetHeight(), 1, 1);
  // Tested before the division, which would turn x = -10 into cell 0 and start a flood from off
  // the map.
  if (point.x < 0 || point.y < 0 || point.x >= terrain.m_nMapWidth || point.y >= terrain.m_nMapHeight)
    return;
  Point start(point.x / kSampleCell, point.y / kSampleCell, InvalidZ);
  if (!terrain.IsPassableCell(start.x, start.y, GetProfilePassMask(nClass)))
    return;
  std::vector<Point> queue{start};
  visited.Set(start.x, start.y);
  // The queue grows during the loop, so it is walked by index and its size is read anew each time.
  for (size_t i = 0; i < queue.size(); ++i) {
    // A copy, since a push during the visits may reallocate the vector and leave a reference
    // dangling.
    Point cell = queue[i];
    // Bits already set in the grid stay set and don't stop the flood, because only the separate
    // visited grid steers it.
    grid.Set(cell.x, cell.y);
    const Point next[4] = {{cell.x, cell.y - 1, InvalidZ}, {cell.x + 1, cell.y, InvalidZ},
                           {cell.x, cell.y + 1, InvalidZ}, {cell.x - 1, cell.y, InvalidZ}};
    for (const Point& n : next)
      FloodFillVisitCell(terrain, n, visited, queue, nClass);
  }
}

} // namespace Pelgin
