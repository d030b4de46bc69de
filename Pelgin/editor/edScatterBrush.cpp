// The scatter brush's strokes: the grid draws, the pass over the swept area,
// the release that commits the placement and its undo record.
#include "Pelgin/editor/edScatterBrush.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crRandom.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTextures.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

namespace {

// World units per marker cell, per terrain type cell, and the strip along the map border in which
// no point is scattered.
constexpr int32_t kCell = 100;
constexpr int32_t kTypeCell = 300;
constexpr int32_t kEdgeMargin = 1000;
// Virtual-key codes (named apart from the paint brushes', which share a batch).
constexpr int32_t kScatterKeyControl = 0x11, kScatterKeyLShift = 0xA0, kScatterKeyRShift = 0xA1;

// One table for the whole file: a press refills it through SeedGridRandom and GridRandom only
// reads it, so a new seed changes the draws of all users.
uint32_t s_GridTable[100];
uint32_t (*s_pfnSeedSource)() = nullptr;

// The stroke's lists keep handles, not pointers, since an object may end between two mouse events.
// Null for a zero handle, one that no longer resolves, or an object already done.
GameObject* Live(Pelgin::Handle h)
{
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  GameObject* pObject = pHandles && h ? pHandles->Resolve(h) : nullptr;
  return pObject && !pObject->IsDone() ? pObject : nullptr;
}

// Positions used as map keys all carry InvalidZ, so an object's height plays no part in finding it
// again.
Point XY(const Point& p) { return Point(p.x, p.y, InvalidZ); }

} // namespace

// With a record, only its box is zeroed, which relies on every stamp into the grid having been
// entered there. Without one the whole grid is zeroed.
void ClearMarkers(float* pGrid, int32_t W, int32_t H, MarkedCells* pMarked)
{
  if (!pGrid || W <= 0 || H <= 0)
    return;
  if (!pMarked) {
    std::fill_n(pGrid, size_t(W) * size_t(H), 0.0f);
    return;
  }
  int32_t x0 = std::max(pMarked->x0, 0), x1 = std::min(pMarked->x1, W - 1);
  int32_t y0 = std::max(pMarked->y0, 0), y1 = std::min(pMarked->y1, H - 1);
  // The test on x is repeated in the loop condition because an empty box would otherwise give a
  // negative count.
  for (int32_t j = y0; x0 <= x1 && j <= y1; ++j)
    std::fill_n(pGrid + size_t(j) * size_t(W) + size_t(x0), size_t(x1 - x0 + 1), 0.0f);
  // The count outlives the reset of the box and goes up by one with each clear that uses the
  // record.
  uint32_t uClears = pMarked->uClears + 1;
  *pMarked = MarkedCells();
  pMarked->uClears = uClears;
}

namespace {

// The x range, relative to the segment's start, of the points of the line
// y = fPy (also relative) within fR of the segment 0 -> (fDx, fDy): the
// union of the two end discs' and the band's ranges, one interval since the
// capsule is convex. False when the line misses it.
bool CapsuleRowRange(double fPy, double fDx, double fDy, double fR, double& fLo, double& fHi)
{
  // An inverted infinite range means empty, so the first disc or band found sets both ends.
  fLo = HUGE_VAL;
  fHi = -HUGE_VAL;
  if (fR < 0)
    return false;
  auto disc = [&](double fCx, double fCy) {
    const double e = fPy - fCy;
    if (std::abs(e) > fR)
      return;
    const double h = std::sqrt(fR * fR - e * e);
    fLo = std::min(fLo, fCx - h);
    fHi = std::max(fHi, fCx + h);
  };
  // For a segment from (0, 0) to (1000, 0), radius 500 and the line y = 300, the discs give
  // -400..400 and 600..1400, the band gives 0..1000, and the union is -400..1400.
  disc(0, 0);
  disc(fDx, fDy);
  const double fLen2 = fDx * fDx + fDy * fDy;
  if (fLen2 <= 0)
    return fLo <= fHi;
  double lo = -HUGE_VAL, hi = HUGE_VAL;
  // The divisor may be negative and swap the two bounds, so they are sorted before narrowing the
  // band.
  auto keep = [&](double u, double v) {
    lo = std::max(lo, std::min(u, v));
    hi = std::min(hi, std::max(u, v));
  };
  // Within fR of the line: |x dy - y dx| <= fR |d|.
  const double fReach = fR * std::sqrt(fLen2);
  if (fDy != 0)
    keep((fPy * fDx - fReach) / fDy, (fPy * fDx + fReach) / fDy);
  else if (std::abs(fPy) > fR)
    hi = -HUGE_VAL;
  // Projecting inside the segment: 0 <= x dx + y dy <= |d|^2.
  if (fDx != 0)
    keep(-fPy * fDy / fDx, (fLen2 - fPy * fDy) / fDx);
  else if (fPy * fDy < 0 || fPy * fDy > fLen2)
    hi = -HUGE_VAL;
  if (lo <= hi) {
    fLo = std::min(fLo, lo);
    fHi = std::max(fHi, hi);
  }
  return fLo <= fHi;
}

// Column of a world x, rounded down or up and held within [nLow, nHigh]
// (the double may lie far outside an int's range).
int32_t ColumnAt(double fX, bool bUp, int32_t nLow, int32_t nHigh)
{
  // 250 gives column 2 rounded down and 3 rounded up. The clamp comes before the cast, since
  // casting an infinite or huge double to int is undefined.
  const double fCol = bUp ? std::ceil(fX / kCell) : std::floor(fX / kCell);
  return int32_t(std::clamp(fCol, double(nLow), double(nHigh)));
}

} // namespace

