// Press copies, weight stamps, water re-flow and the undo record of a height stroke.
#include "Pelgin/editor/edHeightStroke.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crMath.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terForcePaint.h"
#include "Pelgin/terrain/terTerrain.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Terrain;

namespace EDIT {

// Holds what the height brushes share: the grids as they were at the press, the weights painted
// since, and the rectangle touched so far. Attach stores the terrain before AllocOwn, whose
// overrides size their arrays from it. BeginStroke then fills the copies, each drag stamps a
// segment and settles water, passability and caches, and OnMouseUp compares the copies with the
// live grids to form the undo operation. The copies must stay unchanged between press and release,
// because both the repainting and the undo record start from them.
void StrokeHeightBrush::Attach(Terrain* pTerrain, const StrokeBuffers& buffers)
{
  Detach();
  m_nInner = m_nOuter = 0;
  if (!pTerrain)
    return;
  m_pTerrain = pTerrain;
  m_Buf = buffers;
  AllocOwn();
}

// Attach calls this first even on a fresh brush, so FreeOwn has to cope with storage that was
// never allocated.
void StrokeHeightBrush::Detach()
{
  FreeOwn();
  m_pTerrain = nullptr;
  m_Buf = StrokeBuffers();
}

void StrokeHeightBrush::BeginStroke(const Point& p)
{
  Terrain& t = *m_pTerrain;
  size_t uVerts = size_t(t.m_nHeightMapWidth) * t.m_nHeightMapHeight;
  size_t uWater = size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight;
  // The grids hold 16-bit values, hence two bytes per entry. The buffers must be at least as large
  // as the attached terrain's grids.
  std::memcpy(m_Buf.pHeightCopy, t.m_pHeightMap, uVerts * 2);
  std::memcpy(m_Buf.pVisibleHeightCopy, t.m_pVisHeightMap, uVerts * 2);
  std::memcpy(m_Buf.pWaterCopy, t.m_pWaterMap, uWater * 2);
  std::fill_n(m_Buf.pHeightWeights, uVerts, 0.0f);
  std::fill_n(m_Buf.pPassWeights, size_t(t.m_nPassMapWidth) * t.m_nPassMapHeight, 0.0f);
  // A press off the terrain leaves its mark in m_Previous, which makes CanExtendTo refuse every
  // later drag of this stroke.
  m_Previous = m_Last = p;
  // Radii and strength are taken once, so changes to the brush settings wait for the next press.
  m_nInner = m_State.InnerRadius;
  m_nOuter = m_State.OuterRadius;
  m_nStrength = m_State.BrushStrength;
  // A press with no ground under it starts a stroke that never paints.
  m_Stroke = p.x == kNoTerrainX ? Box()
                                : Box(Point(p.x - m_nOuter, p.y - m_nOuter, InvalidZ),
                                      Point(p.x + m_nOuter, p.y + m_nOuter, InvalidZ));
  Pelgin::Var::EditorState::BrushOperationExecuted.Set(1);
  m_pForcePassCopy.reset();
  m_pForceImpassCopy.reset();
  if (ClearsForcedPass() && t.m_pForcePassMap && t.m_pForceImpassMap) {
    m_pForcePassCopy = std::make_unique<Pelgin::PassGrid>();
    m_pForceImpassCopy = std::make_unique<Pelgin::PassGrid>();
    // If either copy fails both are dropped, so OnMouseUp needs to test just one of them.
    if (!m_pForcePassCopy->CopyFrom(*t.m_pForcePassMap) || !m_pForceImpassCopy->CopyFrom(*t.m_pForceImpassMap)) {
      m_pForcePassCopy.reset();
      m_pForceImpassCopy.reset();
    }
  }
}

// Visits the grid points around segment a-b and lets fn combine the old weight with a falloff f; c
// is the grid's cell size, which lets height and pass grids share this code.
void StrokeHeightBrush::Stamp(float* pWeights, int32_t gw, int32_t gh, int32_t c, const Point& a, const Point& b,
                              const Accumulate& fn) const
{
  int32_t x0 = std::max((std::min(a.x, b.x) - m_nOuter) / c, 0);
  int32_t y0 = std::max((std::min(a.y, b.y) - m_nOuter) / c, 0);
  int32_t x1 = std::min((std::max(a.x, b.x) + m_nOuter) / c, gw - 1);
  int32_t y1 = std::min((std::max(a.y, b.y) + m_nOuter) / c, gh - 1);
  Point sa(a.x, a.y), sb(b.x, b.y);
  for (int32_t j = y0; j <= y1; ++j)
    for (int32_t i = x0; i <= x1; ++i) {
      int64_t d2 = Corvel::DistSegmentToPt2D2(sa, sb, Point(i * c, j * c));
      int32_t d = int32_t(Corvel::ISqrt64(uint64_t(d2)));
      if (d > m_nOuter && d > m_nInner)
        continue;
      // Reaching the division means d lies above the inner and within the outer radius, so the
      // divisor is positive. Radii 500 and 1500 with distance 750 give 0.75.
      float f = d <= m_nInner ? 1.0f : 1.0f - float(d - m_nInner) / float(m_nOuter - m_nInner);
      float& w = pWeights[size_t(j) * gw + i];
      w = std::clamp(fn(w, f), 0.0f, 1.0f);
    }
}

void StrokeHeightBrush::StampPass(const Point& a, const Point& b) const
{
  float fGain = float(m_nStrength) * float(Pelgin::Var::EditorState::BrushStrengthMultiplier);
  float fThreshold = Pelgin::Var::EditorState::PassabilityThreshold;
  Stamp(m_Buf.pPassWeights, m_pTerrain->m_nPassMapWidth, m_pTerrain->m_nPassMapHeight, Terrain::kPassTile, a, b,
        [=](float w, float f) { return w + fGain * f > fThreshold ? 1.0f : 0.0f; });
}

bool StrokeHeightBrush::ClearsForcedPass() const
{
  return Pelgin::Var::EditorState::HeightOperationClearsForcedPassability != 0;
}

void StrokeHeightBrush::PaintForcedPass() const
{
  Pelgin::PaintForcePassGrid(*m_pTerrain, m_Buf.pPassWeights, m_Stroke);
  Pelgin::PaintForceImpassGrid(*m_pTerrain, m_Buf.pPassWeights, m_Stroke);
}

// The bounds are inclusive and cut to the grid; false means no vertex is left to visit. The
// terrain must be set, which callers test first.
bool StrokeHeightBrush::StrokeVertices(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const
{
  x0 = std::max(m_Stroke.min.x / Terrain::kHeightTile, 0);
  y0 = std::max(m_Stroke.min.y / Terrain::kHeightTile, 0);
  x1 = std::min(m_Stroke.max.x / Terrain::kHeightTile, m_pTerrain->m_nHeightMapWidth - 1);
  y1 = std::min(m_Stroke.max.y / Terrain::kHeightTile, m_pTerrain->m_nHeightMapHeight - 1);
  return x0 <= x1 && y0 <= y1;
}

Box StrokeHeightBrush::ReflowWater(const Box& seg)
{
  ModifyWaterOperation op(this);
  Box box = seg;
  m_pTerrain->ReevaluateWater(box, op);
  // Adding the segment again makes sure the result covers it, whatever box the water evaluation
  // leaves.
  box.Add(seg);
  return box;
}

void StrokeHeightBrush::Notify(const Box& seg) const
{
  m_pTerrain->m_uHeightCacheWord.store(0xffff);
  m_pTerrain->InvalidateHeightRect(seg);
  m_pTerrain->InvalidatePassRect(seg);
  // Objects are told to find their height again only if the realm uses this very terrain.
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm(); pRealm && pRealm->GetTerrain() == m_pTerrain)
    pRealm->InvalidateObjectsZ(seg, true);
}

void StrokeHeightBrush::WriteHeight(size_t uIndex, float fValue) const
{
  // The clamp on the float comes first because converting an out-of-range float to an integer is
  // undefined. Fractions are cut: 1250.7 becomes 1250, -5 becomes 0 and 80000 becomes 64999.
  int32_t n = std::clamp(int32_t(std::clamp(fValue, -1.0f, 70000.0f)), 0, kMaxEditHeight);
  m_pTerrain->m_pHeightMap[uIndex] = m_pTerrain->m_pVisHeightMap[uIndex] = uint16_t(n);
}

Box StrokeHeightBrush::SegmentBox(const Point& a, const Point& b, int32_t R)
{
  return Box(Point(std::min(a.x, b.x) - R, std::min(a.y, b.y) - R, InvalidZ),
             Point(std::max(a.x, b.x) + R, std::max(a.y, b.y) + R, InvalidZ));
}

void StrokeHeightBrush::OnMouseUp(const Point&, EditOpPtr& op)
{
  if (!m_pTerrain || m_Previous.x == kNoTerrainX)
    return;
  Terrain& t = *m_pTerrain;
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm(); pRealm && pRealm->GetTerrain() == m_pTerrain)
    pRealm->OnBoxChanged(m_Stroke, 0xFFFFFFFFu);
  // The press copies serve as the state before and the live grids as the state after, limited to
  // the stroke rectangle.
  op = CreateHeightEditOp(m_Buf.pHeightCopy, m_Buf.pVisibleHeightCopy, m_Buf.pWaterCopy, t.m_pHeightMap,
                          t.m_pVisHeightMap, t.m_pWaterMap, m_Stroke, t.m_nMapWidth, t.m_nMapHeight);
  if (m_pForcePassCopy && op) {
    // The clearing reaches one pass cell beyond the stroke rectangle.
    Box cells = m_Stroke;
    cells.Inflate(Point(Terrain::kPassTile, Terrain::kPassTile, 0));
    EditOpPtr pass = CreatePassabilityEditOp(m_pForceImpassCopy.get(), m_pForcePassCopy.get(), t.m_pForceImpassMap,
                                             t.m_pForcePassMap, cells, t.m_nMapWidth, t.m_nMapHeight);
    // Heights and forced passability are joined so that one undo restores both.
    op = CreateTupleEditOp(op, pass);
  }
  m_pForcePassCopy.reset();
  m_pForceImpassCopy.reset();
}

bool StrokeHeightBrush::CanExtendTo(const Point& p) const
{
  return m_pTerrain && p.x != kNoTerrainX && m_Previous.x != kNoTerrainX;
}

// Weights add up over repeated passes and stop at 1: gain 0.4 at falloff 0.5 adds 0.2 each time.
// The returned box covers the segment alone, before any water has moved.
Box StrokeHeightBrush::StampSegment(const Point& p, float fGain)
{
  Stamp(m_Buf.pHeightWeights, m_pTerrain->m_nHeightMapWidth, m_pTerrain->m_nHeightMapHeight,
        Pelgin::Terrain::kHeightTile, m_Previous, p, [=](float w, float f) { return std::min(w + fGain * f, 1.0f); });
  if (ClearsForcedPass())
    StampPass(m_Previous, p);
  return SegmentBox(m_Previous, p, m_nOuter);
}

// The water goes first because it may widen the box. The stroke must include that box before
// forced passability is painted over it, and caches are dropped last, once the grids have changed.
void StrokeHeightBrush::SettleSegment(const Box& seg)
{
  Box settled = ReflowWater(seg);
  m_Stroke.Add(settled);
  if (ClearsForcedPass())
    PaintForcedPass();
  Notify(settled);
}

} // namespace EDIT
