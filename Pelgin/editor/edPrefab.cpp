// The editor's terrain prefab: texts, moves with edge blending, stamps and
// their undo, containment, carried placements and the minimap outline.
#include "Pelgin/editor/edPrefab.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crText.h"
#include "Pelgin/editor/edDraw.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTextures.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Terrain;

namespace EDIT {

namespace {

// Keeps the heights twice: the source arrays stay as loaded or copied, and MoveTo derives the
// working arrays from them by shifting and then blending. LoadFromText and CopyFromTerrain fill
// both and fix m_nBase, the level that blending sinks to and that an unsnapped stamp subtracts.
// Stamp backs up the terrain grids, writes heights, then types, builds the undo entry and finally
// announces the changed box. A snapped stamp replaces the ground with source heights, while an
// unsnapped one adds working heights through Bounds and WalkBlit. Positions are in world units and
// arrays are indexed by cell, row by row, with kPrefabTile converting between them.
constexpr int32_t kPrefabTile = Terrain::kHeightTile;
constexpr float kPi = 3.14159265358979f;

// The 64-bit argument lets a height and an offset be summed without wrapping before the cut: 65000
// + 1000 becomes 65535 and 200 - 500 becomes 0.
uint16_t ClampU16(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, 65535)); }

Terrain* PrefabTerrainOf(Pelgin::Realm* pRealm) { return pRealm ? pRealm->GetTerrain() : nullptr; }

// target +/- radius in 64 bits, clipped to the type map's extent: the sum
// overflows 32 bits for radii near the top of the range.
Box DiscBox(const Point& target, int32_t nRadius, const Terrain& t)
{
  const int64_t xMax = int64_t(t.m_nTypeMapWidth) * kPrefabTile, yMax = int64_t(t.m_nTypeMapHeight) * kPrefabTile;
  auto clip = [](int64_t v, int64_t hi) { return int32_t(std::clamp<int64_t>(v, 0, hi)); };
  // On a map 3000 units wide, a target at x 200 with radius 500 gives 0 to 700.
  return Box(Point(clip(int64_t(target.x) - nRadius, xMax), clip(int64_t(target.y) - nRadius, yMax), InvalidZ),
             Point(clip(int64_t(target.x) + nRadius, xMax), clip(int64_t(target.y) + nRadius, yMax), InvalidZ));
}

// The integer bounds of the w x h rectangle turned by -a degrees and scaled by k.
struct BlitBounds
{
  // These start at 0 because the rectangle's corner (0, 0) stays there under any turn or scale, so
  // Bounds only has to fold in the other three corners.
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t HalfX() const { return (x1 - x0) / 2; }
  int32_t HalfY() const { return (y1 - y0) / 2; }
};

// Rounds outward, so a partly covered cell is still inside the bounds. A 10 x 4 rectangle at angle
// 0 and scale 1.5 gives x 0 to 15 and y 0 to 6.
BlitBounds Bounds(int32_t w, int32_t h, float fAngle, float k)
{
  k = std::clamp(k, 1.0f / 64.0f, 64.0f);
  float a = fAngle * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  BlitBounds b;
  const float kCorners[3][2] = {{float(w), 0.0f}, {float(w), float(h)}, {0.0f, float(h)}};
  for (const auto& p : kCorners) {
    float x = (p[0] * c + p[1] * s) * k, y = (p[1] * c - p[0] * s) * k;
    b.x0 = std::min(b.x0, int32_t(std::floor(x)));
    b.y0 = std::min(b.y0, int32_t(std::floor(y)));
    b.x1 = std::max(b.x1, int32_t(std::ceil(x)));
    b.y1 = std::max(b.y1, int32_t(std::ceil(y)));
  }
  return b;
}