// Sets to 1 the cells whose point (i * 100, j * 100) lies within the radius of the segment, and
// leaves the others as they are; clearing is the caller's task. pMarked grows to cover the tested
// box for a later ClearMarkers. pStamped receives, row by row, the range in which cells were newly
// set.
void StampMarkerSegment(float* pGrid, int32_t W, int32_t H, const Point& a, const Point& b, int32_t nRadius,
                        MarkedCells* pMarked, StampedRows* pStamped)
{
  if (pStamped)
    pStamped->Reset();
  if (!pGrid || W <= 0 || H <= 0 || nRadius < 0)
    return;
  int32_t x0 = std::max((std::min(a.x, b.x) - nRadius) / kCell, 0);
  int32_t y0 = std::max((std::min(a.y, b.y) - nRadius) / kCell, 0);
  int32_t x1 = std::min((std::max(a.x, b.x) + nRadius) / kCell, W - 1);
  int32_t y1 = std::min((std::max(a.y, b.y) + nRadius) / kCell, H - 1);
  if (x0 > x1 || y0 > y1)
    return;
  if (pMarked) {
    // x1 below x0 marks an empty record, whose corners must not enter the union.
    if (pMarked->x1 < pMarked->x0) {
      pMarked->x0 = x0, pMarked->y0 = y0, pMarked->x1 = x1, pMarked->y1 = y1;
    } else {
      pMarked->x0 = std::min(pMarked->x0, x0), pMarked->y0 = std::min(pMarked->y0, y0);
      pMarked->x1 = std::max(pMarked->x1, x1), pMarked->y1 = std::max(pMarked->y1, y1);
    }
  }
  if (pStamped) {
    pStamped->y0 = y0;
    // {1, 0} is an empty range, first above last, and stays so for rows the capsule misses.
    pStamped->rows.assign(size_t(y1 - y0 + 1), {1, 0});
  }
  Point sa(a.x, a.y), sb(b.x, b.y);
  // The exact test measures to a nearest point rounded toward a, less than
  // 1.5 units from the true one. A cell whose true distance (in doubles)
  // lies further than that inside or outside the radius is decided without
  // it; outside, only below 60,000 units, where the integer root is exact.
  const double fDx = double(b.x) - a.x, fDy = double(b.y) - a.y, fLen2 = fDx * fDx + fDy * fDy;
  // With radius 500, a cell at 498 or nearer is set outright and one at 503 or further is passed
  // over; those between go to the integer test. For radii up to 2, fIn2 is -1 and nothing is
  // accepted without that test.
  const double fIn = nRadius - 2.0, fOut = nRadius + 3.0;
  const double fIn2 = fIn > 0 ? fIn * fIn : -1.0, fOut2 = fOut * fOut, fExact2 = 60000.0 * 60000.0;
  auto distance2 = [&](double fPx, double fPy) {
    const double t = fLen2 > 0 ? std::clamp((fPx * fDx + fPy * fDy) / fLen2, 0.0, 1.0) : 0.0;
    const double fEx = fPx - t * fDx, fEy = fPy - t * fDy;
    return fEx * fEx + fEy * fEy;
  };
  // Cells near the circle's rim, one at a time.
  auto testCells = [&](float* pRow, int32_t j, int32_t iFrom, int32_t iTo, std::pair<int32_t, int32_t>& set) {
    const double fPy = double(j) * kCell - a.y;
    for (int32_t i = iFrom; i <= iTo; ++i) {
      // A cell already set is skipped so that it does not count as newly stamped.
      if (pRow[i] == 1.0f)
        continue;
      const double fD2 = distance2(double(i) * kCell - a.x, fPy);
      bool bIn = fD2 <= fIn2;
      if (!bIn && (fD2 < fOut2 || fD2 >= fExact2)) {
        int64_t d2 = Corvel::DistSegmentToPt2D2(sa, sb, Point(i * kCell, j * kCell));
        bIn = int64_t(Corvel::ISqrt64(uint64_t(d2))) <= nRadius;
      }
      if (bIn) {
        pRow[i] = 1.0f;
        set.first = std::min(set.first, i);
        set.second = std::max(set.second, i);
      }
    }
  };
  // A row is written as a span: cells surely inside the radius (by a unit
  // of margin beyond what the test above decides alone) are filled at once,
  // cells surely outside are passed over, and the few between tested. Far
  // cells take the exact test there: where the box reaches them (a corner,
  // distance being convex), every cell outside the inner span is tested.
  bool bFar = false;
  for (int32_t j : {y0, y1})
    for (int32_t i : {x0, x1})
      bFar = bFar || distance2(double(i) * kCell - a.x, double(j) * kCell - a.y) >= 0.99 * fExact2;
  for (int32_t j = y0; j <= y1; ++j) {
    float* pRow = pGrid + size_t(j) * size_t(W);
    const double fPy = double(j) * kCell - a.y;
    // Starts inverted, so that the first cell set gives both ends and an untouched row stays
    // empty.
    std::pair<int32_t, int32_t> set(x1 + 1, x0 - 1);
    double fLo = 0, fHi = 0;
    int32_t iOutLo = x0, iOutHi = x1;
    if (!bFar) {
      if (!CapsuleRowRange(fPy, fDx, fDy, fOut + 1.0, fLo, fHi))
        continue;
      // The outer span is rounded outward and the inner one, below, inward, so a doubtful cell
      // falls between them and is tested. An outer range of 95..905 gives columns 0..10, an inner
      // range of 130..870 gives 2..8. The limits reach one past the box to allow an empty span.
      iOutLo = ColumnAt(fLo + a.x, false, x0, x1 + 1);
      iOutHi = ColumnAt(fHi + a.x, true, x0 - 1, x1);
      if (iOutLo > iOutHi)
        continue;
    }
    // With no inner span, these values make the first testCells call cover the whole outer span
    // and leave the second nothing to do.
    int32_t iInLo = iOutHi + 1, iInHi = iOutHi;
    if (fIn > 1.0 && CapsuleRowRange(fPy, fDx, fDy, fIn - 1.0, fLo, fHi)) {
      iInLo = ColumnAt(fLo + a.x, true, iOutLo, iOutHi + 1);
      // Held at iInLo - 1 or above, so that even when rounding empties the inner span the two
      // tested ranges neither overlap nor leave a gap.
      iInHi = ColumnAt(fHi + a.x, false, iInLo - 1, iOutHi);
    }
    testCells(pRow, j, iOutLo, iInLo - 1, set);
    testCells(pRow, j, iInHi + 1, iOutHi, set);
    if (iInLo <= iInHi) {
      if (pStamped) {
        // Cells set earlier are trimmed from both ends before the range is reported. This must
        // come before the fill, which makes all of them 1.
        int32_t iFirst = iInLo, iLast = iInHi;
        while (iFirst <= iLast && pRow[iFirst] == 1.0f)
          ++iFirst;
        while (iLast >= iFirst && pRow[iLast] == 1.0f)
          --iLast;
        if (iFirst <= iLast) {
          set.first = std::min(set.first, iFirst);
          set.second = std::max(set.second, iLast);
        }
      }
      std::fill(pRow + iInLo, pRow + iInHi + 1, 1.0f);
    }
    if (pStamped)
      pStamped->rows[size_t(j - y0)] = set;
  }
}

