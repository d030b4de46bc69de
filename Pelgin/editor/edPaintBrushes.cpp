// The type, water and passability brushes.
#include "Pelgin/editor/edPaintBrushes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terForcePaint.h"
#include "Pelgin/terrain/terTextures.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Terrain;

namespace EDIT {

namespace {

// Turns mouse strokes into edits of the terrain's type, water and forced-passability grids. A
// brush works only after Attach has accepted a terrain; a null m_pTerrain makes its stroke methods
// return at once. The press copies the grids as they were, painting changes the live grids and
// grows m_Stroke, and the release hands the copies, the live grids and m_Stroke to an op factory.
// The type brush also keeps a weight per cell, which marks what the stroke has covered and lets
// Apply repaint the stroke as a whole.
constexpr int32_t kVkControl = 0x11, kVkAlt = 0x12;
// Radii far beyond any map would overflow the stroke rectangles.
constexpr int32_t kMaxPaintRadius = 1 << 24;
// Type cells and height samples share this tile size, so a world coordinate divided by it gives
// the cell index in either map.
constexpr int32_t kPaintTile = Terrain::kHeightTile;

void MarkOperationExecuted()
{
  if (Pelgin::Var::EditorState::BrushOperationExecuted != 1)
    Pelgin::Var::EditorState::BrushOperationExecuted.Set(1);
}

// A brush may be attached to a terrain other than the realm's, so the realm hears only of changes
// to its own.
void TellRealm(const Terrain* pTerrain, const Box& box, uint32_t uMask)
{
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm(); pRealm && pRealm->GetTerrain() == pTerrain)
    pRealm->OnBoxChanged(box, uMask);
}

Box Around(const Point& p, int32_t r)
{
  return Box(Point(p.x - r, p.y - r, InvalidZ), Point(p.x + r, p.y + r, InvalidZ));
}

} // namespace

// The state and the pattern list are kept by reference and must outlive the brush. The slope
// threshold is read once here, so a later change of the variable does not reach an existing brush.
TerrainTypeBrush::TerrainTypeBrush(const EditorState& state, const BrushPatternList& patterns)
  : m_State(state), m_Patterns(patterns),
    m_fSlopeThreshold(float(Pelgin::Var::const_::VerticalTextureZThreshold))
{
}

// A terrain without a painted type map leaves the brush detached. The buffers are sized here from
// the type map, and each press refills them at that size, so the map's dimensions must not change
// while attached.
void TerrainTypeBrush::Attach(Terrain* pTerrain, const StrokeBuffers&)
{
  Detach();
  m_nFlatType = m_nSteepType = m_nPressType = m_nRadius = 0;
  if (!pTerrain || !pTerrain->m_pVisTypeMap)
    return;
  m_pTerrain = pTerrain;
  m_nMaxType = Pelgin::GetTerrainTextureCount() - 1;
  size_t uCells = size_t(pTerrain->m_nTypeMapWidth) * pTerrain->m_nTypeMapHeight;
  m_BeforeTypes.assign(pTerrain->m_pVisTypeMap, pTerrain->m_pVisTypeMap + uCells);
  m_BeforeQueried.assign(pTerrain->m_pTypeMap, pTerrain->m_pTypeMap + uCells);
  m_CellWeights.assign(uCells, 0.0f);
}

void TerrainTypeBrush::Detach()
{
  // Swapping with empty vectors gives the memory back at once; clear() would keep the capacity.
  m_pTerrain = nullptr;
  std::vector<uint8_t>().swap(m_BeforeTypes);
  std::vector<uint8_t>().swap(m_BeforeQueried);
  std::vector<float>().swap(m_CellWeights);
}

void TerrainTypeBrush::OnMouseDown(const Point& p)
{
  if (!m_pTerrain)
    return;
  const Terrain& t = *m_pTerrain;
  std::copy_n(t.m_pVisTypeMap, m_BeforeTypes.size(), m_BeforeTypes.begin());
  std::copy_n(t.m_pTypeMap, m_BeforeQueried.size(), m_BeforeQueried.begin());
  std::fill(m_CellWeights.begin(), m_CellWeights.end(), 0.0f);
  // These are set even for a press off the terrain: m_Previous then holds kNoTerrainX, which makes
  // Paint and OnMouseUp return, so that stroke paints nothing and yields no record.
  m_Previous = m_Last = m_PressPoint = p;
  m_nRadius = std::clamp(m_State.OuterRadius, 0, kMaxPaintRadius);
  MarkOperationExecuted();
  if (p.x == kNoTerrainX) {
    m_Stroke = Box();
    return;
  }
  m_nFlatType = m_State.BrushHorizontalTerrainType;
  m_nSteepType = m_State.BrushVerticalTerrainType;
  int32_t x = p.x / kPaintTile, y = p.y / kPaintTile;
  // The sign is tested on the point itself because division truncates toward zero: p.x = -1 would
  // give column 0 and look like a cell on the map.
  bool bInside = p.x >= 0 && p.y >= 0 && x < t.m_nTypeMapWidth && y < t.m_nTypeMapHeight;
  m_nPressType = bInside ? t.m_pTypeMap[size_t(y) * t.m_nTypeMapWidth + x] : 0;
  m_Stroke = Around(p, m_nRadius);
  Paint(p);
}

