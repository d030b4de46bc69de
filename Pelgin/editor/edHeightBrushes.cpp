// The set, change, smooth and path brushes.
#include "Pelgin/editor/edHeightBrushes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edHeightStroke.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/frame/frViewsLayout.h"

using Corvel::Box;
using Corvel::Point;
using Pelgin::Terrain;

namespace EDIT {

namespace {

// Four brushes reshape the ground along a mouse stroke, using the press copies and weight grids of
// StrokeHeightBrush. A press starts the stroke and fixes what the brush aims for: a target height,
// a height change, a smoothed grid or cleared distances. Drags turn the mouse path into weights
// per vertex, and Apply blends from the height at the press by that weight and passes the result
// to WriteHeight. Arrays owned by a brush have one entry per height vertex and live from AllocOwn
// to FreeOwn. The camera query here is shared by all smooth brushes.
std::atomic<CameraQuery> s_pfnCameraQuery{nullptr};

// The current view's camera (the first view's when the index is out of range).
bool ViewCamera(Corvel::Vec3F& pos, Corvel::Vec3F& dir)
{
  Pelgin::ViewsLayout* pViews = Pelgin::g_pViewsLayout.load();
  if (!pViews)
    return false;
  const Vistra::Camera& camera = pViews->GetCamera(-1);
  // A position that is not a number means the view has no usable camera yet, and the caller is
  // told there is none.
  if (std::isnan(camera.m_Transform.position.x))
    return false;
  pos = camera.m_Transform.position;
  dir = camera.m_Transform.forward;
  return true;
}

float Multiplier() { return Pelgin::Var::EditorState::BrushStrengthMultiplier; }

// Pulls the stroke toward the height under the press point.
class SetHeightBrush final : public StrokeHeightBrush
{
public:
  using StrokeHeightBrush::StrokeHeightBrush;
  // The target is sampled once here and holds for the whole stroke. The press itself paints
  // nothing; the first drag does.
  void OnMouseDown(const Point& p) override
  {
    if (!m_pTerrain)
      return;
    BeginStroke(p);
    m_uTarget = m_pTerrain->SampleHeight(p, m_pTerrain->m_pVisHeightMap, m_pTerrain->m_nHeightMapWidth,
                                         m_pTerrain->m_nHeightMapHeight, Terrain::kHeightTile);
  }
  void OnMouseDrag(const Point& p) override
  {
    if (!CanExtendTo(p))
      return;
    SettleSegment(StampSegment(p, float(m_nStrength) * Multiplier()));
    m_Previous = m_Last;
    m_Last = p;
  }
  // Moves each vertex from its press height towards the target by its weight: 1000 with target
  // 2000 and weight 0.25 becomes 1250. Vertices of weight 0 are left out, so neither of their two
  // height maps is written.
  void Apply() override
  {
    int32_t x0, y0, x1, y1;
    if (!m_pTerrain || !StrokeVertices(x0, y0, x1, y1))
      return;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        size_t i = size_t(y) * m_pTerrain->m_nHeightMapWidth + x;
        float w = m_Buf.pHeightWeights[i];
        if (w != 0.0f)
          WriteHeight(i, float(m_Buf.pHeightCopy[i]) + (float(m_uTarget) - float(m_Buf.pHeightCopy[i])) * w);
      }
  }

private:
  uint16_t m_uTarget = 0xFFFF;
};

// Raises or lowers the stroke by the height change.
class ChangeHeightBrush final : public StrokeHeightBrush
{
public:
  using StrokeHeightBrush::StrokeHeightBrush;
  void OnMouseDown(const Point& p) override
  {
    if (!m_pTerrain)
      return;
    BeginStroke(p);
    // The change is read once, so altering the setting during a drag has no effect until the next
    // press.
    m_nDelta = m_State.BrushHeightChange;
    // Running a drag at the press point stamps a segment of no length, so a click without movement
    // already counts.
    OnMouseDrag(p);
  }
  void OnMouseDrag(const Point& p) override
  {
    if (!CanExtendTo(p))
      return;
    Box seg = StampSegment(p, float(m_nStrength) * Multiplier());
    // Raised ground cannot take new water, so only lowering re-floods.
    if (m_nDelta <= 0)
      seg = ReflowWater(seg);
    else
      Apply();
    Notify(seg);
    m_Stroke.Add(seg);
    m_Previous = m_Last;
    m_Last = p;
  }
  // Adds the weighted change to the press height: 5000 with a change of -300 and weight 0.5
  // becomes 4850. Forced passability is painted here because this brush does not go through
  // SettleSegment.
  void Apply() override
  {
    int32_t x0, y0, x1, y1;
    if (!m_pTerrain || !StrokeVertices(x0, y0, x1, y1))
      return;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        size_t i = size_t(y) * m_pTerrain->m_nHeightMapWidth + x;
        WriteHeight(i, float(m_Buf.pHeightCopy[i]) + float(m_nDelta) * m_Buf.pHeightWeights[i]);
      }
    if (ClearsForcedPass())
      PaintForcedPass();
  }

private:
  int32_t m_nDelta = 0;
};