// Walks the destination cells of a turned and scaled blit centred on cell
// (cx, cy) of a gw x gh grid; fn gets the destination index and the source
// position in prefab cells.
template <class Fn>
void WalkBlit(const BlitBounds& b, int32_t cx, int32_t cy, int32_t gw, int32_t gh, float fAngle, float k, Fn fn)
{
  float a = fAngle * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  // Only the part that lands on the grid is walked: a large scale would
  // otherwise walk far beyond it.
  const int64_t dy = int64_t(cy) - b.HalfY() - b.y0, dx = int64_t(cx) - b.HalfX() - b.x0;
  // x and y count from the rectangle's own origin, and dx and dy carry them onto the grid. For
  // bounds of 0 to 10 centred on column 2, dx is 2 - 5 = -3, so x starts at 3 and the first column
  // visited is 0.
  const int64_t y0 = std::max<int64_t>(b.y0, -dy), y1 = std::min<int64_t>(b.y1, gh - dy);
  const int64_t x0 = std::max<int64_t>(b.x0, -dx), x1 = std::min<int64_t>(b.x1, gw - dx);
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      int64_t row = y + dy, col = x + dx;
      // Works from the destination back to the source, so each visited cell is looked up once and
      // enlarging leaves no holes between source cells. The test below is written as a negated
      // "less than" so that NaN is skipped too.
      float u = (float(x) / k) * c + (float(y) / k) * s, v = (float(y) / k) * c - (float(x) / k) * s;
      // Far outside every array (and safe to turn into integers).
      if (!(std::fabs(u) < 1e9f && std::fabs(v) < 1e9f))
        continue;
      fn(size_t(row) * size_t(gw) + size_t(col), u, v);
    }
}

} // namespace

void EditorPrefab::Reset()
{
  Clear();
  // The unset height matters: m_nOffset is not touched here, and MoveTo zeroes it only when the
  // old position has InvalidZ. With a real height here, a newly loaded prefab would inherit the
  // previous one's shift.
  m_Pos = Point(0, 0, InvalidZ);
  m_fAngle = 0.0f;
  m_fScale = 1.0f;
  m_nTransparent = Pelgin::GetTerrainTypeIndex("RandomMap", nullptr);
}

void EditorPrefab::Clear()
{
  // Swapping with a temporary gives the memory back, which clear() would not do.
  for (std::vector<uint16_t>* p : {&m_Work, &m_Src, &m_VisWork, &m_VisSrc})
    std::vector<uint16_t>().swap(*p);
  std::vector<uint8_t>().swap(m_Types);
  m_nW = m_nH = m_nTW = m_nTH = 0;
  m_bEmpty = true;
}

bool EditorPrefab::LoadFromText(const char* pHeights, const Point& size, const char* pVisible, const char* pTypes,
                                const Point& typeSize)
{
  Clear();
  Reset();
  const Terrain* pTerrain = PrefabTerrainOf(Pelgin::GetRealm());
  int32_t nMaxW = pTerrain ? pTerrain->m_nHeightMapWidth : Terrain::kMaxSamples;
  int32_t nMaxH = pTerrain ? pTerrain->m_nHeightMapHeight : Terrain::kMaxSamples;
  // Types are held to the height map's limits as well. The refusal comes before anything is
  // allocated but after the reset, so a failed load also drops the prefab held before.
  if (size.x <= 0 || size.y <= 0 || typeSize.x <= 0 || typeSize.y <= 0 || size.x > nMaxW || size.y > nMaxH ||
      typeSize.x > nMaxW || typeSize.y > nMaxH)
    return false;
  size_t uCells = size_t(size.x) * size_t(size.y), uTypes = size_t(typeSize.x) * size_t(typeSize.y);
  m_Work.assign(uCells, 0);
  m_VisWork.assign(uCells, 0);
  m_Types.assign(uTypes, 0);
  // The decoder's limits are in bytes: two for each height, one for each type.
  Corvel::Base64Decode(pHeights ? pHeights : "", m_Work.data(), uint32_t(uCells * 2));
  Corvel::Base64Decode(pVisible ? pVisible : "", m_VisWork.data(), uint32_t(uCells * 2));
  Corvel::Base64Decode(pTypes ? pTypes : "", m_Types.data(), uint32_t(uTypes));
  m_Src = m_Work;
  m_VisSrc = m_VisWork;
  m_nW = size.x;
  m_nH = size.y;
  m_nTW = typeSize.x;
  m_nTH = typeSize.y;
  // The lowest source height also serves as the base of the visible heights. Cells that a short
  // text left at 0 count, so such a load has base 0. The size checks guarantee at least one
  // element to dereference.
  m_nBase = *std::min_element(m_Src.begin(), m_Src.end());
  m_bEmpty = false;
  return true;
}