void UnpackGrassIn(const Box& box)
{
  if (GetEditorLinks().pfnUpdateGrass)
    GetEditorLinks().pfnUpdateGrass(box, true);
}

// The recurrence is that of the Mersenne Twister's initialisation, except that the shift is
// signed: a value with its top bit set is mixed with ones from above. An unsigned shift would give
// other tables, and so other placements, for the same seed.
void SeedGridRandom(uint32_t uSeed)
{
  s_GridTable[0] = uSeed;
  for (uint32_t i = 1; i < 100; ++i) {
    uint32_t t = s_GridTable[i - 1];
    s_GridTable[i] = (t ^ uint32_t(int32_t(t) >> 30)) * 0x6C078965u + i;
  }
}

// Hashes the seed and the pair (a, b) to a table entry and maps it to lo..hi - 1. Nothing
// advances, so the order of calls is irrelevant and the same cell repeats its draw. Seed 1 with a
// = 2, b = 3 gives h = 4107 and entry 24; if that held 730, the range -50..50 would return -20.
int32_t GridRandom(uint32_t uSeed, int32_t lo, int32_t hi, int32_t a, int32_t b)
{
  // A maximum below the minimum would read as a huge unsigned span.
  if (hi <= lo)
    return lo;
  uint32_t h = a % 2 == 0 ? (((uSeed << 10) ^ uint32_t(a)) * 4u) ^ uint32_t(b)
                          : (((uSeed << 10) ^ uint32_t(b)) * 4u) ^ uint32_t(a);
  uint32_t k = (h << 5) % 100u;
  return int32_t(uint32_t(lo) + s_GridTable[k] % (uint32_t(hi) - uint32_t(lo)));
}

