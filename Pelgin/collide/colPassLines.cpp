// Pass lines of a point: the traced lines of its nearest passable cell (or
// the map's border), adapted to where the point really is, and the segment
// tests that move checks run against them.
#include "Pelgin/collide/colPassLines.h"

#include <algorithm>

#include "Pelgin/collide/colNearestPassable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kLinesTile = Terrain::kPassTile;

// cross(a - o, b - o), in 64 bits.
int64_t CrossAt(const Point& o, const Point& a, const Point& b)
{
  return (int64_t(a.x) - o.x) * (int64_t(b.y) - o.y) - (int64_t(a.y) - o.y) * (int64_t(b.x) - o.x);
}

// Below 0 when p lies right of the direction a..b, on a pass line's blocked side.
int64_t Side(const Point& a, const Point& b, const Point& p)
{
  return CrossAt(a, b, p);
}

void AppendLine(PassLineList& lines, const Point& a, const Point& b)
{
  if (lines.nCount + 2 > kPassLinePoints)
    return;
  lines.points[lines.nCount++] = Point(a.x, a.y, InvalidZ);
  lines.points[lines.nCount++] = Point(b.x, b.y, InvalidZ);
}

// Without any passable cell the map's border stands in for the walls: the
// outermost ring of cells lies on the right of each line.
void AddBorderLines(const Terrain& terrain, const Point& point, PassLineList& lines)
{
  const int32_t w = terrain.m_nPassMapWidth, h = terrain.m_nPassMapHeight;
  const int32_t px = point.x / kLinesTile, py = point.y / kLinesTile;
  auto cx = [w](int64_t v) { return int32_t(std::clamp<int64_t>(v, 1, w - 1) * kLinesTile); };
  auto cy = [h](int64_t v) { return int32_t(std::clamp<int64_t>(v, 1, h - 1) * kLinesTile); };
  if (point.x < 2 * kLinesTile)
    AppendLine(lines, Point(kLinesTile, cy(int64_t(py) + 2)), Point(kLinesTile, cy(int64_t(py) - 2)));
  else if (point.x >= kLinesTile * (w - 2))
    AppendLine(lines, Point(kLinesTile * (w - 1), cy(int64_t(py) - 2)), Point(kLinesTile * (w - 1), cy(int64_t(py) + 2)));
  if (point.y < 2 * kLinesTile)
    AppendLine(lines, Point(cx(int64_t(px) - 2), kLinesTile), Point(cx(int64_t(px) + 2), kLinesTile));
  else if (point.y >= kLinesTile * (h - 2))
    AppendLine(lines, Point(cx(int64_t(px) + 2), kLinesTile * (h - 1)), Point(cx(int64_t(px) - 2), kLinesTile * (h - 1)));
}

// True when the wall a..b separates the point from a corner of the cell
// whose origin is given.
bool SeparatesFromCell(const Point& a, const Point& b, const Point& point, int32_t nX, int32_t nY)
{
  const Point corners[4] = {Point(nX, nY), Point(nX + kLinesTile, nY), Point(nX + kLinesTile, nY + kLinesTile),
                            Point(nX, nY + kLinesTile)};
  for (const Point& corner : corners)
    if (SegmentsCross(a, b, point, corner))
      return true;
  return false;
}

// False for a line wholly two cells or more away from the cell at (nX, nY).
bool ReachesCell(const Point& a, const Point& b, int32_t nX, int32_t nY)
{
  int64_t x0 = nX, y0 = nY;
  return !((a.x >= x0 + 2 * kLinesTile && b.x >= x0 + 2 * kLinesTile) || (a.x <= x0 - kLinesTile && b.x <= x0 - kLinesTile) ||
           (a.y >= y0 + 2 * kLinesTile && b.y >= y0 + 2 * kLinesTile) || (a.y <= y0 - kLinesTile && b.y <= y0 - kLinesTile));
}

} // namespace

int32_t GetPassLines(const Terrain& terrain, const Point& point, PassLineList& lines)
{
  std::fill(std::begin(lines.points), std::end(lines.points), Point(0, 0, InvalidZ));
  lines.nCount = 0;
  if (terrain.m_nPassMapWidth < 3 || terrain.m_nPassMapHeight < 3)
    return 0;
  Point found = FindNearestPassable(terrain, point, -1);
  if (found.x > 0)
    TracePassLines(terrain, found, lines);
  else
    AddBorderLines(terrain, point, lines);
  return FilterPassLines(point, found, lines);
}

int32_t FilterPassLines(const Point& point, const Point& cellPoint, PassLineList& lines)
{
  const int32_t fx = cellPoint.x / kLinesTile * kLinesTile, fy = cellPoint.y / kLinesTile * kLinesTile;
  const int32_t ix = point.x / kLinesTile * kLinesTile, iy = point.y / kLinesTile * kLinesTile;
  bool bTent = false;
  Point left, right; // the tent's ends
  int32_t nKept = 0;
  for (int32_t i = 0; i + 1 < lines.nCount; i += 2) {
    const Point p0 = lines.points[i], p1 = lines.points[i + 1];
    if (Side(p0, p1, point) < 0) {
      // The point is on the blocked side: the wall goes, and when it stands
      // between the point and the passable cell the tent bridges it.
      if (!SeparatesFromCell(p0, p1, point, fx, fy))
        continue;
      if (!bTent || Side(left, p0, point) > 0)
        left = p0;
      if (!bTent || Side(right, p1, point) < 0)
        right = p1;
      bTent = true;
      continue;
    }
    if (!ReachesCell(p0, p1, ix, iy))
      continue;
    lines.points[nKept++] = p0;
    lines.points[nKept++] = p1;
  }
  for (int32_t i = nKept; i < lines.nCount; ++i)
    lines.points[i] = Point(0, 0, InvalidZ);
  lines.nCount = nKept;
  if (bTent) {
    AppendLine(lines, left, point);
    AppendLine(lines, point, right);
  }
  return lines.nCount;
}

bool SegmentsCross(const Point& p0, const Point& p1, const Point& q0, const Point& q1)
{
  const int64_t s0 = CrossAt(q0, p0, q1), s1 = CrossAt(q0, p1, q1);
  const int64_t t0 = CrossAt(p0, q0, p1), t1 = CrossAt(p0, q1, p1);
  bool bPStraddles = (s1 > 0 && s0 < 0) || (s1 <= 0 && s0 >= 0);
  bool bQStraddles = (t0 > 0 && t1 < 0) || (t0 <= 0 && t1 >= 0);
  return bPStraddles && bQStraddles;
}

bool CrossesPassLines(const Point& from, const Point& to, const PassLineList& lines)
{
  if ((from.x == to.x && from.y == to.y) || lines.nCount < 1)
    return false;
  for (int32_t i = 0; i + 1 < lines.nCount; i += 2)
    if (SegmentsCross(lines.points[i], lines.points[i + 1], from, to))
      return true;
  return false;
}

} // namespace Pelgin