// Pulls the ground towards a blurred copy of itself. The blur is computed once per press, for a
// region around the camera, so later drags blend towards fixed values and do not smooth what was
// just smoothed.
class SmoothHeightBrush final : public StrokeHeightBrush
{
public:
  using StrokeHeightBrush::StrokeHeightBrush;
  void OnMouseDown(const Point& p) override
  {
    if (!m_pTerrain)
      return;
    // The keys are read at the press only; pressing or releasing one during the stroke changes
    // nothing.
    m_bSkipUnderwater = Corvel::Terminal::IsKeyDown(0xA0) || Corvel::Terminal::IsKeyDown(0xA1) ||
                        Corvel::Terminal::IsKeyDown(0x10);
    BeginStroke(p);
    ComputeSmoothed();
  }
  void OnMouseDrag(const Point& p) override
  {
    if (!CanExtendTo(p))
      return;
    // The gain is ten times that of the set and change brushes at the same strength.
    SettleSegment(StampSegment(p, float(m_nStrength) * Multiplier() * 10.0f));
    m_Previous = p;
  }
  void Apply() override;

protected:
  void AllocOwn() override
  {
    m_Smoothed.assign(size_t(m_pTerrain->m_nHeightMapWidth) * m_pTerrain->m_nHeightMapHeight, 0xFFFF);
  }
  // Swapping with an empty vector gives the memory back, which clearing alone would not.
  void FreeOwn() override { std::vector<uint16_t>().swap(m_Smoothed); }

private:
  void ComputeSmoothed();

  std::vector<uint16_t> m_Smoothed;  // 0xFFFF: no value
  bool m_bSkipUnderwater = false;
};

void SmoothHeightBrush::ComputeSmoothed()
{
  std::fill(m_Smoothed.begin(), m_Smoothed.end(), uint16_t(0xFFFF));
  CameraQuery pfn = s_pfnCameraQuery.load();
  Corvel::Vec3F pos, dir;
  // With no camera every entry keeps the mark 0xFFFF, and Apply then blends each height with
  // itself.
  if (!(pfn ? pfn : ViewCamera)(pos, dir))
    return;
  Box region = SmoothRegion(pos, dir);
  const int32_t W = m_pTerrain->m_nHeightMapWidth, H = m_pTerrain->m_nHeightMapHeight;
  const int64_t nCount = int64_t(W) * H;
  const uint16_t* pHeights = m_pTerrain->m_pHeightMap;
  // The upper bounds are exclusive and stop short of the last row and column, so those vertices
  // get no smoothed value.
  for (int32_t y = std::max(region.min.y, 0); y < std::min(region.max.y, H - 1); ++y)
    for (int32_t x = std::max(region.min.x, 0); x < std::min(region.max.x, W - 1); ++x) {
      double fSum = 0, fWeights = 0;
      for (int32_t dy = -3; dy <= 3; ++dy)
        for (int32_t dx = -3; dx <= 3; ++dx) {
          // Row-major neighbours: at the side edges this reaches into the next row.
          int64_t k = int64_t(y + dy) * W + (x + dx);
          // Neighbours outside the grid add neither height nor weight. The average is therefore
          // still correct at the borders, and the centre's weight of 1 keeps the divisor above
          // zero.
          if (k < 0 || k >= nCount)
            continue;
          float w = SmoothWeight(dx, dy);
          fSum += double(w) * pHeights[k];
          fWeights += w;
        }
      // The cap of 65534 keeps a real result from being taken for the 0xFFFF mark.
      m_Smoothed[size_t(y) * W + x] = uint16_t(std::min(std::floor(fSum / fWeights), 65534.0));
    }
}