void SetScatterSeedSource(uint32_t (*pfnSeed)()) { s_pfnSeedSource = pfnSeed; }

// Walks the weights, taking off each one passed. With weights 10, 30 and 60, r = 10 picks entry 0,
// 11 picks entry 1 and 41 picks entry 2. The last entry takes whatever is left, so a large r
// cannot run off the end.
int32_t PickEnrichEntry(const EnrichTable& table, int32_t r)
{
  if (table.m_Entries.empty())
    return -1;
  size_t i = 0;
  while (i + 1 < table.m_Entries.size() && r > table.m_Entries[i].m_nWeight)
    r -= table.m_Entries[i++].m_nWeight;
  return int32_t(i);
}

PlaceObjectsBrush::PlaceObjectsBrush(EditorState& state, Pelgin::ObjList& lastPlaced)
    : m_State(state), m_LastPlaced(lastPlaced)
{
}

void PlaceObjectsBrush::Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers)
{
  // The settings return to neutral (no rotation, scale 100) even when there is no terrain to
  // attach to.
  Detach();
  m_nRadius = m_nSpacing = 0;
  m_bEnrich = false;
  m_uPickedType = 0;
  m_nRotationMin = m_nRotationMax = 0;
  m_nScaleMin = m_nScaleMax = 100;
  if (!pTerrain)
    return;
  m_pTerrain = pTerrain;
  m_pMarkers = buffers.pMetreCells;
  m_pMarked = buffers.pMetreCellsMarked;
  LoadEnrichTerrainTables();
}

void PlaceObjectsBrush::Detach()
{
  m_pMarkers = nullptr;
  m_pMarked = nullptr;
  m_pTerrain = nullptr;
}

// -1 stands for no type map or a cell outside it. It equals no picked type, so the Control filter
// rejects such places.
int32_t PlaceObjectsBrush::TypeAt(int32_t i, int32_t j) const
{
  const Pelgin::Terrain* t = m_pTerrain;
  if (!t || !t->m_pTypeMap || i < 0 || j < 0 || i >= t->m_nTypeMapWidth || j >= t->m_nTypeMapHeight)
    return -1;
  return t->m_pTypeMap[size_t(j) * size_t(t->m_nTypeMapWidth) + size_t(i)];
}

Corvel::StrID PlaceObjectsBrush::TypeNameAt(int32_t i, int32_t j) const
{
  int32_t nType = TypeAt(i, j);
  const Pelgin::TerrainTextureDef* pDef = nType >= 0 ? Pelgin::GetTerrainTexture(nType) : nullptr;
  return pDef ? Corvel::StrID(pDef->m_Name.c_str()) : Corvel::StrID();
}

bool PlaceObjectsBrush::IsControlFiltered(int32_t x, int32_t y) const
{
  // Adding 150 goes to the nearest type cell: x = 449 gives cell 1 and x = 450 gives cell 2.
  return m_bControl && TypeAt((x + 150) / kTypeCell, (y + 150) / kTypeCell) != int32_t(m_uPickedType);
}

