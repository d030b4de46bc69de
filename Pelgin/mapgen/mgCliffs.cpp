// Cliff placement along traced terrace edges.
#include "Pelgin/mapgen/mgCliffs.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crRandom.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/mapgen/mgWorld.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Point;

// Drawn by Random(9): the first cliff four times as often as the middle ones.
const char* const kCliffClasses[] = {"Cliffs_01", "Cliffs_01", "Cliffs_01", "Cliffs_01", "Cliffs_02",
                                     "Cliffs_03", "Cliffs_04", "Cliffs_05", "Cliffs_05"};
constexpr int32_t kMaxNudges = 5;
// A cliff whose spots keep rising above the ground as it settles stops here.
constexpr int32_t kMaxSettlePasses = 100;

struct Cell
{
  int32_t x = -1, y = -1;
};

// Whole degrees brought into (-180, 180].
int64_t WrapDegreesInt(int64_t v)
{
  int64_t w = v % 360;
  if (w > 180)
    w -= 360;
  else if (w <= -180)
    w += 360;
  return w;
}

// Arc-minutes of whole degrees, within one turn.
int32_t DegreesToAngle(int64_t nDegrees)
{
  return int32_t(nDegrees % 360 * 60);
}

class CliffTracer
{
public:
  CliffTracer(const Terrain& terrain, IMapGenObjects* pObjects, Corvel::IRandomGenerator& random,
              const CXMGrid& mask, const CXMGrid& directions, CXMGrid& result)
      : m_Terrain(terrain), m_pObjects(pObjects), m_Random(random), m_Mask(mask), m_Dirs(directions),
        m_Result(result), m_n(mask.m_uSize), m_Work(Cells(directions), Cells(directions) + mask.CellCount())
  {
  }

  int32_t Run()
  {
    Cell start;
    while (NextStart(start)) {
      m_nLimit = 0;
      for (Cell cell = start; cell.x >= 0;)
        cell = TraceStep(cell.x, cell.y);
    }
    return m_nPlaced;
  }

private:
  static const float* Cells(const CXMGrid& grid) { return reinterpret_cast<const float*>(grid.m_pData); }
  static float* Cells(CXMGrid& grid) { return reinterpret_cast<float*>(grid.m_pData); }

  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < m_n && y < m_n; }
  // A cell outside the grid holds no value and matches no mark.
  bool IsMark(int32_t x, int32_t y, float fMark) const
  {
    return Inside(x, y) && Cells(m_Mask)[y * m_n + x] == fMark;
  }
  float& Work(int32_t x, int32_t y) { return m_Work[size_t(y * m_n + x)]; }

  int32_t GroundAt(const Point& p) const
  {
    return m_Terrain.SampleHeight(Point(p.x, p.y), m_Terrain.m_pHeightMap, m_Terrain.m_nHeightMapWidth,
                                  m_Terrain.m_nHeightMapHeight, Terrain::kHeightTile);
  }

  // Traces start only two cells in from the border; the cursor never moves
  // back, since traced cells never become traceable again.
  bool NextStart(Cell& start)
  {
    int32_t nInner = m_n - 4;
    for (; nInner > 0 && m_nCursor < nInner * nInner; ++m_nCursor) {
      int32_t x = 2 + m_nCursor % nInner, y = 2 + m_nCursor / nInner;
      if (Work(x, y) != -1.0f) {
        start = {x, y};
        return true;
      }
    }
    return false;
  }

  int32_t CountTwos(int32_t cx, int32_t cy) const
  {
    int32_t k = 0;
    for (int32_t y = cy - 1; y <= cy + 1; ++y)
      for (int32_t x = cx - 1; x <= cx + 1; ++x)
        k += IsMark(x, y, 2.0f);
    return k;
  }

  // The third anchor point beside the edge from (x, y) to (xx, yy).
  bool FindThird(int32_t x, int32_t y, int32_t xx, int32_t yy, Cell& q) const
  {
    Cell first, second;
    if (xx == x) {
      first = {x - 1, std::min(y, yy)};
      second = {x + 1, std::max(y, yy)};
    } else if (yy == y) {
      first = {std::min(x, xx), y - 1};
      second = {std::max(x, xx), y + 1};
    } else {
      first = {x, yy};
      second = {xx, y};
    }
    if (IsMark(first.x, first.y, 1.0f))
      q = first;
    else if (IsMark(second.x, second.y, 1.0f))
      q = second;
    else
      return false;
    return true;
  }

  Cell TraceStep(int32_t x, int32_t y);
  void PlaceAt(const Cell& a, const Cell& b, const Cell& p, int64_t nFacing);
  Point CliffAxis(const Point& a, const Point& b, const Point& p) const;
  void SettleOnGround(GameObject* pObject, int64_t nFacing);

  const Terrain& m_Terrain;
  IMapGenObjects* m_pObjects;
  Corvel::IRandomGenerator& m_Random;
  const CXMGrid& m_Mask;
  const CXMGrid& m_Dirs;
  CXMGrid& m_Result;
  int32_t m_n;
  std::vector<float> m_Work; // the directions; -1 once traced
  int32_t m_nCursor = 0;
  int64_t m_nLimit = 0;
  int64_t m_nCounter = 0;
  int64_t m_nLastFacing = 0;
  int32_t m_nPlaced = 0;
  std::vector<Point> m_Spots;
};

