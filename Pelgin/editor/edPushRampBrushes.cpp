// The vertex-push and ramp brushes.
#include "Pelgin/editor/edPushRampBrushes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edHeightBrushes.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terTerrain.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Terrain;

namespace EDIT {

namespace {

constexpr int32_t kPushTile = Terrain::kHeightTile;
constexpr int32_t kMaxBrushRadius = 1 << 24;

// Null unless the given terrain is the current realm's own. A terrain outside the realm still has
// its grids edited; just the notices to realm objects are skipped.
Pelgin::Realm* RealmOf(const Terrain* pTerrain)
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  return pRealm && pRealm->GetTerrain() == pTerrain ? pRealm : nullptr;
}

void MarkPushExecuted()
{
  if (Pelgin::Var::EditorState::BrushOperationExecuted != 1)
    Pelgin::Var::EditorState::BrushOperationExecuted.Set(1);
}

// The editor's link, when installed, takes the place of the terminal as the source of the cursor
// position.
void ClientCursor(int32_t& x, int32_t& y)
{
  if (GetEditorLinks().pfnClientCursor)
    GetEditorLinks().pfnClientCursor(x, y);
  else
    Corvel::Terminal::GetCursorClientPos(x, y);
}

} // namespace

// Detaching first means a refused attach leaves the brush inert, since the handlers check
// m_pTerrain. The stroke buffers are borrowed: the brush copies their pointers and ResetStroke
// writes whole grids into them, so they must be as large as this terrain's maps.
void VertexPushBrush::Attach(Terrain* pTerrain, const StrokeBuffers& buffers)
{
  Detach();
  if (!pTerrain || !buffers.pHeightCopy)
    return;
  m_pTerrain = pTerrain;
  m_Buf = buffers;
  m_PushWeights.assign(size_t(pTerrain->m_nHeightMapWidth) * pTerrain->m_nHeightMapHeight, 0.0f);
  ResetStroke();
}

void VertexPushBrush::Detach()
{
  m_pTerrain = nullptr;
  m_Buf = StrokeBuffers();
  // Swapping with a temporary frees the memory; clear() would keep the capacity of a map-sized
  // array.
  std::vector<float>().swap(m_PushWeights);
  m_bPushing = false;
}

void VertexPushBrush::Snap(const Point& p)
{
  if (!m_pTerrain || p.x == kNoTerrainX)
    return;
  const Terrain& t = *m_pTerrain;
  int32_t cx = std::clamp(p.x, 0, t.m_nMapWidth) / kPushTile, cy = std::clamp(p.y, 0, t.m_nMapHeight) / kPushTile;
  static const int32_t kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Distances are squared in 64 bits, since map coordinates squared overflow 32. The strict
  // comparison below keeps the earlier corner on a tie, so a point in the middle of a tile goes to
  // its low corner.
  int64_t nBest = INT64_MAX;
  for (const auto& c : kCorners) {
    int32_t vx = std::min(cx + c[0], t.m_nHeightMapWidth - 1) * kPushTile;
    int32_t vy = std::min(cy + c[1], t.m_nHeightMapHeight - 1) * kPushTile;
    int64_t dx = int64_t(vx) - p.x, dy = int64_t(vy) - p.y;
    if (dx * dx + dy * dy < nBest) {
      nBest = dx * dx + dy * dy;
      m_Center = Point(vx, vy);
    }
  }
  m_Center.z = t.SampleHeight(m_Center, t.m_pVisHeightMap, t.m_nHeightMapWidth, t.m_nHeightMapHeight, kPushTile);
}

// Takes the "before" picture of a stroke: the three grids, zero weights, and radii and strength
// frozen so that changes to the settings wait for the next stroke. The rectangle is built round
// m_Center, so the centre must be set before this runs.
void VertexPushBrush::ResetStroke()
{
  const Terrain& t = *m_pTerrain;
  size_t uVerts = size_t(t.m_nHeightMapWidth) * t.m_nHeightMapHeight;
  // The grids hold two bytes a sample, hence the factor.
  std::memcpy(m_Buf.pHeightCopy, t.m_pHeightMap, uVerts * 2);
  std::memcpy(m_Buf.pVisibleHeightCopy, t.m_pVisHeightMap, uVerts * 2);
  std::memcpy(m_Buf.pWaterCopy, t.m_pWaterMap, size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight * 2);
  std::fill(m_PushWeights.begin(), m_PushWeights.end(), 0.0f);
  // Radii far beyond any map would overflow the stroke rectangle.
  m_nInner = std::clamp(m_State.InnerRadius, 0, kMaxBrushRadius);
  m_nOuter = std::clamp(m_State.OuterRadius, 0, kMaxBrushRadius);
  m_nStrength = m_State.BrushStrength;
  m_Stroke = Box(Point(m_Center.x - m_nOuter, m_Center.y - m_nOuter, InvalidZ),
                 Point(m_Center.x + m_nOuter, m_Center.y + m_nOuter, InvalidZ));
}