void PlaceObjectsBrush::OnMouseDown(const Point& p)
{
  // Without the marker grid there is nothing to sweep: the press is ignored.
  if (!m_pMarkers || !m_pTerrain)
    return;
  ClearMarkers(m_pMarkers, g_nMapMetresX, g_nMapMetresY, m_pMarked);
  // Both trailing points start at the press, so the first step stamps a plain disc.
  m_Previous = m_Last = p;
  m_nRadius = m_State.OuterRadius;
  std::vector<Corvel::StrID> names;
  Pelgin::ParseClassNamesQuiet(m_State.ObjClassList.c_str(), names);
  m_Classes.clear();
  Pelgin::ResolveClassList(names, m_Classes);
  // One seed serves the whole stroke. A grid cell swept again therefore yields the same point,
  // which ScatterPoint recognises as taken.
  m_uSeed = s_pfnSeedSource ? s_pfnSeedSource() : Corvel::GetTicks();
  // As the brush always did: the press reseeds the generator every user shares.
  Pelgin::GetAsyncRandom().Seed(m_uSeed);
  SeedGridRandom(m_uSeed);
  // The density setting is used as the grid spacing in world units; at 0 the stroke places
  // nothing.
  m_nSpacing = std::max(m_State.BrushObjectsDensity, 0);
  m_uPickedType = 0;
  if (p.x == kNoTerrainX) {
    // No ground under the press: the stroke places nothing.
    m_Area = Box();
    DropPlaceholders();
    m_Placed.clear();
    m_CellOwners.clear();
    return;
  }
  // The type under the press is what the Control filter compares with for the rest of the stroke.
  if (int32_t nType = TypeAt(p.x / kTypeCell, p.y / kTypeCell); p.x >= 0 && p.y >= 0 && nType >= 0)
    m_uPickedType = uint8_t(nType);
  m_Area = Box(Point(p.x - m_nRadius, p.y - m_nRadius, InvalidZ), Point(p.x + m_nRadius, p.y + m_nRadius, InvalidZ));
  UnpackGrassIn(m_Area);
  // Must come before m_Placed is cleared, since it also erases the placeholders' entries there.
  // The clear itself only forgets handles; objects of the previous stroke stay on the map.
  DropPlaceholders();
  m_Placed.clear();
  m_CellOwners.clear();
  StrokeStep(p);
  if (Pelgin::Var::EditorState::BrushOperationExecuted != 1)
    Pelgin::Var::EditorState::BrushOperationExecuted.Set(1);
}

void PlaceObjectsBrush::OnMouseDrag(const Point& p)
{
  if (m_pMarkers)
    StrokeStep(p);
}

// One step of the sweep: the markers are made to hold this step's capsule alone, m_Area grows to
// cover the stroke so far, and Apply scatters in the overlap of the two.
void PlaceObjectsBrush::StrokeStep(const Point& p)
{
  if (p.x == kNoTerrainX || m_Previous.x == kNoTerrainX || m_nSpacing == 0 || !m_pMarkers)
    return;
  int32_t W = g_nMapMetresX, H = g_nMapMetresY;
  ClearMarkers(m_pMarkers, W, H, m_pMarked);
  // m_Previous trails one point behind m_Last, so successive capsules overlap: points P0, P1, P2,
  // P3 stamp P0-P1, P0-P2 and P1-P3.
  StampMarkerSegment(m_pMarkers, W, H, m_Previous, p, m_nRadius, m_pMarked);
  m_Area.min.x = std::min(m_Area.min.x, p.x - m_nRadius);
  m_Area.min.y = std::min(m_Area.min.y, p.y - m_nRadius);
  m_Area.max.x = std::max(m_Area.max.x, p.x + m_nRadius);
  m_Area.max.y = std::max(m_Area.max.y, p.y + m_nRadius);
  // Clipping to the map keeps the area's corners from going negative, which the cell divisions in
  // Apply count on.
  m_Area = m_Area.Intersection(
      Box(Point(0, 0, InvalidZ), Point(m_pTerrain->m_nMapWidth, m_pTerrain->m_nMapHeight, InvalidZ)));
  UnpackGrassIn(m_Area);
  Apply();
  m_Previous = m_Last;
  m_Last = p;
}