Cell CliffTracer::TraceStep(int32_t x, int32_t y)
{
  Work(x, y) = -1.0f;
  Cell next, a, b, p;
  int32_t nBest = 0;
  for (int32_t yy = y - 1; yy <= y + 1; ++yy)
    for (int32_t xx = x - 1; xx <= x + 1; ++xx) {
      if ((xx == x && yy == y) || !Inside(xx, yy))
        continue;
      if (Work(xx, yy) != -1.0f)
        next = {xx, yy};
      Cell q;
      if (IsMark(xx, yy, 1.0f) && CountTwos(xx, yy) > nBest && FindThird(x, y, xx, yy, q)) {
        a = {x, y};
        b = {xx, yy};
        p = q;
        nBest = CountTwos(xx, yy);
      }
    }
  if (p.x <= 0)
    return next;
  int64_t nDir = Corvel::TruncToInt32(Cells(m_Dirs)[y * m_n + x]);
  int64_t nFacing = nDir + 90;
  int32_t nTheta = Corvel::ATan2(p.y - a.y, p.x - a.x);
  nTheta = (nTheta < 0 ? nTheta + Corvel::AngleFullTurn : nTheta) / 60;
  if (std::abs(WrapDegreesInt(nTheta - nFacing)) < 90)
    nFacing = nDir + 270;
  int64_t nCount = m_nCounter++;
  if (nCount < m_nLimit && std::abs(WrapDegreesInt(m_nLastFacing - nFacing)) < 20)
    return next;
  PlaceAt(a, b, p, nFacing);
  return next;
}

// The cliff's axis: the normal of the triangle A, B, P on the terrain,
// pointing up, 4096 long.
Point CliffTracer::CliffAxis(const Point& a, const Point& b, const Point& p) const
{
  float u[3] = {float(a.x - b.x) * 0.01f, float(a.y - b.y) * 0.01f, float(a.z - b.z) * 0.01f};
  float v[3] = {float(p.x - b.x) * 0.01f, float(p.y - b.y) * 0.01f, float(p.z - b.z) * 0.01f};
  float c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  int32_t n[3];
  for (int32_t k = 0; k < 3; ++k)
    n[k] = Corvel::TruncToInt32(c[k] * 1000.0f * 100.0f + 0.1f);
  Point axis(n[0], n[1], n[2]);
  if (axis.z < 0)
    axis = -axis;
  axis.SetLen(4096);
  return axis;
}