void SmoothHeightBrush::Apply()
{
  int32_t x0, y0, x1, y1;
  if (!m_pTerrain || !StrokeVertices(x0, y0, x1, y1))
    return;
  Terrain& t = *m_pTerrain;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      size_t i = size_t(y) * t.m_nHeightMapWidth + x;
      // A vertex at or below the water level at its position is not written at all when the press
      // asked for that.
      if (m_bSkipUnderwater &&
          t.SampleHeight(Point(x * Terrain::kHeightTile, y * Terrain::kHeightTile), t.m_pWaterMap,
                         t.m_nWaterMapWidth, t.m_nWaterMapHeight, Terrain::kWaterTile) >= t.m_pHeightMap[i])
        continue;
      float fBefore = m_Buf.pHeightCopy[i];
      float fSmooth = m_Smoothed[i] == 0xFFFF ? fBefore : float(m_Smoothed[i]);
      // With a press height of 1000, a smoothed height of 1400 and weight 0.5 the vertex becomes
      // 1200.
      WriteHeight(i, fBefore + (fSmooth - fBefore) * m_Buf.pHeightWeights[i]);
    }
}

// The path brush: the ground across the stroke takes the height found on the
// stroke's middle line.
class MakePathBrush final : public StrokeHeightBrush
{
public:
  using StrokeHeightBrush::StrokeHeightBrush;
  void OnMouseDown(const Point& p) override
  {
    if (!m_pTerrain)
      return;
    BeginStroke(p);
    // Distances and heights from the last stroke must go, or Profile would reject vertices that
    // lay closer to the old path.
    std::fill(m_Distance.begin(), m_Distance.end(), 1e38f);
    std::fill(m_Centre.begin(), m_Centre.end(), 0);
    OnMouseDrag(p);
  }
  void OnMouseDrag(const Point& p) override;
  void Apply() override
  {
    int32_t x0, y0, x1, y1;
    if (!m_pTerrain || !StrokeVertices(x0, y0, x1, y1))
      return;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        size_t i = size_t(y) * m_pTerrain->m_nHeightMapWidth + x;
        float fBefore = m_Buf.pHeightCopy[i];
        WriteHeight(i, fBefore + (float(m_Centre[i]) - fBefore) * m_Buf.pHeightWeights[i]);
      }
  }

protected:
  void AllocOwn() override
  {
    size_t n = size_t(m_pTerrain->m_nHeightMapWidth) * m_pTerrain->m_nHeightMapHeight;
    m_Distance.assign(n, 1e38f);
    m_Centre.assign(n, 0);
  }
  void FreeOwn() override
  {
    std::vector<float>().swap(m_Distance);
    std::vector<int32_t>().swap(m_Centre);
  }

private:
  void Profile(const Point& a, const Point& b);

  std::vector<float> m_Distance;
  std::vector<int32_t> m_Centre;
};

// Unlike the other brushes this one does not add up weights. Each vertex remembers its distance to
// the nearest segment so far, and only a closer segment may replace its weight and height. The
// result does not depend on how often the mouse passes.
void MakePathBrush::Profile(const Point& a, const Point& b)
{
  Terrain& t = *m_pTerrain;
  const int32_t c = Terrain::kHeightTile;
  int32_t x0 = std::max((std::min(a.x, b.x) - m_nOuter) / c, 0);
  int32_t y0 = std::max((std::min(a.y, b.y) - m_nOuter) / c, 0);
  int32_t x1 = std::min((std::max(a.x, b.x) + m_nOuter) / c, t.m_nHeightMapWidth - 1);
  int32_t y1 = std::min((std::max(a.y, b.y) + m_nOuter) / c, t.m_nHeightMapHeight - 1);
  for (int32_t j = y0; j <= y1; ++j)
    for (int32_t i = x0; i <= x1; ++i) {
      Point nearest;
      int64_t d2 = Corvel::DistSegmentToPt2D2(Point(a.x, a.y), Point(b.x, b.y), Point(i * c, j * c), &nearest);
      int32_t d = int32_t(Corvel::ISqrt64(uint64_t(d2)));
      size_t k = size_t(j) * t.m_nHeightMapWidth + i;
      if (d > m_nOuter || float(d) >= m_Distance[k])
        continue;
      m_Distance[k] = float(d);
      // Full weight up to the inner radius, then a straight fall to 0 at the outer one: with radii
      // 200 and 600, distance 300 gives 0.75.
      m_Buf.pHeightWeights[k] =
          d <= m_nInner ? 1.0f : 1.0f - float(d - m_nInner) / float(std::max(m_nOuter - m_nInner, 1));
      // The height comes from the nearest point on the segment, so vertices straight across the
      // path share one height and the path becomes level from side to side.
      m_Centre[k] = t.SampleHeight(Point(nearest.x, nearest.y), t.m_pVisHeightMap, t.m_nHeightMapWidth,
                                   t.m_nHeightMapHeight, Terrain::kHeightTile);
    }
}