void PlaceObjectsBrush::Apply()
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  if (!m_pMarkers || !pRealm || !pRealm->GetMap() || m_nSpacing <= 0)
    return;
  // Read once a step, before the enumeration, because both Visit and ScatterPoint filter by it.
  m_bControl = Corvel::Terminal::IsKeyDown(kScatterKeyControl);
  // Visit collects the objects under the markers into m_CellOwners and m_Hidden. Their flags are
  // changed after the enumeration returns, and only then are the grid points drawn, which may win
  // owners back through KeepOwner.
  pRealm->GetMap()->EnumObjects(m_Area, *this);
  for (size_t i = m_Hidden.FirstValid(0); i < m_Hidden.GetCount(); i = m_Hidden.NextValid(i))
    if (GameObject* pObject = m_Hidden.ResolveAt(i))
      pObject->ClearEnumFlags(Pelgin::efVisible);
  m_Hidden.Clear();
  int32_t y0 = m_Area.min.y / m_nSpacing, y1 = m_Area.max.y / m_nSpacing;
  int32_t x0 = m_Area.min.x / m_nSpacing, x1 = m_Area.max.x / m_nSpacing;
  for (int32_t cy = y0; cy <= y1; ++cy)
    for (int32_t cx = x0; cx <= x1; ++cx)
      ScatterPoint(cx, cy);
}

// An object found where a point falls is kept in place of a new one: it is shown again and moves
// from m_CellOwners to m_Placed. Whatever stays in m_CellOwners is deleted at the release. The
// entry is erased last, and the caller's iterator is invalid afterwards.
void PlaceObjectsBrush::KeepOwner(PointMap::iterator itOwner)
{
  GameObject* pOwner = Live(itOwner->second);
  if (!pOwner)
    return;
  static const Corvel::StrID s_Empty("empty");
  if (!Pelgin::IsKindOf(pOwner->m_pClass->m_Name, s_Empty) && !(pOwner->GetEnumFlags() & Pelgin::efVisible))
    pOwner->SetEnumFlags(Pelgin::efVisible);
  m_Placed.emplace(XY(pOwner->m_pos), pOwner->m_handle);
  pOwner->ClearHierarchyEnumFlags(Pelgin::efSurfaces);
  m_CellOwners.erase(itOwner);
}

void PlaceObjectsBrush::ScatterPoint(int32_t cx, int32_t cy)
{
  int32_t nHalf = m_nSpacing / 2;
  // The point is the cell's grid position moved by up to half the spacing. With spacing 500 and cx
  // = 4, jx lies in -250..249 and q.x in 1750..2249. The second draw swaps cx and cy to hash
  // differently.
  int32_t jx = GridRandom(m_uSeed, -nHalf, nHalf, cx, cy);
  int32_t jy = GridRandom(m_uSeed, -nHalf, nHalf, cy, cx);
  Point q(m_nSpacing * cx + jx, m_nSpacing * cy + jy, InvalidZ);
  if (q.x < kEdgeMargin || q.x >= m_pTerrain->m_nMapWidth - kEdgeMargin || q.y < kEdgeMargin ||
      q.y >= m_pTerrain->m_nMapHeight - kEdgeMargin)
    return;
  // The loops in Apply cover the whole stroke area; this limits the work to the current capsule.
  int64_t nCell = MarkerCell(q.x, q.y, g_nMapMetresX, g_nMapMetresY);
  if (nCell < 0 || m_pMarkers[nCell] != 1.0f)
    return;
  if (auto it = m_CellOwners.find(Point(q.x / kCell, q.y / kCell, InvalidZ)); it != m_CellOwners.end()) {
    KeepOwner(it);
    return;
  }
  if (IsControlFiltered(q.x, q.y))
    return;
  // In enrich mode the class list is drawn anew for each point from the terrain texture under it,
  // and is left empty where no table applies.
  if (m_bEnrich)
    ChooseEnrichClasses(TypeNameAt((q.x + 150) / kTypeCell, (q.y + 150) / kTypeCell));
  // A point filled by an earlier step of this stroke comes out at the same position and is not
  // filled twice.
  if (m_Classes.empty() || m_Placed.count(q))
    return;
  Corvel::StrID cls = m_Classes[size_t(GridRandom(m_uSeed, 0, int32_t(m_Classes.size()), cx, cy))];
  GameObject* pObject = Pelgin::CreateObjectWithTemplate(cls, q);
  if (!pObject)
    return;
  // Surfaces stay off for the object and its children during the stroke; OnMouseUp turns them on
  // again.
  pObject->ClearHierarchyEnumFlags(Pelgin::efSurfaces);
  const Pelgin::ClassRecord* pClass = pObject->m_pClass;
  int32_t nAngle = m_nRotationMin;
  if (m_nRotationMax != m_nRotationMin)
    nAngle += GridRandom(m_uSeed, 0, m_nRotationMax - m_nRotationMin, cx, cy);
  // The rotation limits are scaled by 60 for the engine: 90 becomes 5400.
  nAngle *= 60;
  int32_t d = pClass->m_nColorDev;
  int32_t nScale = m_nScaleMin;
  if (m_nScaleMax != m_nScaleMin)
    nScale += GridRandom(m_uSeed, 0, m_nScaleMax - m_nScaleMin, cx, cy);
  // Brightness varies round 100 by half the class's deviation: 20 gives 90..109, and 0 always 100.
  // The value goes into all three colour channels, so 100 makes 0xFF646464.
  int32_t g = GridRandom(m_uSeed, 100 - d / 2, 100 + d / 2, cx, cy);
  pObject->SetScale(uint16_t(nScale));
  uint32_t b = uint32_t(g) & 0xff;
  pObject->SetColorModifier(0xFF000000u + b * 0x10000u + b * 0x100u + b, 0, 0);
  bool bShift = Corvel::Terminal::IsKeyDown(kScatterKeyLShift) || Corvel::Terminal::IsKeyDown(kScatterKeyRShift);
  if (!(pClass->m_uClassFlags & Pelgin::cfTerrainNormalOnPlace) && !bShift) {
    pObject->SetAngle(nAngle, pObject->GetTime(), 0);
  } else {
    Corvel::Vec3F n = m_pTerrain->GetNormal(pObject->m_pos);
    // The normal becomes an integer axis in hundredths. The added 0.1 lets a positive product just
    // short of a whole number, such as 99.99, truncate to 100.
    Point axis(int32_t(n.x * 100.0f + 0.1f), int32_t(n.y * 100.0f + 0.1f), int32_t(n.z * 100.0f + 0.1f));
    pObject->SetOrientation(axis, nAngle, 0);
  }
  m_Placed.emplace(XY(pObject->m_pos), pObject->m_handle);
  static const Corvel::StrID s_Empty("empty");
  // An "empty" object is a hidden placeholder: its entry in m_Placed keeps the spot bare for the
  // rest of the stroke, and DropPlaceholders removes it at the release.
  if (pClass->m_Name == s_Empty) {
    pObject->ClearEnumFlags(Pelgin::efVisible);
    m_Placeholders.Add(pObject->m_handle);
  }
}

