// Ramp scores, ramp lines and ramp heights on value grids.
#include "Pelgin/mapgen/mgRamps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Corvel/core/crMath.h"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/mapgen/mgWorld.h"

namespace Pelgin {

namespace {

using GridPtr = std::unique_ptr<CXMGrid>;

MapGenScopeHook s_RampHook("GenerateRamp");

constexpr int32_t kMinLineCells = 20;
constexpr int32_t kLineClearance = 100; // cells beyond a line's own length

// A queued flood record: the cell and the seed it was reached from.
struct FloodCell
{
  uint16_t x, y, sx, sy;
};

// First-in first-out flood: Pop hands each record's eight neighbours, in
// the fixed order, to the visit with the record's seed.
class Flood
{
public:
  explicit Flood(int32_t nSide) : m_nSide(nSide) {}

  void Push(int32_t x, int32_t y, int32_t sx, int32_t sy)
  {
    m_Queue.push_back({uint16_t(x), uint16_t(y), uint16_t(sx), uint16_t(sy)});
  }

  template <class Visit> void Run(Visit&& visit)
  {
    static const int8_t s_aOffsets[8][2] = {{1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};
    for (size_t uHead = 0; uHead < m_Queue.size(); ++uHead) {
      FloodCell cell = m_Queue[uHead];
      for (const auto& d : s_aOffsets) {
        int32_t x = cell.x + d[0], y = cell.y + d[1];
        if (x >= 0 && y >= 0 && x < m_nSide && y < m_nSide)
          visit(x, y, cell.sx, cell.sy);
      }
    }
    m_Queue.clear();
  }

private:
  int32_t m_nSide;
  std::vector<FloodCell> m_Queue;
};

float* FloatCells(CXMGrid& grid)
{
  return reinterpret_cast<float*>(grid.m_pData);
}

const float* FloatCells(const CXMGrid& grid)
{
  return reinterpret_cast<const float*>(grid.m_pData);
}

bool Bit(const CXMGrid& grid, int32_t i)
{
  return (grid.m_pData[i >> 3] >> (i & 7) & 1) != 0;
}

void SetBit(CXMGrid& grid, int32_t i, bool bOn)
{
  uint8_t uMask = uint8_t(1u << (i & 7));
  grid.m_pData[i >> 3] = uint8_t(bOn ? grid.m_pData[i >> 3] | uMask : grid.m_pData[i >> 3] & ~uMask);
}

// The best proximity met walking from (x, y) one way along the line whose
// step is (sx, sy) in 1/1024 cells, a whole cell along x or along y: the
// walk climbs while values do not fall.
float ClimbLine(const CXMGrid& proximity, int32_t x, int32_t y, int32_t sx, int32_t sy, bool bAlongX, int32_t nSign)
{
  int32_t n = proximity.m_uSize, cx = x, cy = y, nAcc = 0;
  float b = 0.0f;
  for (;;) {
    if (bAlongX) {
      cx += (sx > 0 ? 1 : -1) * nSign;
      nAcc += sy * nSign;
      cy = y + nAcc / 1024;
    } else {
      cy += (sy > 0 ? 1 : -1) * nSign;
      nAcc += sx * nSign;
      cx = x + nAcc / 1024;
    }
    if (cx < 0 || cy < 0 || cx >= n || cy >= n)
      return b;
    float v = proximity.Get(cx, cy);
    if (v < b)
      return b;
    b = v;
  }
}

float RampScore(const CXMGrid& proximity, int32_t x, int32_t y, float d)
{
  if (!(d >= 0.0f))
    return 0.0f;
  int32_t a = Corvel::TruncToInt32((d + 90.0f) * 60.0f);
  int32_t c = Corvel::Sin(Corvel::WrapAdd(5400, a)), s = Corvel::Sin(a);
  int32_t m = std::max(std::abs(c), std::abs(s));
  // The sine table is never 0 for both, so m > 0.
  int32_t sx = c * 1024 / m, sy = s * 1024 / m;
  bool bAlongX = std::abs(c) > std::abs(s);
  float fForward = ClimbLine(proximity, x, y, sx, sy, bAlongX, 1);
  float fBackward = ClimbLine(proximity, x, y, sx, sy, bAlongX, -1);
  return fForward > fBackward ? fForward : fBackward;
}

} // namespace

float WrapDegrees(float fDegrees)
{
  float w = std::fmod(fDegrees, 360.0f);
  if (w > 180.0f)
    w -= 360.0f;
  else if (w <= -180.0f)
    w += 360.0f;
  return w;
}

CXMGrid* CalculateRamps(const CXMGrid& directions, const CXMGrid& proximity)
{
  int32_t n = directions.m_uSize;
  CXMGrid* pOut = CreateClearedGrid(Corvel::Float32, n);
  if (!pOut)
    return nullptr;
  const float* pDirs = FloatCells(directions);
  float* pDst = FloatCells(*pOut);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      pDst[y * n + x] = RampScore(proximity, x, y, pDirs[y * n + x]);
  return pOut;
}

namespace {

// The state of one CutRampLines run. Scores only ever fall to 0 or -1, so
// the candidates, ordered once by falling score and rising index, are
// walked by one cursor: the first that is still positive and free is the
// best seed.
class RampLineCutter
{
public:
  RampLineCutter(const CXMGrid& scores, const CXMGrid& directions, CXMGrid& lines, float fTolerance)
      : m_n(scores.m_uSize), m_pDirs(FloatCells(directions)), m_Lines(lines), m_fTolerance(fTolerance),
        m_Scores(FloatCells(scores), FloatCells(scores) + int64_t(m_n) * m_n),
        m_Visited(size_t(m_n) * size_t(m_n), 0), m_Flood(m_n)
  {
    for (int32_t i = 1; i < m_n * m_n; ++i)
      if (m_Scores[size_t(i)] > 0.0f)
        m_Order.push_back(i);
    std::stable_sort(m_Order.begin(), m_Order.end(),
                     [this](int32_t a, int32_t b) { return m_Scores[size_t(a)] > m_Scores[size_t(b)]; });
  }