// Sets the weight to 1 for cells whose corner point lies within the radius of the segment a-b. The
// cell range is cut to the map first, so the index into m_CellWeights stays valid. Weights are
// only raised here and zeroed at the next press, so they collect the whole stroke.
void TerrainTypeBrush::StampCells(const Point& a, const Point& b)
{
  const Terrain& t = *m_pTerrain;
  int32_t x0 = std::max((std::min(a.x, b.x) - m_nRadius) / kPaintTile, 0);
  int32_t y0 = std::max((std::min(a.y, b.y) - m_nRadius) / kPaintTile, 0);
  int32_t x1 = std::min((std::max(a.x, b.x) + m_nRadius) / kPaintTile, t.m_nTypeMapWidth - 1);
  int32_t y1 = std::min((std::max(a.y, b.y) + m_nRadius) / kPaintTile, t.m_nTypeMapHeight - 1);
  // Squared in 64 bits: the largest radius, 1 << 24, gives 2^48, which does not fit in 32.
  uint64_t uR2 = uint64_t(int64_t(m_nRadius) * m_nRadius);
  for (int32_t j = y0; j <= y1; ++j)
    for (int32_t i = x0; i <= x1; ++i)
      if (uint64_t(Corvel::DistSegmentToPt2D2(Point(a.x, a.y), Point(b.x, b.y), Point(i * kPaintTile, j * kPaintTile))) <= uR2)
        m_CellWeights[size_t(j) * t.m_nTypeMapWidth + i] = 1.0f;
}

// Weights and m_Stroke must be up to date before Apply, which reads both. A point off the terrain
// is skipped without touching m_Previous, so the next point on the terrain is joined to the stroke
// by a straight segment.
void TerrainTypeBrush::Paint(const Point& p)
{
  if (!m_pTerrain || p.x == kNoTerrainX || m_Previous.x == kNoTerrainX)
    return;
  StampCells(m_Previous, p);
  m_Stroke.Add(Around(p, m_nRadius));
  Apply();
  // The refreshed box reaches one tile past the radius, because an already painted cell beside the
  // segment can change its transition type once the segment covers its neighbour.
  Box seg = Around(m_Previous, m_nRadius + kPaintTile);
  seg.Add(Around(p, m_nRadius + kPaintTile));
  TellRealm(m_pTerrain, seg, 0x40);
  m_pTerrain->InvalidateTypeRect(seg);
  m_Previous = m_Last;
  m_Last = p;
}

// Samples the normal at the cell's corner point and at four diagonal offsets. One sample with |z|
// above the threshold is enough to call the cell flat, so steep needs all five at or below it.
// With a threshold of 0.7, z values of 0.5, 0.6, 0.5, 0.8 and 0.4 give flat.
bool TerrainTypeBrush::IsSteep(int32_t x, int32_t y) const
{
  static const int32_t kOffsets[5][2] = {{0, 0}, {-150, -150}, {150, -150}, {-150, 150}, {150, 150}};
  for (const auto& d : kOffsets)
    if (std::fabs(m_pTerrain->GetNormal(Point(x * kPaintTile + d[0], y * kPaintTile + d[1])).z) > m_fSlopeThreshold)
      return false;
  return true;
}