void EditorPrefab::CopyFromTerrain(const Terrain& t, const Box& box)
{
  Clear();
  // The minimum is clipped first and the extent measured from it, so a box hanging over the low
  // edge shrinks instead of shifting. A box from 600 to 1500 gives dx 900, centre 1050, first cell
  // 2 and three cells.
  int32_t x0 = std::max(box.min.x, 0), y0 = std::max(box.min.y, 0);
  int32_t dx = std::max(box.max.x - x0, 0), dy = std::max(box.max.y - y0, 0);
  m_Pos = Point(dx / 2 + x0, dy / 2 + y0, InvalidZ);
  int32_t cx = x0 / kPrefabTile, cy = y0 / kPrefabTile;
  // Only cells on the grids are copied; the caller keeps the box on the map.
  m_nW = m_nTW = std::min(dx / kPrefabTile, std::max(t.m_nTypeMapWidth - cx, 0));
  m_nH = m_nTH = std::min(dy / kPrefabTile, std::max(t.m_nTypeMapHeight - cy, 0));
  m_Work.resize(size_t(m_nW) * m_nH);
  m_VisWork.resize(m_Work.size());
  m_Types.resize(m_Work.size());
  for (int32_t r = 0; r < m_nH; ++r)
    for (int32_t c = 0; c < m_nW; ++c) {
      size_t k = size_t(r) * m_nW + c;
      m_Work[k] = t.m_pHeightMap[size_t(cy + r) * t.m_nHeightMapWidth + cx + c];
      m_VisWork[k] = t.m_pVisHeightMap[size_t(cy + r) * t.m_nHeightMapWidth + cx + c];
      m_Types[k] = t.m_pTypeMap[size_t(cy + r) * t.m_nTypeMapWidth + cx + c];
    }
  m_Src = m_Work;
  m_VisSrc = m_VisWork;
  // A box without a whole cell leaves the arrays empty, and min_element would then return end(),
  // which must not be read.
  m_nBase = m_Src.empty() ? 0 : *std::min_element(m_Src.begin(), m_Src.end());
  m_bEmpty = false;
}

bool EditorPrefab::EncodeToText(PrefabTexts& out) const
{
  if (m_bEmpty)
    return false;
  // The working heights go out, so a prefab that MoveTo has shifted or blended is saved in that
  // state. Straight after CopyFromTerrain they still equal the source.
  out.heights = Corvel::Base64Encode(m_Work.data(), uint32_t(m_Work.size() * 2), true);
  out.visibleHeights = Corvel::Base64Encode(m_VisWork.data(), uint32_t(m_VisWork.size() * 2), true);
  out.types = Corvel::Base64Encode(m_Types.data(), uint32_t(m_Types.size()), true);
  out.size = Point(m_nW, m_nH, InvalidZ);
  out.typeSize = Point(m_nTW, m_nTH, InvalidZ);
  out.worldSize = Point(m_nW * kPrefabTile, m_nH * kPrefabTile, InvalidZ);
  out.position = m_Pos;
  return true;
}

void EditorPrefab::Rebuild(std::vector<uint16_t>& work, const std::vector<uint16_t>& src) const
{
  // Starting from the source each time keeps moves reversible: a height cut at 65535 comes back
  // when the offset falls, and blending is not applied on top of earlier blending.
  work.resize(src.size());
  for (size_t i = 0; i < src.size(); ++i)
    work[i] = ClampU16(int64_t(src[i]) + m_nOffset);
}

// Edge bands sink along a quarter sine to the base height: rows by a depth
// from the width, columns by one from the height.
void EditorPrefab::Blend(std::vector<uint16_t>& work) const
{
  const int32_t w = m_nW, h = m_nH;
  // Below 30 cells in either direction nothing is blended. A width of 60 gives a band of 10, and
  // from 90 on it stays at 15.
  if (w / 6 < 5 || h / 6 < 5)
    return;
  const int32_t b1 = std::min(w / 6, 15), b2 = std::min(h / 6, 15);
  auto mix = [&](size_t to, size_t from, float f) {
    // Only the part above the base is scaled: base 1000, a source cell of 3000 and f = 0.7071 give
    // 2414. m_nBase does not follow m_nOffset, so the outermost cells (f = 0) land on the
    // unshifted base, and an unsnapped stamp at scale 1 adds nothing there.
    work[to] = ClampU16(int64_t((float(work[from]) - float(m_nBase)) * f + float(m_nBase)));
  };
  // i must rise. The far band contains its own source row, h - b1, and reaches it only in the last
  // step, i = b1 - 1; going the other way would lower that row first and feed the lowered values
  // to the rest. The column pass depends on the same order.
  for (int32_t i = 0; i < b1; ++i) {
    float f = std::sin(float(i) * (kPi / 2) / float(b1));
    for (int32_t c = 0; c < w; ++c) {
      mix(size_t(i) * w + c, size_t(b1) * w + c, f);
      mix(size_t(h - 1 - i) * w + c, size_t(h - b1) * w + c, f);
    }
  }
  // Works on the result of the row pass, so cells in the corners are sunk by both factors.
  for (int32_t i = 0; i < b2; ++i) {
    float f = std::sin(float(i) * (kPi / 2) / float(b2));
    for (int32_t r = 0; r < h; ++r) {
      mix(size_t(r) * w + i, size_t(r) * w + b2, f);
      mix(size_t(r) * w + (w - 1 - i), size_t(r) * w + (w - b2), f);
    }
  }
}