// Called by EnumObjects for objects in m_Area; it picks those the current capsule would replace.
// Nothing is deleted here, and the enumeration is never stopped early.
int32_t PlaceObjectsBrush::Visit(GameObject* pObject)
{
  Corvel::StrID cls = pObject->m_pClass->m_Name;
  if (!m_bEnrich && !Pelgin::IsKindOfAny(cls, m_Classes))
    return kContinue;
  int64_t nCell = MarkerCell(pObject->m_pos.x, pObject->m_pos.y, g_nMapMetresX, g_nMapMetresY);
  if (nCell < 0 || m_pMarkers[nCell] != 1.0f)
    return kContinue;
  int32_t ti = (pObject->m_pos.x + 150) / kTypeCell, tj = (pObject->m_pos.y + 150) / kTypeCell;
  if (m_bControl && TypeAt(ti, tj) != int32_t(m_uPickedType))
    return kContinue;
  if (m_bEnrich) {
    auto it = m_EnrichTables.find(TypeNameAt(ti, tj));
    if (it == m_EnrichTables.end() || !IsEnrichClass(it->second, cls))
      return kContinue;
  }
  Point cell(pObject->m_pos.x / kCell, pObject->m_pos.y / kCell, InvalidZ);
  // The first object in a 100-unit cell becomes its owner. Others in that cell are left alone, as
  // is an owner met again in a later step.
  if (!m_CellOwners.emplace(cell, pObject->m_handle).second)
    return kContinue;
  m_Hidden.Add(pObject->m_handle);
  // m_Replaced feeds the undo record of the deletion, so it must hold an object once and leave out
  // those this stroke has placed.
  if (!m_ReplacedSet.count(pObject->m_handle) && !m_Placed.count(XY(pObject->m_pos))) {
    m_ReplacedSet.insert(pObject->m_handle);
    m_Replaced.Add(pObject->m_handle);
  }
  return kContinue;
}

bool PlaceObjectsBrush::IsEnrichClass(const EnrichTable& table, Corvel::StrID cls) const
{
  for (const EnrichEntry& e : table.m_Entries)
    if (Pelgin::IsKindOf(cls, e.m_Class))
      return true;
  return false;
}