// Looks left, up, right, then down for the first neighbour the stroke has not covered and asks for
// the transition between the chosen type and that neighbour's. Apply skips cells of weight 0, so
// the type read here is not one this stroke painted. Neighbours off the map are passed over. With
// no uncovered neighbour, the chosen type is paired with itself; when no transition is found, the
// chosen type is returned.
int32_t TerrainTypeBrush::BorderType(int32_t x, int32_t y, int32_t nChosen) const
{
  const Terrain& t = *m_pTerrain;
  static const int32_t kSides[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
  int32_t sx0 = m_Stroke.min.x / kPaintTile, sy0 = m_Stroke.min.y / kPaintTile;
  int32_t sx1 = m_Stroke.max.x / kPaintTile, sy1 = m_Stroke.max.y / kPaintTile;
  int32_t nNeighbour = nChosen;
  for (const auto& d : kSides) {
    int32_t nx = x + d[0], ny = y + d[1];
    if (nx < 0 || ny < 0 || nx >= t.m_nTypeMapWidth || ny >= t.m_nTypeMapHeight)
      continue;
    size_t k = size_t(ny) * t.m_nTypeMapWidth + nx;
    bool bOutside = nx < sx0 || nx > sx1 || ny < sy0 || ny > sy1;
    if (bOutside || m_CellWeights[k] == 0.0f) {
      nNeighbour = t.m_pTypeMap[k];
      break;
    }
  }
  uint32_t uTransition = 0;
  return Pelgin::GetTransitionTerrain(nChosen, nNeighbour, uTransition) ? int32_t(uTransition) : nChosen;
}

int32_t TerrainTypeBrush::SamplePattern(int32_t x, int32_t y) const
{
  // BrushPattern counts from 1. A value of 0 wraps to 0xFFFFFFFF, which is past the end of any
  // list, and so means no pattern.
  uint32_t uIndex = uint32_t(m_State.BrushPattern) - 1;
  // No pattern at that position paints as if fully bright.
  if (uIndex >= m_Patterns.size() || !m_Patterns[uIndex])
    return 255;
  return m_Patterns[uIndex]->Sample(x + m_PressPoint.x, y + m_PressPoint.y);
}

// The slope picks both the main and the secondary type. Only the main one goes through BorderType,
// and holding Alt skips that, leaving a hard edge. The secondary type goes back untouched, since
// Apply treats a negative value as "leave the cell".
uint8_t TerrainTypeBrush::ChooseType(int32_t x, int32_t y, int32_t& nSecondary) const
{
  bool bSteep = IsSteep(x, y);
  nSecondary = bSteep ? m_State.BrushSecVerticalTerrainType : m_State.BrushSecHorizontalTerrainType;
  int32_t nType = bSteep ? m_nSteepType : m_nFlatType;
  if (!Corvel::Terminal::IsKeyDown(kVkAlt))
    nType = BorderType(x, y, nType);
  return uint8_t(nType);
}

// Runs over the whole stroke and not just the newest segment, so a cell that got a transition type
// at the edge can be chosen anew once its neighbours are covered. The flat and steep types were
// fixed at the press, while the secondary types, the pattern and the keys are read as they are
// now.
void TerrainTypeBrush::Apply()
{
  if (!m_pTerrain)
    return;
  Terrain& t = *m_pTerrain;
  int32_t x0 = std::max(m_Stroke.min.x / kPaintTile, 0), y0 = std::max(m_Stroke.min.y / kPaintTile, 0);
  int32_t x1 = std::min(m_Stroke.max.x / kPaintTile, t.m_nTypeMapWidth - 1);
  int32_t y1 = std::min(m_Stroke.max.y / kPaintTile, t.m_nTypeMapHeight - 1);
  bool bCtrl = Corvel::Terminal::IsKeyDown(kVkControl);
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      size_t k = size_t(y) * t.m_nTypeMapWidth + x;
      // With Ctrl held, only cells that still have the type found under the press are painted. The
      // test reads the live grid, so a cell this stroke has turned into another type is passed
      // over from then on.
      if (m_CellWeights[k] < 1.0f || (bCtrl && t.m_pTypeMap[k] != m_nPressType))
        continue;
      int32_t nSecondary = -1;
      int32_t nType = ChooseType(x, y, nSecondary);
      // Pattern values up to 128 take the secondary type and brighter ones the main type: 128
      // gives the secondary, 129 the main.
      if (SamplePattern(x, y) <= 128)
        nType = nSecondary;
      // Both grids get the same value, so the painted and the queried type agree in each cell the
      // brush writes.
      if (nType >= 0)
        t.m_pVisTypeMap[k] = t.m_pTypeMap[k] = uint8_t(nType);
    }
}

