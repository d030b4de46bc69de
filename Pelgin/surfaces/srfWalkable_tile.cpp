// Building one walkable tile: each walk triangle gets its plane, is turned
// clockwise, and is entered into the lists of the cells it touches, as a
// whole-cell reference where it covers the cell and the rows around it.
#include <algorithm>
#include <climits>

#include "Pelgin/surfaces/srfWalkable.h"

namespace Pelgin {

namespace {

using Surface = WalkableSurfaces::Surface;

constexpr int32_t kTile = WalkableSurfaces::kTileSize;
constexpr int32_t kCell = WalkableSurfaces::kCellSize;
constexpr int32_t kCells = WalkableSurfaces::kCells;
// Slopes beyond this are no walkable ground; the bound keeps queries in 64 bits.
constexpr int64_t kMaxSlope = int64_t(1) << 40;

int64_t FloorDiv64(int64_t a, int64_t b)
{
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The plane of the triangle, clockwise; false for a near-vertical or
// degenerate one.
bool MakeSurface(Corvel::Point a, Corvel::Point b, const Corvel::Point& c, Surface& s)
{
  __int128 ux = int64_t(b.x) - a.x, uy = int64_t(b.y) - a.y, uz = int64_t(b.z) - a.z;
  __int128 vx = int64_t(c.x) - a.x, vy = int64_t(c.y) - a.y, vz = int64_t(c.z) - a.z;
  __int128 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  __int128 d = -(nx * a.x + ny * a.y + nz * a.z);
  if (nz > 0) {
    std::swap(a, b);
    nx = -nx, ny = -ny, nz = -nz, d = -d;
  }
  if (nz >= -100)
    return false;
  __int128 dzdx = nx * -10000 / nz, dzdy = ny * -10000 / nz;
  if (dzdx > kMaxSlope || dzdx < -kMaxSlope || dzdy > kMaxSlope || dzdy < -kMaxSlope)
    return false;
  s.p[0] = a, s.p[1] = b, s.p[2] = c;
  s.p[3] = Corvel::Point(0, 0, Corvel::InvalidZ);
  s.dzdx = int64_t(dzdx);
  s.dzdy = int64_t(dzdy);
  s.z0 = int32_t(int64_t(-(d / nz)));
  return true;
}

} // namespace

void WalkTileBuilder::Reset(int32_t nTileX, int32_t nTileY)
{
  m_nX0 = nTileX * kTile;
  m_nY0 = nTileY * kTile;
  std::fill(std::begin(m_Counts), std::end(m_Counts), 0);
  m_Surfaces.clear();
}

Corvel::Box WalkTileBuilder::GetTileBox() const
{
  return Corvel::Box(Corvel::Point(m_nX0, m_nY0, Corvel::InvalidZ),
                     Corvel::Point(m_nX0 + kTile, m_nY0 + kTile, Corvel::InvalidZ));
}

// A grid walk over 200-unit cells from s to e in tile-local rows (row 0 the
// strip below the tile); every row from 0 to 17 it passes keeps the column
// it was last in. At an exact corner the walk changes row first.
void WalkTileBuilder::WalkEdge(const Corvel::Point& s, const Corvel::Point& e, int32_t* pBounds)
{
  int64_t sx = int64_t(s.x) - m_nX0, sy = int64_t(s.y) - (m_nY0 - kCell);
  int64_t ex = int64_t(e.x) - m_nX0, ey = int64_t(e.y) - (m_nY0 - kCell);
  int64_t cx = FloorDiv64(sx, kCell), cy = FloorDiv64(sy, kCell);
  int64_t endX = FloorDiv64(ex, kCell), endY = FloorDiv64(ey, kCell);
  int64_t dx = ex - sx, dy = ey - sy, adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  int64_t stepX = dx < 0 ? -1 : 1, stepY = dy < 0 ? -1 : 1;
  for (;;) {
    if (cy >= 0 && cy < kRows)
      pBounds[cy] = int32_t(std::clamp<int64_t>(cx, INT_MIN + 1, INT_MAX - 1));
    if (cx == endX && cy == endY)
      break;
    // Distances from the start to the next column and row boundaries; the
    // nearer one in the segment's parameter is crossed first. An axis that
    // reached the end cell's never moves again, so the walk always ends.
    int64_t nToX = stepX > 0 ? (cx + 1) * kCell - sx : sx - cx * kCell;
    int64_t nToY = stepY > 0 ? (cy + 1) * kCell - sy : sy - cy * kCell;
    bool bRow = cy != endY && (cx == endX || (__int128)nToY * adx <= (__int128)nToX * ady);
    if (bRow)
      cy += stepY;
    else
      cx += stepX;
  }
}

// Enters the triangle into the cells of tile rows 0..15; returns the cells
// that had no room left.
int32_t WalkTileBuilder::CoverCells(const int32_t* pLeft, const int32_t* pRight, int32_t nIndex, bool& bEntered)
{
  int32_t nRefused = 0;
  for (int32_t r = 0; r < kCells; ++r) {
    int32_t nLeft = pLeft[r + 1], nRight = pRight[r + 1];
    if (nLeft == INT_MAX || nLeft > nRight)
      continue;
    for (int32_t c = std::max(nLeft, 0); c <= std::min(nRight, kCells - 1); ++c) {
      bool bWhole = true;
      for (int32_t k = r; k <= r + 2 && bWhole; ++k)
        bWhole = c > pLeft[k] && c < pRight[k];
      int32_t nCell = r * kCells + c;
      if (m_Counts[nCell] >= WalkableSurfaces::kMaxCellRefs) {
        ++nRefused;
        continue;
      }
      m_Refs[nCell][m_Counts[nCell]++] = bWhole ? nIndex : -nIndex;
      bEntered = true;
    }
  }
  return nRefused;
}

bool WalkTileBuilder::AddTriangle(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c,
                                  GameObject* pObject, int32_t& nRefused)
{
  nRefused = 0;
  Surface s;
  if (!MakeSurface(a, b, c, s))
    return false;
  s.pObject = pObject;
  int32_t left[kRows], right[kRows];
  std::fill(std::begin(left), std::end(left), INT_MAX);
  std::fill(std::begin(right), std::end(right), INT_MIN);
  for (int i = 0; i < 3; ++i) {
    const Corvel::Point& p = s.p[i];
    const Corvel::Point& q = s.p[(i + 1) % 3];
    if (p.y == q.y)
      continue;
    // Going down on a clockwise outline is its right side. Each side is
    // walked so that the last cell of a row is its outermost.
    int32_t* pBounds = p.y > q.y ? right : left;
    bool bReverse = (int64_t(q.x) - p.x) * (int64_t(q.y) - p.y) > 0;
    WalkEdge(bReverse ? q : p, bReverse ? p : q, pBounds);
  }
  bool bEntered = false;
  nRefused = CoverCells(left, right, int32_t(m_Surfaces.size()) + 1, bEntered);
  if (!bEntered)
    return false;
  m_Surfaces.push_back(s);
  return true;
}

WalkableSurfaces::Tile* WalkTileBuilder::Finish()
{
  if (m_Surfaces.empty())
    return nullptr;
  auto* pTile = new WalkableSurfaces::Tile();
  pTile->pListCells = new int16_t[kCells * kCells];
  pTile->pHeightCells = new std::atomic<int16_t>[kCells * kCells];
  pTile->surfaces = m_Surfaces;
  for (int32_t i = 0; i < kCells * kCells; ++i) {
    int16_t nEntry = 0;
    if (m_Counts[i] > 0) {
      nEntry = int16_t(-1 - int32_t(pTile->lists.size()));
      pTile->lists.push_back(m_Counts[i]);
      pTile->lists.insert(pTile->lists.end(), m_Refs[i], m_Refs[i] + m_Counts[i]);
    }
    pTile->pListCells[i] = nEntry;
    pTile->pHeightCells[i].store(nEntry, std::memory_order_relaxed);
  }
  return pTile;
}

} // namespace Pelgin