  // Cuts lines until they hold nTarget cells or no seed is left.
  void Run(int64_t nTarget)
  {
    int32_t nSeed;
    while (nTarget > 0 && (nSeed = NextSeed()) >= 0) {
      GrowLine(nSeed);
      if (m_Line.empty()) {
        m_Scores[size_t(nSeed)] = 0.0f;
      } else if (int32_t(m_Line.size()) < kMinLineCells) {
        DropLine();
      } else {
        nTarget -= int64_t(m_Line.size());
        ClearAround(int64_t(m_Line.size()) + kLineClearance);
      }
    }
  }

private:
  int32_t NextSeed()
  {
    for (; m_uCursor < m_Order.size(); ++m_uCursor) {
      int32_t i = m_Order[m_uCursor];
      if (m_Scores[size_t(i)] > 0.0f && !Bit(m_Lines, i))
        return i;
    }
    return -1;
  }

  bool Accepts(int32_t i, int32_t nSeed) const
  {
    float d = m_pDirs[i];
    return d >= 0.0f && !Bit(m_Lines, i) && std::fabs(WrapDegrees(d - m_pDirs[nSeed])) < m_fTolerance;
  }

  void Visit(int32_t x, int32_t y, int32_t sx, int32_t sy)
  {
    int32_t i = y * m_n + x;
    if (m_Visited[size_t(i)])
      return;
    m_Visited[size_t(i)] = 1;
    m_VisitedCells.push_back(i);
    if (!Accepts(i, sy * m_n + sx))
      return;
    SetBit(m_Lines, i, true);
    m_Line.push_back(i);
    m_Flood.Push(x, y, sx, sy);
  }

  void GrowLine(int32_t nSeed)
  {
    // Each flood starts from a fresh visited set; only its own cells are reset.
    for (int32_t i : m_VisitedCells)
      m_Visited[size_t(i)] = 0;
    m_VisitedCells.clear();
    m_Line.clear();
    int32_t x = nSeed % m_n, y = nSeed / m_n;
    Visit(x, y, x, y);
    m_Flood.Run([this](int32_t cx, int32_t cy, int32_t sx, int32_t sy) { Visit(cx, cy, sx, sy); });
  }

  void DropLine()
  {
    for (int32_t i : m_Line) {
      m_Scores[size_t(i)] = 0.0f;
      SetBit(m_Lines, i, false);
    }
  }

  // Scores of every cell within distance r of a line cell become -1, row by
  // row: a line cell reaches |dx| <= halfwidth(|dy|) cells of each row.
  void ClearAround(int64_t r)
  {
    if (r > 2 * int64_t(m_n)) {
      std::fill(m_Scores.begin(), m_Scores.end(), -1.0f);
      return;
    }
    std::vector<int32_t> halfWidth(size_t(r) + 1);
    std::vector<int32_t> reach(static_cast<size_t>(m_n));
    for (int64_t d = 0; d <= r; ++d)
      halfWidth[size_t(d)] = int32_t(Corvel::ISqrt(uint32_t(r * r - d * d)));
    for (int32_t y = 0; y < m_n; ++y) {
      std::fill(reach.begin(), reach.end(), -1);
      for (int32_t i : m_Line) {
        int64_t dy = std::abs(int64_t(i / m_n) - y);
        if (dy <= r)
          reach[size_t(i % m_n)] = std::max(reach[size_t(i % m_n)], halfWidth[size_t(dy)]);
      }
      ClearRow(y, reach);
    }
  }