void VertexPushBrush::OnMouseDown(const Point& p)
{
  if (!m_pTerrain || p.x == kNoTerrainX)
    return;
  m_bPushing = true;
  Snap(p);
  ResetStroke();
  ClientCursor(m_nPressX, m_nPressY);
  Corvel::Terminal::HideCursor();
  MarkPushExecuted();
}

// The terrain point is ignored: the push follows the client cursor, whose y grows downward.
// Pressed at 300 and now at 260, the amount is +40 and the ground rises.
void VertexPushBrush::OnMouseDrag(const Point&)
{
  if (!m_pTerrain || !m_bPushing)
    return;
  int32_t x = 0, y = 0;
  ClientCursor(x, y);
  PushBy(m_nPressY - y);
}

// Heights are rebuilt from the press copy as copy + weight * amount, so the amount is the total
// since the press, not a step. The weights do grow with each call. With strength 100 the gain is
// 0.1: inside the inner radius a first call with amount 40 raises by 4, and a second with the same
// amount by 8.
void VertexPushBrush::PushBy(int32_t nAmount)
{
  Terrain& t = *m_pTerrain;
  const int32_t W = t.m_nHeightMapWidth, H = t.m_nHeightMapHeight;
  int32_t x0 = std::max((m_Center.x - m_nOuter) / kPushTile, 0), x1 = std::min((m_Center.x + m_nOuter) / kPushTile, W - 1);
  int32_t y0 = std::max((m_Center.y - m_nOuter) / kPushTile, 0), y1 = std::min((m_Center.y + m_nOuter) / kPushTile, H - 1);
  float fGain = float(m_nStrength) * 0.001f;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      int64_t dx = int64_t(x) * kPushTile - m_Center.x, dy = int64_t(y) * kPushTile - m_Center.y;
      int32_t d = int32_t(Corvel::ISqrt64(uint64_t(dx * dx + dy * dy)));
      if (d > m_nOuter)
        continue;
      // Full strength up to the inner radius, then a linear fall to zero at the outer one. With
      // radii 1000 and 3000, a vertex at distance 2000 gets 0.5.
      float f = d <= m_nInner ? 1.0f : 1.0f - float(d - m_nInner) / float(std::max(m_nOuter - m_nInner, 1));
      float& w = m_PushWeights[size_t(y) * W + x];
      // Held at 1, so a vertex never moves further than the amount itself.
      w = std::clamp(w + fGain * f, 0.0f, 1.0f);
    }
  // The float is bounded before the conversion, because casting a float outside the int range is
  // undefined. The integer clamp then sets the real limits.
  auto clampHeight = [](float f) {
    return uint16_t(std::clamp(int32_t(std::clamp(f, -1.0f, 70000.0f)), 0, kMaxEditHeight));
  };
  // Covers the whole rectangle; vertices outside the circle have weight 0 and get their copied
  // height back. Both grids start from their own copy, so a difference between them survives
  // unless a limit cuts it.
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      size_t i = size_t(y) * W + x;
      float fDelta = m_PushWeights[i] * float(nAmount);
      t.m_pHeightMap[i] = clampHeight(float(m_Buf.pHeightCopy[i]) + fDelta);
      t.m_pVisHeightMap[i] = clampHeight(float(m_Buf.pVisibleHeightCopy[i]) + fDelta);
    }
  // The centre is a vertex already; this only refreshes its z from the visible heights just
  // written.
  Snap(m_Center);
  t.m_uHeightCacheWord.store(0xffff);
  t.InvalidateHeightRect(m_Stroke);
  t.InvalidatePassRect(m_Stroke);
  if (Pelgin::Realm* pRealm = RealmOf(m_pTerrain)) {
    pRealm->OnBoxChanged(m_Stroke, 0xFFFFFFFFu);
    pRealm->InvalidateObjectsZ(m_Stroke, true);
  }
}