// A release off the terrain adds no paint but still records what the stroke did before. Setting
// m_Previous back to kNoTerrainX at the end closes the stroke, so a stray drag paints nothing
// until the next press.
void TerrainTypeBrush::OnMouseUp(const Point& p, EditOpPtr& op)
{
  if (!m_pTerrain || m_Previous.x == kNoTerrainX)
    return;
  Paint(p);
  const Terrain& t = *m_pTerrain;
  // Cells are painted up to the stroke's edge included; the record keeps them.
  Box box = m_Stroke;
  box.max.x += 1;
  box.max.y += 1;
  op = CreateTypeGridsEditOp(m_BeforeQueried.data(), m_BeforeTypes.data(), t.m_pTypeMap, t.m_pVisTypeMap, box,
                             t.m_nMapWidth, t.m_nMapHeight);
  m_Previous = m_Last = Point(kNoTerrainX, 0);
}

void AddWaterBrush::Attach(Terrain* pTerrain, const StrokeBuffers& buffers)
{
  Detach();
  if (!pTerrain || !pTerrain->m_pWaterMap || !buffers.pWaterCopy)
    return;
  m_pTerrain = pTerrain;
  // The buffer belongs to the caller and must hold the whole water map. Detach only drops the
  // pointer.
  m_pBeforeWater = buffers.pWaterCopy;
}

void AddWaterBrush::Detach()
{
  m_pTerrain = nullptr;
  m_pBeforeWater = nullptr;
}

void AddWaterBrush::OnMouseDown(const Point& p)
{
  if (!m_pTerrain)
    return;
  // The water map has two bytes per cell, hence the factor 2. The copy must come before Paint,
  // which changes the map.
  std::memcpy(m_pBeforeWater, m_pTerrain->m_pWaterMap,
              size_t(m_pTerrain->m_nWaterMapWidth) * m_pTerrain->m_nWaterMapHeight * 2);
  m_Stroke = Box();
  // Forgets the last point so that the press paints even where the previous stroke ended.
  m_LastPoint = Point(kNoTerrainX, kNoTerrainX, kNoTerrainX);
  Paint(p);
  MarkOperationExecuted();
}

// Repeated points are skipped, so a release where the last drag ended does not drain and fill
// again. Unlike the type brush, a stroke begun off the terrain starts painting once a drag reaches
// it.
void AddWaterBrush::Paint(const Point& p)
{
  if (!m_pTerrain || p.x == kNoTerrainX || p == m_LastPoint)
    return;
  m_LastPoint = p;
  Terrain& t = *m_pTerrain;
  Point at(p.x, p.y);
  // The visible ground height under the mouse becomes the fill level, so dragging to higher ground
  // asks for a higher water level.
  uint16_t uLevel = t.SampleHeight(at, t.m_pVisHeightMap, t.m_nHeightMapWidth, t.m_nHeightMapHeight, kPaintTile);
  Box drained, filled;
  t.DrainWater(at, drained, Box());
  t.FillWater(at, filled, t.m_nHeightMapWidth * t.m_nHeightMapHeight, uLevel);
  // The two boxes are joined so that ground which lost its water and got none back is refreshed
  // and recorded too.
  drained.Add(filled);
  t.m_uHeightCacheWord.store(0xffff);
  t.InvalidateHeightRect(drained);
  t.InvalidatePassRect(drained);
  TellRealm(m_pTerrain, drained, 8);
  m_Stroke.Add(drained);
}

void AddWaterBrush::OnMouseUp(const Point& p, EditOpPtr& op)
{
  if (!m_pTerrain)
    return;
  Paint(p);
  m_LastPoint = Point(kNoTerrainX, kNoTerrainX, kNoTerrainX);
  const Terrain& t = *m_pTerrain;
  // The same height maps go in as before and after, since this brush changes only the water.
  op = CreateHeightEditOp(t.m_pHeightMap, t.m_pVisHeightMap, m_pBeforeWater, t.m_pHeightMap, t.m_pVisHeightMap,
                          t.m_pWaterMap, m_Stroke, t.m_nMapWidth, t.m_nMapHeight);
}

void RemoveWaterBrush::Attach(Terrain* pTerrain, const StrokeBuffers& buffers)
{
  Detach();
  if (!pTerrain || !pTerrain->m_pWaterMap || !buffers.pWaterCopy)
    return;
  m_pTerrain = pTerrain;
  m_pBeforeWater = buffers.pWaterCopy;
}

void RemoveWaterBrush::Detach()
{
  m_pTerrain = nullptr;
  m_pBeforeWater = nullptr;
}