  // A cell is cleared when some column's reach spans the distance to it.
  void ClearRow(int32_t y, const std::vector<int32_t>& reach)
  {
    std::vector<uint8_t>& hit = m_RowHits;
    hit.assign(size_t(m_n), 0);
    for (int32_t x = 0, nCur = -1; x < m_n; ++x) {
      nCur = std::max(reach[size_t(x)], nCur - 1);
      hit[size_t(x)] = nCur >= 0;
    }
    for (int32_t x = m_n - 1, nCur = -1; x >= 0; --x) {
      nCur = std::max(reach[size_t(x)], nCur - 1);
      if (hit[size_t(x)] || nCur >= 0)
        m_Scores[size_t(y * m_n + x)] = -1.0f;
    }
  }

  int32_t m_n;
  const float* m_pDirs;
  CXMGrid& m_Lines;
  float m_fTolerance;
  std::vector<float> m_Scores;
  std::vector<int32_t> m_Order;
  size_t m_uCursor = 0;
  std::vector<uint8_t> m_Visited;
  std::vector<int32_t> m_VisitedCells;
  std::vector<uint8_t> m_RowHits;
  std::vector<int32_t> m_Line;
  Flood m_Flood;
};

} // namespace

CXMGrid* CutRampLines(const CXMGrid& scores, const CXMGrid& directions, int32_t nPercent, float fTolerance)
{
  GridPtr lines(CreateClearedGrid(Corvel::UInt1, scores.m_uSize));
  if (!lines)
    return nullptr;
  const float* pScores = FloatCells(scores);
  int64_t nPositive = 0;
  for (int32_t i = 0; i < scores.CellCount(); ++i)
    nPositive += pScores[i] > 0.0f;
  int64_t nTarget = nPositive * nPercent / 100;
  if (nPositive == 0 || nTarget <= 0)
    return lines.release();
  try {
    RampLineCutter cutter(scores, directions, *lines, fTolerance);
    cutter.Run(nTarget);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return lines.release();
}

namespace {

// Squared flood distances (16 bits) from every cell within reach to the
// nearest ramp cell, measured along the flood; (r + 1)^2 beyond.
std::vector<uint16_t> RampDistances(const CXMGrid& lines, int32_t r)
{
  int32_t n = lines.m_uSize;
  std::vector<uint16_t> field(size_t(n) * size_t(n), uint16_t((r + 1) * (r + 1)));
  Flood flood(n);
  auto visit = [&](int32_t x, int32_t y, int32_t sx, int32_t sy) {
    int32_t dx = x - sx, dy = y - sy, d2 = dx * dx + dy * dy;
    uint16_t& slot = field[size_t(y * n + x)];
    if (d2 < int32_t(slot)) {
      slot = uint16_t(d2);
      flood.Push(x, y, sx, sy);
    }
  };
  for (int32_t i = 0; i < n * n; ++i)
    if (Bit(lines, i))
      visit(i % n, i / n, i % n, i / n);
  flood.Run(visit);
  return field;
}

} // namespace

bool GenerateRamp(CXMGrid& heights, const CXMGrid& terraces, const CXMGrid& lines, int32_t nRampSize, float fLow,
                  float fHigh)
{
  MapGenTimer timer(s_RampHook);
  int32_t r = nRampSize;
  std::vector<uint16_t> field;
  try {
    field = RampDistances(lines, r);
  } catch (const std::bad_alloc&) {
    return false;
  }
  float* pHeights = FloatCells(heights);
  float fRise = fHigh - fLow, fTwiceR = float(2 * r);
  for (int32_t i = 0; i < heights.CellCount(); ++i) {
    if (int32_t(field[size_t(i)]) >= r * r)
      continue;
    float d = float(Corvel::ISqrt(field[size_t(i)])), h = pHeights[i];
    if (!Bit(terraces, i)) {
      float fRamp = (float(r) - d) * fRise / fTwiceR + fLow;
      pHeights[i] = fRamp > h ? fRamp : h;
    } else {
      float fRamp = (d + float(r)) * fRise / fTwiceR + fLow;
      pHeights[i] = fRamp < h ? fRamp : h;
    }
  }
  return true;
}

} // namespace Pelgin