// Pairs the press copies with the live grids as before and after, so it must run before another
// ResetStroke overwrites the copies.
EditOpPtr VertexPushBrush::StrokeOp() const
{
  const Terrain& t = *m_pTerrain;
  return CreateHeightEditOp(m_Buf.pHeightCopy, m_Buf.pVisibleHeightCopy, m_Buf.pWaterCopy, t.m_pHeightMap,
                            t.m_pVisHeightMap, t.m_pWaterMap, m_Stroke, t.m_nMapWidth, t.m_nMapHeight);
}

void VertexPushBrush::OnMouseUp(const Point&, EditOpPtr& op)
{
  if (!m_pTerrain || !m_bPushing)
    return;
  // The cursor goes back to the press position while still hidden, so it reappears where the
  // designer left it.
  Corvel::Terminal::SetCursorClientPos(m_nPressX, m_nPressY);
  Corvel::Terminal::ShowCursor();
  m_bPushing = false;
  op = StrokeOp();
}

// Works at the centre of the last Snap, with weights starting from zero, so a single gain applies:
// strength 500 and amount 200 raise the inner vertices by 100.
EditOpPtr VertexPushBrush::PushHeight(int32_t nAmount)
{
  if (!m_pTerrain)
    return EditOpPtr();
  ResetStroke();
  PushBy(nAmount);
  return StrokeOp();
}

void TerrainRampBrush::Attach(Terrain* pTerrain, const StrokeBuffers& buffers)
{
  Detach();
  // RampPoint reads the radius, and until a press sets it the margin must be zero.
  m_nRadius = 0;
  if (!pTerrain || !buffers.pHeightCopy)
    return;
  m_pTerrain = pTerrain;
  m_Buf = buffers;
}

void TerrainRampBrush::Detach()
{
  m_pTerrain = nullptr;
  m_Buf = StrokeBuffers();
  m_bActive = m_bBuilt = false;
}

// Keeps two radii of room to the map edge. With radius 1000 on a map 30000 wide, x = 500 becomes
// 2000 and x = 29500 becomes 28000. The z comes from the height grid, which the preview must not
// touch, so it is unaffected by the ramp being shown.
Point TerrainRampBrush::RampPoint(const Point& p) const
{
  const Terrain& t = *m_pTerrain;
  int32_t d = 2 * m_nRadius;
  // A map narrower than the ramp keeps the lower bound.
  Point q(std::max(std::min(p.x, t.m_nMapWidth - d), d), std::max(std::min(p.y, t.m_nMapHeight - d), d));
  q.z = t.SampleHeight(q, t.m_pHeightMap, t.m_nHeightMapWidth, t.m_nHeightMapHeight, kPushTile);
  return q;
}

void TerrainRampBrush::OnMouseDown(const Point& p)
{
  if (!m_pTerrain || p.x == kNoTerrainX)
    return;
  const Terrain& t = *m_pTerrain;
  size_t uVerts = size_t(t.m_nHeightMapWidth) * t.m_nHeightMapHeight;
  std::memcpy(m_Buf.pHeightCopy, t.m_pHeightMap, uVerts * 2);
  std::memcpy(m_Buf.pVisibleHeightCopy, t.m_pVisHeightMap, uVerts * 2);
  // The radius is fixed for the stroke here, and must be set before RampPoint uses it.
  m_nRadius = std::clamp(m_State.OuterRadius, 0, kMaxBrushRadius);
  m_Start = m_End = RampPoint(p);
  // A rectangle of one point, so that a click without a drag still has a valid area for its height
  // operation.
  m_Rect = Box(Point(m_Start.x, m_Start.y, InvalidZ), Point(m_Start.x, m_Start.y, InvalidZ));
  m_bActive = true;
  m_bBuilt = false;
  MarkPushExecuted();
}

void TerrainRampBrush::OnMouseDrag(const Point& p)
{
  if (!m_pTerrain || !m_bActive || p.x == kNoTerrainX)
    return;
  // Must precede Build, which replaces m_Rect: the undo needs the rectangle of the ramp shown
  // last.
  UndoPreview();
  m_End = RampPoint(p);
  Build(false);
}