void PlaceObjectsBrush::ChooseEnrichClasses(Corvel::StrID typeName)
{
  // Left empty when no table fits, which makes ScatterPoint place nothing. The draw uses the
  // shared generator, not the grid table, so a cell visited again may get another class.
  m_Classes.clear();
  auto it = m_EnrichTables.find(typeName);
  // A table whose weights add up to nothing has no entry to draw.
  if (it == m_EnrichTables.end() || it->second.m_Entries.empty() || it->second.m_nTotal <= 0)
    return;
  int32_t r = Pelgin::GetAsyncRandom().Below(it->second.m_nTotal + 1);
  Corvel::StrID cls = it->second.m_Entries[size_t(PickEnrichEntry(it->second, r))].m_Class;
  // Parsing and resolving a class list is done once per entry and then cached. One entry may
  // resolve to several classes, among which ScatterPoint picks.
  auto cached = m_ClassCache.find(cls);
  if (cached == m_ClassCache.end()) {
    std::vector<Corvel::StrID> names, resolved;
    Pelgin::ParseClassNamesQuiet(cls.c_str(), names);
    Pelgin::ResolveClassList(names, resolved);
    cached = m_ClassCache.emplace(cls, std::move(resolved)).first;
  }
  m_Classes = cached->second;
}

void PlaceObjectsBrush::DropPlaceholders()
{
  for (size_t i = 0; i < m_Placeholders.GetCount(); ++i)
    if (GameObject* pObject = Live(m_Placeholders.GetAt(i))) {
      // The position is copied before Done, after which the object must not be read.
      Point p = XY(pObject->m_pos);
      pObject->Done(true);
      m_Placed.erase(p);
    }
  m_Placeholders.Clear();
}

void PlaceObjectsBrush::OnMouseUp(const Point&, EditOpPtr& op)
{
  if (!m_pMarkers)
    return;
  // Placeholders go first, so that they enter neither the last placed list nor the undo record.
  DropPlaceholders();
  m_LastPlaced.Clear();
  Pelgin::ObjList placed;
  std::vector<GameObject*> told;
  Box change;
  bool bChange = false;
  auto addSurfaces = [&](GameObject* pObject) {
    Box box;
    if (!pObject->GetSurfacesBox(box))
      return;
    // The first box is taken as it is, so the default-built one never widens the union.
    bChange ? change.Add(box) : void(change = box);
    bChange = true;
  };
  for (auto& [pos, h] : m_Placed) {
    GameObject* pObject = Live(h);
    if (!pObject) {
      h = 0;
      continue;
    }
    pObject->SetHierarchyEnumFlags(Pelgin::efSurfaces);
    pObject->SetFlags(Pelgin::gofPermanent);
    if (pObject->GetGameFlags() & Pelgin::gofEditorCallback)
      told.push_back(pObject);
    placed.Add(h);
    addSurfaces(pObject);
  }
  m_LastPlaced = placed;
  // Objects hidden by Apply are shown again before the deletion operation is created from them, so
  // the hiding done for the stroke is not part of their state.
  for (size_t i = 0; i < m_Replaced.GetCount(); ++i)
    if (GameObject* pObject = Live(m_Replaced.GetAt(i)); pObject && !(pObject->GetEnumFlags() & Pelgin::efVisible))
      pObject->SetEnumFlags(Pelgin::efVisible);
  // Created while the objects still exist; the loop below ends them.
  EditOpPtr deletion = CreateDeleteObjectsEditOp(&m_Replaced);
  // Only owners no scatter point claimed remain here. Their surface boxes are read before Done, so
  // the realm is told of the ground they free as well.
  for (auto& [cell, h] : m_CellOwners)
    if (GameObject* pObject = Live(h)) {
      addSurfaces(pObject);
      pObject->Done(true);
    }
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm(); pRealm && bChange)
    pRealm->OnBoxChanged(change, 0xFFFFFFFFu);
  EditOpPtr placement = CreatePlaceObjectsEditOp(&m_LastPlaced);
  // Deletion and placement become one operation, so a single undo reverts the stroke.
  op = CreateTupleEditOp(deletion, placement);
  m_CellOwners.clear();
  m_Replaced.Clear();
  m_ReplacedSet.clear();
  SendEditorCallback("CallbackPlace", told);
}

// Null without an editor, or when the slot holds a brush of another type.
PlaceObjectsBrush* GetScatterBrush()
{
  return g_pEditor ? dynamic_cast<PlaceObjectsBrush*>(g_pEditor->GetBrushAt(kPlaceObjects)) : nullptr;
}

} // namespace EDIT