void MakePathBrush::OnMouseDrag(const Point& p)
{
  if (!CanExtendTo(p))
    return;
  // Points less than 500 units from the segment's start are dropped without moving that start, so
  // slow movement adds up until it is long enough. An offset of (300, 400) just passes.
  if (Point(p.x, p.y).Dist2D2(Point(m_Previous.x, m_Previous.y)) < 250000u)
    return;
  // The weights and centre heights have to be in place before the water is evaluated again.
  Profile(m_Previous, p);
  Box seg = ReflowWater(SegmentBox(m_Previous, p, m_nOuter));
  Notify(seg);
  m_Stroke.Add(seg);
  m_Previous = m_Last;
  m_Last = p;
}

// A failed allocation yields a null brush instead of an exception, so callers have to test the
// result.
template <class T>
BrushPtr Make(const EditorState& state)
{
  return BrushPtr(new (std::nothrow) T(state));
}

} // namespace

// A new query is picked up at the next press of a smooth brush; null brings back the views'
// camera.
void SetCameraQuery(CameraQuery pfnQuery) { s_pfnCameraQuery.store(pfnQuery); }

// The squared distance selects the weight, and the values follow exp(-d2 / 4): 1 gives 0.7788 and
// 4 gives 0.36788. The cases are all the squared distances that occur within three steps on each
// axis.
float SmoothWeight(int32_t dx, int32_t dy)
{
  switch (dx * dx + dy * dy) {
  case 0: return 1.0f;
  case 1: return 0.7788f;
  case 2: return 0.60653f;
  case 4: return 0.36788f;
  case 5: return 0.2865f;
  case 8: return 0.13534f;
  case 9: return 0.1054f;
  case 10: return 0.08208f;
  case 13: return 0.03877f;
  case 18: return 0.01111f;
  default: return 0.0f;
  }
}

Box SmoothRegion(const Corvel::Vec3F& pos, const Corvel::Vec3F& dir)
{
  Point P(int32_t(pos.x * 100.0f + 0.1f), int32_t(pos.y * 100.0f + 0.1f), int32_t(pos.z * 100.0f + 0.1f));
  Point Q(int32_t((pos.x + 10.0f * dir.x) * 100.0f + 0.1f), int32_t((pos.y + 10.0f * dir.y) * 100.0f + 0.1f));
  // Moving the second point by one unit keeps a and b from being zero, for example with a camera
  // looking straight down; a is a divisor below.
  if (Q.x == P.x)
    ++Q.x;
  if (Q.y == P.y)
    ++Q.y;
  // The radius grows in whole steps with camera height: a height of 25000 gives k = 2 and a radius
  // of 21000.
  int64_t k = P.z > 10000 ? P.z / 10000 : 1;
  int64_t r0 = 10500 * k;
  int64_t a = int64_t(Q.x) - P.x, b = int64_t(P.y) - Q.y;
  int64_t q = (b * b) / (a * a);
  // Finds two points about r0 to either side of the camera, on the line square to the view
  // direction. For a diagonal view q is 1, so s is about 7424 along each axis.
  double s = std::sqrt(double(r0 * r0) / double(1 + q));
  int64_t c0 = (a * P.x - b * P.y) / a;
  double y1 = P.y + s, y2 = P.y - s;
  double x1 = double(c0) + double(b) * y1 / double(a), x2 = double(c0) + double(b) * y2 / double(a);
  int64_t ix1 = int64_t(x1), iy1 = int64_t(y1), ix2 = int64_t(x2), iy2 = int64_t(y2);
  // Converts world units to vertex indices; the clamp keeps far positions within 32 bits.
  auto V = [](int64_t v) { return int32_t(std::clamp<int64_t>(v / 300, INT32_MIN / 2, INT32_MAX / 2)); };
  return Box(Point(V(std::min(ix1 - 3 * r0, ix2)), V(std::min(iy2 - 3 * r0, iy1))),
             Point(V(std::max(ix1 + 3 * r0, ix2)), V(std::max(iy2 + 3 * r0, iy1))));
}

BrushPtr CreateSetHeightBrush(const EditorState& state) { return Make<SetHeightBrush>(state); }
BrushPtr CreateChangeHeightBrush(const EditorState& state) { return Make<ChangeHeightBrush>(state); }
BrushPtr CreateSmoothHeightBrush(const EditorState& state) { return Make<SmoothHeightBrush>(state); }
BrushPtr CreateMakePathBrush(const EditorState& state) { return Make<MakePathBrush>(state); }

} // namespace EDIT
