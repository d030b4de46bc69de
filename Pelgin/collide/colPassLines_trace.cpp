// Tracing the land pass grid into pass lines around one cell. Four passes
// look ahead in the directions -x, -y, +x and +y; each traces the faces of
// the blocked cells it meets, every face extended along its wall by up to
// one cell and cut by a chamfer where a crossing wall makes the corner
// concave. Work is done in cell units relative to the query cell and turned
// into world units at the end.
#include "Pelgin/collide/colPassLines.h"

#include <algorithm>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr uint32_t kTraceLandMask = 1;

// A step or a corner in cell units relative to the query cell.
struct Vec
{
  int32_t x, y;
  Vec operator+(Vec b) const { return {x + b.x, y + b.y}; }
  Vec operator-(Vec b) const { return {x - b.x, y - b.y}; }
  Vec operator*(int32_t k) const { return {x * k, y * k}; }
  bool operator==(const Vec&) const = default;
};

Vec TurnLeft(Vec v) { return {-v.y, v.x}; }
Vec TurnRight(Vec v) { return {v.y, -v.x}; }
int64_t Cross(Vec a, Vec b) { return int64_t(a.x) * b.y - int64_t(a.y) * b.x; }

// One probe's answer: the face cells counted from the start cell, and
// whether a wall across the face ended the walk.
struct Run
{
  int32_t nCells;
  bool bConcave;
};

class Tracer
{
public:
  Tracer(const Terrain& terrain, Vec q, PassLineList& lines)
      : m_Terrain(terrain), m_Q(q), m_nW(terrain.m_nPassMapWidth), m_nH(terrain.m_nPassMapHeight), m_Lines(lines)
  {
  }

  void TracePassLinesDir(Vec d);

private:
  bool Passable(Vec c) const { return m_Terrain.IsPassableCell(m_Q.x + c.x, m_Q.y + c.y, kTraceLandMask); }
  int32_t CellsToEdge(Vec s, Vec v) const;
  Run ProbePassFace(Vec s, Vec v, Vec n) const;
  void TracePassFace(Vec s, Vec n);
  void EmitPassLine(Vec a, Vec b);
  bool MergeInto(Point& start, Point& end, Vec a, Vec b);

  const Terrain& m_Terrain;
  Vec m_Q;     // the query cell
  int32_t m_nW; // pass cells per row
  int32_t m_nH; // pass cells per column
  PassLineList& m_Lines;
};

void Tracer::TracePassLinesDir(Vec d)
{
  const Vec q{0, 0}, right = TurnRight(d), left = TurnLeft(d);
  const Vec a1 = d, a2 = d * 2;
  if (Passable(a1)) {
    if (!Passable(a2)) {
      TracePassFace(a1, d);
      return;
    }
    if (!Passable(a1 + right))
      TracePassFace(a1, right);
    if (!Passable(a1 + left))
      TracePassFace(a1, left);
    return;
  }
  // The blocked cell ahead: its flanks where the side cells are open, then
  // its near face.
  if (Passable(right) && Passable(a1 + right))
    TracePassFace(a1 + right, Passable(a2 + right) ? left : d);
  if (Passable(left) && Passable(a1 + left))
    TracePassFace(a1 + left, Passable(a2 + left) ? right : d);
  TracePassFace(q, d);
}

int32_t Tracer::CellsToEdge(Vec s, Vec v) const
{
  int32_t x = m_Q.x + s.x, y = m_Q.y + s.y;
  if (v.x > 0)
    return m_nW - 1 - x;
  if (v.x < 0)
    return x;
  return v.y > 0 ? m_nH - 1 - y : y;
}

Run Tracer::ProbePassFace(Vec s, Vec v, Vec n) const
{
  int32_t m = std::min(2, CellsToEdge(s, v));
  if (m <= 0)
    return {1, false};
  for (int32_t k = 1; k <= m; ++k) {
    Vec t = s + v * k;
    if (!Passable(t))
      return {k, true};
    if (Passable(t + n))
      return {k, false};
  }
  return {m, false};
}

// The face between the open cell s and the blocked cell s + n; its lines run
// along u, which puts the blocked cell on their right.
void Tracer::TracePassFace(Vec s, Vec n)
{
  const Vec u = TurnLeft(n);
  const Vec mid2 = s * 2 + Vec{1, 1} + n; // twice the face's middle
  const Vec k0{(mid2.x - u.x) / 2, (mid2.y - u.y) / 2}, k1{(mid2.x + u.x) / 2, (mid2.y + u.y) / 2};
  const Run a = ProbePassFace(s, Vec{-u.x, -u.y}, n), b = ProbePassFace(s, u, n);
  const Vec start = k0 - u * (a.nCells - 1), end = k1 + u * (b.nCells - 1);
  if (a.bConcave)
    EmitPassLine(start - n, start + u);
  if (!a.bConcave || !b.bConcave)
    EmitPassLine(a.bConcave ? start + u : start, b.bConcave ? end - u : end);
  else if (a.nCells == 2 && b.nCells == 2)
    EmitPassLine(start + u, end - u); // the piece of face between the two chamfers
  if (b.bConcave)
    EmitPassLine(end - u, end - n);
}

// Joins the new line a..b to a listed line that shares its start or its end,
// keeping the one that turns counter-clockwise; false when it shares neither.
bool Tracer::MergeInto(Point& start, Point& end, Vec a, Vec b)
{
  Vec s{start.x, start.y}, e{end.x, end.y};
  if (s == a) {
    if (Cross(e - a, b - a) > 0)
      end = Point(b.x, b.y, InvalidZ);
    return true;
  }
  if (e == b) {
    if (Cross(s - b, a - b) < 0)
      start = Point(a.x, a.y, InvalidZ);
    return true;
  }
  return false;
}

void Tracer::EmitPassLine(Vec a, Vec b)
{
  if (a == b)
    return;
  // Drop the lines that never touch the query cell's square, edges included.
  if ((a.x > 1 && b.x > 1) || (a.x < 0 && b.x < 0) || (a.y > 1 && b.y > 1) || (a.y < 0 && b.y < 0))
    return;
  Point* p = m_Lines.points;
  for (int32_t i = 0; i + 1 < m_Lines.nCount; i += 2)
    if (MergeInto(p[i], p[i + 1], a, b))
      return;
  if (m_Lines.nCount + 2 > kTracedLinePoints)
    return;
  p[m_Lines.nCount++] = Point(a.x, a.y, InvalidZ);
  p[m_Lines.nCount++] = Point(b.x, b.y, InvalidZ);
}

} // namespace

PassLineList::PassLineList()
{
  std::fill(std::begin(points), std::end(points), Point(0, 0, InvalidZ));
}

int32_t TracePassLines(const Terrain& terrain, const Point& cellPoint, PassLineList& lines)
{
  std::fill(std::begin(lines.points), std::end(lines.points), Point(0, 0, InvalidZ));
  lines.nCount = 0;
  const int32_t k = Terrain::kPassTile;
  const Vec q{cellPoint.x / k, cellPoint.y / k};
  Tracer tracer(terrain, q, lines);
  for (Vec d : {Vec{-1, 0}, Vec{0, -1}, Vec{1, 0}, Vec{0, 1}})
    tracer.TracePassLinesDir(d);
  for (int32_t i = 0; i < lines.nCount; ++i) {
    Point& p = lines.points[i];
    p.x = Corvel::WrapMul(k, Corvel::WrapAdd(p.x, q.x));
    p.y = Corvel::WrapMul(k, Corvel::WrapAdd(p.y, q.y));
  }
  return lines.nCount;
}

} // namespace Pelgin