void EditorPrefab::MoveTo(const Point& p)
{
  // The old height has to be read before m_Pos is replaced. The first placement only sets the
  // reference; going from z 500 to 700 after it raises the offset by 200. A target without a
  // height keeps the offset, but the move after that one starts again from 0.
  if (m_Pos.z == InvalidZ)
    m_nOffset = 0;
  else if (p.z != InvalidZ)
    m_nOffset = int32_t(std::clamp<int64_t>(int64_t(m_nOffset) + p.z - m_Pos.z, -65535, 65535));
  m_Pos = p;
  if (m_bEmpty)
    return;
  Rebuild(m_Work, m_Src);
  Rebuild(m_VisWork, m_VisSrc);
  Blend(m_Work);
  Blend(m_VisWork);
}

uint8_t EditorPrefab::TypeAt(int32_t r, int32_t c, bool& bInside) const
{
  // The 0 returned outside the array looks like type index 0, so callers have to test bInside.
  bInside = r >= 0 && c >= 0 && r < m_nTH && c < m_nTW;
  return bInside ? m_Types[size_t(r) * m_nTW + c] : 0;
}

void EditorPrefab::StampHeights(Terrain& t, bool bSnap, Box& box) const
{
  const int32_t cx = m_Pos.x / kPrefabTile, cy = m_Pos.y / kPrefabTile, W = t.m_nHeightMapWidth, H = t.m_nHeightMapHeight;
  if (bSnap) {
    for (int32_t r = 0; r < m_nH; ++r)
      for (int32_t c = 0; c < m_nW; ++c) {
        bool bInside = false;
        uint8_t uType = TypeAt(r, c, bInside);
        // Centres the array on the position's cell: five columns around column 10 cover 8 to 12.
        // The 64-bit sums may go negative, and such cells are skipped one by one.
        int64_t row = int64_t(cy) - m_nH / 2 + r, col = int64_t(cx) - m_nW / 2 + c;
        // A height cell that the type array does not reach has no type to hide it, so its height
        // is written.
        if ((bInside && uType == m_nTransparent) || row < 0 || col < 0 || row >= H || col >= W)
          continue;
        t.m_pHeightMap[size_t(row) * W + col] = m_Src[size_t(r) * m_nW + c];
        t.m_pVisHeightMap[size_t(row) * W + col] = m_VisSrc[size_t(r) * m_nW + c];
      }
    // Whole cells around every vertex written, types included.
    int32_t hx = std::max(m_nW, m_nTW) / 2 + 1, hy = std::max(m_nH, m_nTH) / 2 + 1;
    box = Box(Point((cx - hx) * kPrefabTile, (cy - hy) * kPrefabTile, InvalidZ),
              Point((cx + hx) * kPrefabTile, (cy + hy) * kPrefabTile, InvalidZ));
    return;
  }
  const BlitBounds b = Bounds(m_nW, m_nH, m_fAngle, m_fScale);
  const float k = m_fScale;
  auto blit = [&](uint16_t* pGrid, const std::vector<uint16_t>& s) {
    WalkBlit(b, cx, cy, W, H, m_fAngle, k, [&](size_t to, float u, float v) {
      int32_t i = int32_t(std::floor(u)), j = int32_t(std::floor(v));
      if (i < 0 || j < 0 || i >= m_nW || j >= m_nH)
        return;
      float fu = u - float(i), fv = v - float(j);
      auto at = [&](int32_t jj, int32_t ii) {
        // Past the last row or column the cell stands in for its missing neighbour, which keeps
        // the interpolation inside the array.
        return float(s[size_t(jj < m_nH ? jj : j) * m_nW + size_t(ii < m_nW ? ii : i)]);
      };
      float f = (at(j, i + 1) * fu + at(j, i) * (1 - fu)) * (1 - fv) + (at(j + 1, i + 1) * fu + at(j + 1, i) * (1 - fu)) * fv;
      int64_t v16 = int64_t(uint16_t(std::clamp(f, 0.0f, 65535.0f)));
      // Heights count relative to the base: at scale 1 with base 1000, a working height of 1200
      // over ground at 5000 gives 5200. The sum is limited before it is narrowed, so it cannot
      // wrap.
      pGrid[to] = uint16_t(std::clamp<int64_t>(int64_t(float(v16) * k) + pGrid[to] - m_nBase, 0, 64999));
    });
  };
  blit(t.m_pHeightMap, m_Work);
  blit(t.m_pVisHeightMap, m_VisWork);
  box = Box(Point((cx - b.HalfX() - 1) * kPrefabTile, (cy - b.HalfY() - 1) * kPrefabTile, InvalidZ),
            Point((cx + b.HalfX() + 1) * kPrefabTile, (cy + b.HalfY() + 1) * kPrefabTile, InvalidZ));
}