void TerrainRampBrush::Build(bool bFinal)
{
  Corvel::Vec3F u = Corvel::Vec3Normalize({float(m_End.x - m_Start.x), float(m_End.y - m_Start.y), 0.0f});
  // A ramp without length has no plane: its triangles would be vertical and
  // sink the ground under them to 0.
  if (u.x == 0.0f && u.y == 0.0f)
    return;
  // The direction turned by 90 degrees and scaled to the radius gives the half width. From (2000,
  // 2000) to (6000, 2000) with radius 500, o is (0, -500), so the start edge runs from (2000,
  // 2500) to (2000, 1500). Both ends of an edge share one z, which keeps the ramp level across.
  Point o(int32_t(float(m_nRadius) * u.y), int32_t(-float(m_nRadius) * u.x), 0);
  Point s0(m_Start.x - o.x, m_Start.y - o.y, m_Start.z), s1(m_Start.x + o.x, m_Start.y + o.y, m_Start.z);
  Point e0(m_End.x - o.x, m_End.y - o.y, m_End.z), e1(m_End.x + o.x, m_End.y + o.y, m_End.z);
  // The two triangles share the diagonal s0-e1 and have the same winding.
  const Point tris[2][3] = {{s0, e0, e1}, {s0, e1, s1}};
  std::memcpy(m_Triangles, tris, sizeof tris);
  for (const auto& tri : m_Triangles)
    m_pTerrain->ApplyPlaneToHeights(tri, bFinal ? 3u : 2u);
  m_Rect = Box(Point(std::min({s0.x, s1.x, e0.x, e1.x}), std::min({s0.y, s1.y, e0.y, e1.y}), InvalidZ),
               Point(std::max({s0.x, s1.x, e0.x, e1.x}), std::max({s0.y, s1.y, e0.y, e1.y}), InvalidZ));
  m_bBuilt = true;
  m_pTerrain->m_uHeightCacheWord.store(0xffff);
  m_pTerrain->InvalidateHeightRect(m_Rect);
  if (Pelgin::Realm* pRealm = RealmOf(m_pTerrain))
    pRealm->InvalidateObjectsZ(m_Rect, true);
}

// The visible heights come back from the press copy, not from the height
// grid: where they differed (a flattened pad) the height grid would lose them.
void TerrainRampBrush::UndoPreview()
{
  // Nothing is on show before the first drag, or after one that gave no length.
  if (!m_bBuilt)
    return;
  Terrain& t = *m_pTerrain;
  GridSpan s = VertexSpan(m_Rect, kPushTile, t.m_nHeightMapWidth, t.m_nHeightMapHeight);
  for (int32_t y = s.y0; y <= s.y1; ++y)
    for (int32_t x = s.x0; x <= s.x1; ++x) {
      size_t i = size_t(y) * t.m_nHeightMapWidth + x;
      t.m_pVisHeightMap[i] = m_Buf.pVisibleHeightCopy[i];
    }
  m_bBuilt = false;
  t.m_uHeightCacheWord.store(0xffff);
  t.InvalidateHeightRect(m_Rect);
  if (Pelgin::Realm* pRealm = RealmOf(m_pTerrain)) {
    pRealm->OnBoxChanged(m_Rect, 0x200);
    pRealm->InvalidateObjectsZ(m_Rect, true);
  }
}

void TerrainRampBrush::OnMouseUp(const Point&, EditOpPtr& op)
{
  if (!m_pTerrain || !m_bActive)
    return;
  // The preview is taken off first, so the final ramp is laid over the heights of the press. It
  // ends at the last drag point; the release point is not read.
  UndoPreview();
  Build(true);
  // Clearing m_bBuilt marks the ramp as committed, so a later UndoPreview cannot take it away.
  m_bActive = m_bBuilt = false;
  // A ramp without length leaves an entry that changes nothing.
  const Terrain& t = *m_pTerrain;
  op = CreateHeightEditOp(m_Buf.pHeightCopy, m_Buf.pVisibleHeightCopy, nullptr, t.m_pHeightMap, t.m_pVisHeightMap,
                          nullptr, m_Rect, t.m_nMapWidth, t.m_nMapHeight);
}

} // namespace EDIT