void CliffTracer::PlaceAt(const Cell& a, const Cell& b, const Cell& p, int64_t nFacing)
{
  Point ptA(a.x * Terrain::kHeightTile, a.y * Terrain::kHeightTile);
  Point ptB(b.x * Terrain::kHeightTile, b.y * Terrain::kHeightTile);
  Point ptP(p.x * Terrain::kHeightTile, p.y * Terrain::kHeightTile);
  ptA.z = GroundAt(ptA);
  ptB.z = GroundAt(ptB);
  ptP.z = GroundAt(ptP);
  Point axis = CliffAxis(ptA, ptB, ptP);
  const char* pClass = kCliffClasses[m_Random.Below(int32_t(std::size(kCliffClasses)))];
  Point mid((ptA.x + ptB.x) / 2, (ptA.y + ptB.y) / 2, (ptA.z + ptB.z) / 2);
  const ClassRecord* pRecord = GetClassByName(Corvel::StrID(pClass));
  GameObject* pObject =
      pRecord && m_pObjects ? m_pObjects->PlaceOrientedObject(*pRecord, mid, axis, DegreesToAngle(nFacing)) : nullptr;
  // A step whose cliff can't be made places nothing and leaves the trace as it was.
  if (!pObject)
    return;
  Cells(m_Result)[p.y * m_n + p.x] = 1.0f;
  m_nCounter = 0;
  m_nLastFacing = nFacing;
  ++m_nPlaced;
  m_pObjects->GetSpotPositions(pObject, "Top", m_Spots);
  if (!m_Spots.empty()) {
    mid.z = GroundAt(mid);
    m_pObjects->SetPos(pObject, mid * 2 - m_Spots[0]);
  }
  SettleOnGround(pObject, nFacing);
}

// Scales the cliff to the height its outline spans and lowers or nudges it
// (outward, away from the facing) until no outline spot stands above the
// ground. Without outline spots the cliff keeps its scale.
void CliffTracer::SettleOnGround(GameObject* pObject, int64_t nFacing)
{
  m_pObjects->GetSpotPositions(pObject, "Outline", m_Spots);
  if (m_Spots.empty())
    return;
  int64_t nMinZ = INT64_MAX, nMaxZ = INT64_MIN, nMinG = INT64_MAX, nMaxG = INT64_MIN;
  for (const Point& s : m_Spots) {
    int64_t g = GroundAt(s);
    nMinZ = std::min<int64_t>(nMinZ, s.z);
    nMaxZ = std::max<int64_t>(nMaxZ, s.z);
    nMinG = std::min(nMinG, g);
    nMaxG = std::max(nMaxG, g);
  }
  int64_t nScale = m_Random.Below(35);
  // One outline height gives no ratio: the cliff keeps its natural size.
  nScale = nMaxZ == nMinZ ? 100 : nScale + (nMaxG - nMinG) * 100 / (nMaxZ - nMinZ) + 5;
  nScale = std::clamp<int64_t>(nScale, 100, 255);
  m_pObjects->SetScale(pObject, int32_t(nScale));
  m_nLimit = nScale * 4 / 100;
  Point pos = m_pObjects->GetVisualPos(pObject), nudge;
  Point::Rotate2D(nudge, Point(m_Random.Below(3) + 1, 0, 0), DegreesToAngle(nFacing + 180));
  int32_t nNudges = 0;
  for (int32_t nPass = 0; nPass < kMaxSettlePasses; ++nPass) {
    bool bAbove = false;
    m_pObjects->GetSpotPositions(pObject, "Outline", m_Spots);
    for (size_t i = 0; i < m_Spots.size(); ++i) {
      int32_t g = GroundAt(m_Spots[i]);
      if (m_Spots[i].z <= g)
        continue;
      bAbove = true;
      if (nNudges < kMaxNudges) {
        pos = pos + nudge;
        ++nNudges;
      } else {
        pos.z = Corvel::WrapAdd(pos.z, Corvel::WrapSub(g, m_Spots[i].z));
        nNudges = 0;
      }
      m_pObjects->SetPos(pObject, pos);
      m_pObjects->GetSpotPositions(pObject, "Outline", m_Spots);
    }
    if (!bAbove)
      return;
  }
}

} // namespace

int32_t PlaceCliffs(const Terrain& terrain, IMapGenObjects* pObjects, Corvel::IRandomGenerator& random,
                    const CXMGrid& mask, const CXMGrid& directions, CXMGrid& result)
{
  try {
    CliffTracer tracer(terrain, pObjects, random, mask, directions, result);
    return tracer.Run();
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

} // namespace Pelgin