void EditorPrefab::StampTypes(Terrain& t, bool bSnap) const
{
  const int32_t cx = m_Pos.x / kPrefabTile, cy = m_Pos.y / kPrefabTile, TW = t.m_nTypeMapWidth, TH = t.m_nTypeMapHeight;
  auto put = [&](size_t k, uint8_t uType) { t.m_pTypeMap[k] = t.m_pVisTypeMap[k] = uType; };
  if (bSnap) {
    for (int32_t r = 0; r < m_nTH; ++r)
      for (int32_t c = 0; c < m_nTW; ++c) {
        uint8_t uType = m_Types[size_t(r) * m_nTW + c];
        int64_t row = int64_t(cy) - m_nTH / 2 + r, col = int64_t(cx) - m_nTW / 2 + c;
        if (uType != m_nTransparent && row >= 0 && col >= 0 && row < TH && col < TW)
          put(size_t(row) * TW + size_t(col), uType);
      }
    return;
  }
  // Transparent cells keep the ground's type here, although the unsnapped branch of StampHeights
  // adds their heights without looking at types.
  WalkBlit(Bounds(m_nW, m_nH, m_fAngle, m_fScale), cx, cy, TW, TH, m_fAngle, m_fScale, [&](size_t to, float u, float v) {
    bool bInside = false;
    uint8_t uType = TypeAt(int32_t(v), int32_t(u), bInside);
    if (bInside && uType != m_nTransparent)
      put(to, uType);
  });
}

Box EditorPrefab::Stamp(const Point& p, bool bSnap, Pelgin::Realm* pRealm, IUndoQueue* pQueue)
{
  Terrain* pTerrain = PrefabTerrainOf(pRealm);
  if (m_bEmpty || !pTerrain || !pTerrain->IsInitialised())
    return Box(Point(0, 0, InvalidZ), Point(0, 0, InvalidZ));
  // p counts only when snapping; otherwise the stamp lands where MoveTo last put the prefab. The
  // turn and scale are dropped from the prefab itself, not just for this stamp.
  if (bSnap) {
    MoveTo(p);
    m_fScale = 1.0f;
    m_fAngle = 0.0f;
  }
  Terrain& t = *pTerrain;
  // The backups are taken at the terrain's present size.
  size_t uVerts = size_t(t.m_nHeightMapWidth) * t.m_nHeightMapHeight;
  size_t uWater = size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight;
  size_t uTypes = size_t(t.m_nTypeMapWidth) * t.m_nTypeMapHeight;
  // These copies must exist before StampHeights writes through the same pointers, because the undo
  // entry is built from the old and the new grids together. Water is passed along although nothing
  // here changes it.
  std::vector<uint16_t> heights(t.m_pHeightMap, t.m_pHeightMap + uVerts);
  std::vector<uint16_t> visible(t.m_pVisHeightMap, t.m_pVisHeightMap + uVerts);
  std::vector<uint16_t> water(t.m_pWaterMap, t.m_pWaterMap + uWater);
  Box box;
  StampHeights(t, bSnap, box);
  EditOpPtr op = CreateHeightEditOp(heights.data(), visible.data(), water.data(), t.m_pHeightMap, t.m_pVisHeightMap,
                                    t.m_pWaterMap, box, t.m_nMapWidth, t.m_nMapHeight);
  if (!Pelgin::Var::config::NoTerrainTypes) {
    // Taken before StampTypes for the same reason. With terrain types switched off, the entry
    // covers heights alone.
    std::vector<uint8_t> queried(t.m_pTypeMap, t.m_pTypeMap + uTypes);
    std::vector<uint8_t> painted(t.m_pVisTypeMap, t.m_pVisTypeMap + uTypes);
    StampTypes(t, bSnap);
    EditOpPtr types = CreateTypeGridsEditOp(queried.data(), painted.data(), t.m_pTypeMap, t.m_pVisTypeMap, box,
                                            t.m_nMapWidth, t.m_nMapHeight);
    op = CreateTupleEditOp(op, types);
  }
  // The grids were written directly, so the terrain and then the realm are told here, once heights
  // and types are both in place.
  t.m_uHeightCacheWord.store(0xffff);
  t.InvalidateTypeRect(box);
  t.InvalidateHeightRect(box);
  t.InvalidatePassRect(box);
  pRealm->OnBoxChanged(box, 0xFFFFFFFFu);
  if (pQueue && op)
    pQueue->Push(op);
  return box;
}