// All the work happens at the press: one drain at that point, with m_Stroke receiving the drained
// area. Drags do nothing, and the release only builds the record, whatever its position.
void RemoveWaterBrush::OnMouseDown(const Point& p)
{
  if (!m_pTerrain)
    return;
  Terrain& t = *m_pTerrain;
  std::memcpy(m_pBeforeWater, t.m_pWaterMap, size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight * 2);
  m_Stroke = Box();
  MarkOperationExecuted();
  if (p.x == kNoTerrainX)
    return;
  t.DrainWater(Point(p.x, p.y), m_Stroke, Box());
  t.m_uHeightCacheWord.store(0xffff);
  t.InvalidateHeightRect(m_Stroke);
  t.InvalidatePassRect(m_Stroke);
  TellRealm(m_pTerrain, m_Stroke, 8);
}

void RemoveWaterBrush::OnMouseUp(const Point&, EditOpPtr& op)
{
  if (!m_pTerrain)
    return;
  const Terrain& t = *m_pTerrain;
  op = CreateHeightEditOp(t.m_pHeightMap, t.m_pVisHeightMap, m_pBeforeWater, t.m_pHeightMap, t.m_pVisHeightMap,
                          t.m_pWaterMap, m_Stroke, t.m_nMapWidth, t.m_nMapHeight);
}

// Stops at the first failure, which can leave one grid copied and the other not. Callers therefore
// drop both copies on false.
bool CopyForcedGrids(const Terrain& terrain, Pelgin::PassGrid& impass, Pelgin::PassGrid& pass)
{
  if (!terrain.m_pForceImpassMap || !terrain.m_pForcePassMap)
    return false;
  return impass.CopyFrom(*terrain.m_pForceImpassMap) && pass.CopyFrom(*terrain.m_pForcePassMap);
}

void PassabilityBrush::Attach(Terrain* pTerrain, const StrokeBuffers&)
{
  Detach();
  if (!pTerrain || !pTerrain->m_pForceImpassMap || !pTerrain->m_pForcePassMap)
    return;
  m_pBeforeImpass = std::make_unique<Pelgin::PassGrid>();
  m_pBeforePass = std::make_unique<Pelgin::PassGrid>();
  if (!CopyForcedGrids(*pTerrain, *m_pBeforeImpass, *m_pBeforePass))
    return Detach();
  // Set last, so a failed copy leaves the brush detached and no stroke can start without its
  // before grids.
  m_pTerrain = pTerrain;
}

void PassabilityBrush::Detach()
{
  m_pTerrain = nullptr;
  m_pBeforeImpass.reset();
  m_pBeforePass.reset();
}

void PassabilityBrush::OnMouseDown(const Point& p)
{
  if (!m_pTerrain)
    return;
  m_Stroke = Box();
  // If the copy fails, the brush detaches itself and stays idle until the next Attach, so nothing
  // is painted that could not be recorded.
  if (!CopyForcedGrids(*m_pTerrain, *m_pBeforeImpass, *m_pBeforePass))
    return Detach();
  Paint(p);
  MarkOperationExecuted();
}

void PassabilityBrush::Paint(const Point& p)
{
  if (!m_pTerrain || p.x == kNoTerrainX)
    return;
  // The radius is read for each point, so a change during the stroke takes effect at once; the
  // type brush fixes its own at the press.
  int32_t r = std::clamp(m_State.InnerRadius, 0, kMaxPaintRadius);
  // The max edges lie one past the circle, as in the type brush's record: p.x = 1000 with r = 200
  // gives 800 to 1201.
  m_Stroke.Add(Box(Point(p.x - r, p.y - r, InvalidZ), Point(p.x + r + 1, p.y + r + 1, InvalidZ)));
  int nValue = m_bErase ? 0 : 1;
  if (m_bForcePassable)
    Pelgin::PaintForcePassCircle(*m_pTerrain, Point(p.x, p.y), r, nValue);
  else
    Pelgin::PaintForceImpassCircle(*m_pTerrain, Point(p.x, p.y), r, nValue);
}

void PassabilityBrush::OnMouseUp(const Point& p, EditOpPtr& op)
{
  if (!m_pTerrain)
    return;
  Paint(p);
  const Terrain& t = *m_pTerrain;
  // The realm is told once here for the whole stroke, not at each painted point as with the type
  // and water brushes.
  TellRealm(m_pTerrain, m_Stroke, 8);
  op = CreatePassabilityEditOp(m_pBeforeImpass.get(), m_pBeforePass.get(), t.m_pForceImpassMap, t.m_pForcePassMap,
                               m_Stroke, t.m_nMapWidth, t.m_nMapHeight);
}

} // namespace EDIT