bool EditorPrefab::ContainsPoint(const Point& p, bool bTyped) const
{
  const int32_t hw = m_nW * kPrefabTile / 2, hh = m_nH * kPrefabTile / 2;
  if (bTyped) {
    // The typed test ignores turn and scale. It must precede the divisions, which round toward
    // zero and would put a point just outside the low edge into cell 0. With four columns at x
    // 3000, x 2400 falls in column 0 and 3599 in column 3.
    if (p.x < m_Pos.x - hw || p.x >= m_Pos.x + hw || p.y < m_Pos.y - hh || p.y >= m_Pos.y + hh)
      return false;
    bool bInside = false;
    uint8_t uType = TypeAt((m_nTH * kPrefabTile / 2 - m_Pos.y + p.y) / kPrefabTile, (m_nTW * kPrefabTile / 2 - m_Pos.x + p.x) / kPrefabTile,
                           bInside);
    // A cell beyond a smaller type array holds nothing of the prefab.
    return bInside && uType != m_nTransparent;
  }
  float fScale = m_fScale > 0.0f ? m_fScale : 1.0f;
  // Instead of turning the rectangle, the point is taken back into the prefab's own frame,
  // unscaled and then turned by the negative angle, cut to whole degrees. The half-open ranges
  // make a cleared prefab, with hw and hh at 0, contain nothing.
  int32_t x = int32_t(float(p.x - m_Pos.x) / fScale), y = int32_t(float(p.y - m_Pos.y) / fScale);
  float b = -float(int32_t(m_fAngle)) * kPi / 180.0f;
  int32_t xr = int32_t(float(x) * std::cos(b) - float(y) * std::sin(b));
  int32_t yr = int32_t(float(y) * std::cos(b) + float(x) * std::sin(b));
  return -hw <= xr && xr < hw && -hh <= yr && yr < hh;
}

void EditorPrefab::TransformPlacement(const Terrain* pTerrain, const Point& pos, int32_t& nAngle, Point& axis,
                                      int32_t& nScale, const Point& origin, Point& out) const
{
  Point d(pos.x - origin.x, pos.y - origin.y, 0);
  // The height difference counts only when both heights are known; otherwise the object is placed
  // directly on the ground.
  if (pos.z != InvalidZ && origin.z != InvalidZ)
    d.z = pos.z - origin.z;
  float a = m_fAngle * kPi / 180.0f;
  Point r(int32_t((float(d.x) * std::cos(a) - float(d.y) * std::sin(a)) * m_fScale),
          int32_t((float(d.x) * std::sin(a) + float(d.y) * std::cos(a)) * m_fScale), int32_t(float(d.z) * m_fScale));
  nScale = int32_t(float(nScale) * m_fScale);
  Point newAxis;
  int32_t nNewAngle = 0;
  // Degrees times 60 gives arc-minutes, so 90 degrees becomes 5400 about the vertical axis. The
  // results go to separate locals because axis and nAngle are inputs of the same call.
  Corvel::ComposeRotations(axis, nAngle, Point(0, 0, 4096), int32_t(m_fAngle * 60.0f), newAxis, nNewAngle);
  axis = newAxis;
  nAngle = nNewAngle;
  // z starts as the scaled height above the ground: an object 200 above the origin at scale 1.5
  // ends 300 above the visible ground at its new place. Without a terrain it stays that bare
  // offset.
  out = Point(m_Pos.x + r.x, m_Pos.y + r.y, r.z);
  if (pTerrain && pTerrain->IsInitialised())
    out.z += pTerrain->SampleHeight(out, pTerrain->m_pVisHeightMap, pTerrain->m_nHeightMapWidth,
                                    pTerrain->m_nHeightMapHeight, kPrefabTile);
}

void EditorPrefab::CopyTypeDisc(Pelgin::Realm* pRealm, const Point& target, const Point& source, int32_t nRadius,
                                float fAngle) const
{
  Terrain* pTerrain = PrefabTerrainOf(pRealm);
  if (m_bEmpty || !pTerrain || !pTerrain->IsInitialised() || nRadius < 0)
    return;
  Terrain& t = *pTerrain;
  // Whole cells: a radius below 300 gives R = 0, and only the target's own cell passes the circle
  // test.
  const int64_t R = nRadius / kPrefabTile, tx = target.x / kPrefabTile, ty = target.y / kPrefabTile;
  // The offsets are clipped to the map before walking, so a huge radius costs
  // no more than the map's own cells.
  const int64_t i0 = std::max(-R - 1, -tx), i1 = std::min(R + 1, int64_t(t.m_nTypeMapWidth) - 1 - tx);
  const int64_t j0 = std::max(-R - 1, -ty), j1 = std::min(R + 1, int64_t(t.m_nTypeMapHeight) - 1 - ty);
  // source is measured from the prefab's centre, so (0, 0) reads around the middle cell of the
  // type array.
  const float sx = float(source.x / kPrefabTile + m_nTW / 2), sy = float(source.y / kPrefabTile + m_nTH / 2);
  const float a = -fAngle * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  for (int64_t j = j0; j <= j1; ++j)
    for (int64_t i = i0; i <= i1; ++i) {
      if (i * i + j * j > R * R)
        continue;
      float fx = float(i) * c + float(j) * s + sx, fy = float(j) * c - float(i) * s + sy;
      bool bInside = false;
      if (!(std::fabs(fx) < 1e9f && std::fabs(fy) < 1e9f))
        continue;
      uint8_t uType = TypeAt(int32_t(fy), int32_t(fx), bInside);
      const size_t k = size_t(ty + j) * size_t(t.m_nTypeMapWidth) + size_t(tx + i);
      if (bInside)
        t.m_pTypeMap[k] = t.m_pVisTypeMap[k] = uType;
    }
  Box box = DiscBox(target, nRadius, t);
  t.InvalidateTypeRect(box);
  pRealm->OnBoxChanged(box, 0x40);
}

void EditorPrefab::Draw(const Pelgin::Terrain& terrain) const
{
  // DrawHeightField gets a bare pointer, so the array is checked against the dimensions first.
  if (m_bEmpty || m_VisWork.size() < size_t(std::max(m_nW, 0)) * size_t(std::max(m_nH, 0)))
    return;
  DrawHeightField(terrain, m_Pos, m_fAngle, m_fScale, m_nW, m_nH, m_VisWork.data(), -m_nBase);
}

void EditorPrefab::GetCorners(Point (&out)[4]) const
{
  const float hw = float(m_nW * kPrefabTile / 2), hh = float(m_nH * kPrefabTile / 2);
  const float a = m_fAngle * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  // Listed in order around the rectangle, so neighbouring entries share an edge. For 4 x 2 cells
  // at the origin turned by 90 degrees, the first corner (-600, -300) becomes (300, -600).
  const float kCorners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  for (int k = 0; k < 4; ++k) {
    float x = kCorners[k][0] * c - kCorners[k][1] * s, y = kCorners[k][0] * s + kCorners[k][1] * c;
    out[k] = Point(m_Pos.x + int32_t(x * m_fScale), m_Pos.y + int32_t(y * m_fScale), InvalidZ);
  }
}

} // namespace EDIT
