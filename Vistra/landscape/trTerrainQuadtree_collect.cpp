// The per-view walk: frustum and reflection tests per node, the level of
// detail with its hysteresis, and the list of visible patches with their
// neighbours.
#include <algorithm>
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/overlay/ovDebugLists.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

namespace {

// Walks the quadtree once for a view and writes the visible patches to a list, merging distant
// blocks into single LOD entries. Collect stores the view and the list in members that VisitNode,
// TryLod and AddPatch use, so one tree can serve only one walk at a time. Each node passes the
// frustum, then the reflection test, then the LOD decision, and is split if it stays too detailed
// to merge. m_PatchIndex maps patches to list positions during the walk, while uLod stays in the
// nodes from one call to the next and gives the LOD choice its hysteresis.
constexpr float kPatchMetres = 48.0f;

// Squared distance from a coordinate to [lo, hi] on one axis.
int64_t AxisDistSq(int32_t v, int32_t lo, int32_t hi)
{
  if (v < lo)
    return int64_t(lo - v) * (lo - v);
  if (v > hi)
    return int64_t(v - hi) * (v - hi);
  return 0;
}

float AxisDistSqF(float v, float lo, float hi)
{
  if (v < lo)
    return (v - lo) * (v - lo);
  if (v > hi)
    return (v - hi) * (v - hi);
  return 0.0f;
}

} // namespace

void TerrainQuadtree::Collect(const PatchView& view, std::vector<TerrainPatchEntry>& list)
{
  list.clear();
  if (m_Nodes.empty())
    return;
  // Positions from the last list mean nothing in the new one. The sort at the end breaks them
  // again, which does no harm as they are not read after the walk.
  std::fill(m_PatchIndex.begin(), m_PatchIndex.end(), kNotListed);
  // Despite the names these hold whole metres, not patch numbers; the LOD and shadow distances are
  // measured from them.
  m_nCameraColumn = int32_t(view.cameraPos.x);
  m_nCameraRow = int32_t(view.cameraPos.y);
  m_nShadowRangeSq = int64_t(view.fShadowRange * view.fShadowRange);
  // The modifier is a percentage: 150 makes a distance of 200 m into 300 m.
  const float fScale = float(int32_t(Var::TerrainLODDistanceModifier)) * 0.01f;
  m_LodDistance[0] = Var::LOD2Distance * fScale;
  m_LodDistance[1] = Var::LOD4Distance * fScale;
  m_LodDistance[2] = Var::LOD8Distance * fScale;
  m_LodDistance[3] = Var::LOD16Distance * fScale;
  m_pView = &view;
  m_pList = &list;
  VisitNode(0, {ClipVolume::kAllPlanes, 0, 0, m_nGridSize - 1, false});
  m_pView = nullptr;
  m_pList = nullptr;
  if (Var::SortVis != 0 || Var::Occlusion != 0)
    std::sort(list.begin(), list.end(),
              [](const TerrainPatchEntry& a, const TerrainPatchEntry& b) { return a.fDistSq < b.fDistSq; });
}

void TerrainQuadtree::VisitNode(int32_t nNode, const Visit& v)
{
  Node& node = m_Nodes[size_t(nNode)];
  const float fX0 = float(v.x) * 3.0f, fY0 = float(v.y) * 3.0f, fSide = float(v.n) * 3.0f;
  uint32_t uMask = v.uMask;
  if (m_pView->pVolume) {
    // The returned mask holds the planes the box still straddles. Children get that mask, so
    // planes a parent lies wholly inside of are not tested again.
    uMask = m_pView->pVolume->ClassifyBox({fX0, fY0, node.fMin}, {fX0 + fSide, fY0 + fSide, node.fMax}, v.uMask);
    if (uMask == ClipVolume::Outside)
      return;
  }
  const int32_t s = v.n / 16;
  if (m_pView->bReflection && !IsVisibleInReflection(node, v.x, v.y, v.n))
    return;
  if (TryLod(nNode, v, uMask))
    return;
  if (s > 1) {
    // Has to be read before uLod is cleared: it tells the children that this area was merged until
    // now, which makes TryLod ask for the larger distance before it merges them.
    const bool bParentLod = node.uLod == 1 || v.bParentLod;
    node.uLod = 0;
    const int32_t m = v.n / 2, first = 4 * nNode + 1;
    VisitNode(first, {uMask, v.x, v.y, m, bParentLod});
    VisitNode(first + 1, {uMask, v.x + m, v.y, m, bParentLod});
    VisitNode(first + 3, {uMask, v.x + m, v.y + m, m, bParentLod});
    VisitNode(first + 2, {uMask, v.x, v.y + m, m, bParentLod});
    return;
  }
  const int32_t tx = Var::TPatchX, ty = Var::TPatchY;
  // A single patch can be picked for display; a 0 in either variable turns this off.
  if (tx != 0 && ty != 0 && (v.x / 16 != tx || v.y / 16 != ty))
    return;
  // A patch that starts at or past the last sample has no cell to draw.
  if (v.x < m_nSamplesX - 1 && v.y < m_nSamplesY - 1)
    AddPatch(v.x / 16, v.y / 16, 1, uMask, node.fMin, node.fMax);
  if (Var::TerrainAABB != 0 && !m_pView->bReflection && !m_pView->bShadow)
    DebugNodeBox(node, v, 0xFFFFFFFFu);
}

void TerrainQuadtree::DebugNodeBox(const Node& node, const Visit& v, uint32_t uColour) const
{
  const float mn[3] = {float(v.x) * 3.0f, float(v.y) * 3.0f, node.fMin};
  const float mx[3] = {float(v.x + v.n) * 3.0f, float(v.y + v.n) * 3.0f, node.fMax};
  QueueDebugBox(mn, mx, uColour);
}

// The level-of-detail decision of a node of 2 to 16 patches; true when the
// node became one LOD patch.
bool TerrainQuadtree::TryLod(int32_t nNode, const Visit& v, uint32_t uMask)
{
  const int32_t s = v.n / 16;
  if ((s != 2 && s != 4 && s != 8 && s != 16) || Var::BuildTerrainLOD == 0 || Var::UseTerrainLOD == 0 ||
      s < Var::MinTerrainLOD || s > Var::MaxTerrainLOD)
    return false;
  const int32_t nSizeIndex = __builtin_ctz(uint32_t(s)) - 1;
  const double d = m_LodDistance[nSizeIndex];
  const double t = d + double(Var::LODToleranceTerrain);
  const int32_t x0 = int32_t(float(v.x) * 3.0f), y0 = int32_t(float(v.y) * 3.0f);
  const int32_t x1 = int32_t(float(v.x + v.n) * 3.0f), y1 = int32_t(float(v.y + v.n) * 3.0f);
  const double D = double(AxisDistSq(m_nCameraColumn, x0, x1) + AxisDistSq(m_nCameraRow, y0, y1));
  // A block of exactly MinTerrainLOD patches merges at any distance. With a minimum of 1 no size
  // here matches, and near ground falls through to single patches.
  const bool bMin = s == Var::MinTerrainLOD;
  Node& node = m_Nodes[size_t(nNode)];
  // A block reaching past the last sample cannot be one LOD mesh, so it is split further.
  const bool bInside = v.x + v.n <= m_nSamplesX - 1 && v.y + v.n <= m_nSamplesY - 1;
  bool bLod = (D > d * d || bMin) && bInside;
  if (bLod && (node.uLod == 0 || v.bParentLod))
    bLod = D > t * t || bMin;
  if (!bLod)
    return false;
  node.uLod = 1;
  AddPatch(v.x / 16, v.y / 16, s, uMask, node.fMin, node.fMax);
  // Blue, green, red and black for LOD sizes 2, 4, 8 and 16.
  static constexpr uint32_t kLodColours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF000000u};
  if (Var::TerrainAABB != 0 && !m_pView->bReflection)
    DebugNodeBox(node, v, kLodColours[nSizeIndex]);
  return true;
}

bool TerrainQuadtree::IsVisibleInReflection(const Node& node, int32_t x, int32_t y, int32_t n) const
{
  const float w = m_pView->fReflectionWater;
  const Corvel::Vec3F& e = m_pView->eye;
  // With the eye below the water plane, or the whole node below it, there is nothing to mirror.
  if (e.z < w || node.fMax < w)
    return false;
  const float fLow = std::max(node.fMin, w);
  const float fX0 = float(x) * 3.0f, fY0 = float(y) * 3.0f, fSide = float(n) * 3.0f;
  float fMinX = 1000000.0f, fMinY = 1000000.0f, fMaxX = 0.0f, fMaxY = 0.0f;
  for (int32_t k = 0; k < 8; ++k) {
    const float cx = fX0 + ((k & 1) ? fSide : 0.0f), cy = fY0 + ((k & 2) ? fSide : 0.0f);
    const float cz = (k & 4) ? node.fMax : fLow;
    // Finds where the ray from a corner to the eye bounces off the water, by the ratio of their
    // heights above it. A corner 30 m up and an eye 10 m up give t = 30 / 40, so the point lies
    // three quarters of the way to the eye. The divisor is 0 only when both are at water level.
    const float fDen = e.z + cz - 2.0f * w;
    const float t = fDen != 0.0f ? (cz - w) / fDen : 0.0f;
    const float px = cx + (e.x - cx) * t, py = cy + (e.y - cy) * t;
    fMinX = std::min(fMinX, px), fMaxX = std::max(fMaxX, px);
    fMinY = std::min(fMinY, py), fMaxY = std::max(fMaxY, py);
  }
  const Corvel::Box box({int32_t(fMinX * 100.0f + 0.1f), int32_t(fMinY * 100.0f + 0.1f), Corvel::InvalidZ},
                        {int32_t(fMaxX * 100.0f + 0.1f), int32_t(fMaxY * 100.0f + 0.1f), Corvel::InvalidZ});
  // The node shows only if some tile under the box around the eight bounce points is wet.
  return AnyWaterFlagInBox(box, false);
}

float TerrainQuadtree::BlockDistSq(int32_t c, int32_t r, int32_t s) const
{
  const Corvel::Vec3F& p = m_pView->cameraPos;
  return AxisDistSqF(p.x, kPatchMetres * float(c), kPatchMetres * float(c + s)) +
         AxisDistSqF(p.y, kPatchMetres * float(r), kPatchMetres * float(r + s));
}

// The entry of (c, r), appended as a neighbour without flags when the
// patch is not listed yet.
TerrainPatchEntry& TerrainQuadtree::ListEntry(int32_t c, int32_t r, float fLo, float fHi)
{
  uint32_t& uIndex = m_PatchIndex[size_t(r) * size_t(m_nPatchesPerSide) + size_t(c)];
  if (uIndex == kNotListed || uIndex >= m_pList->size()) {
    uIndex = uint32_t(m_pList->size());
    TerrainPatchEntry e;
    e.nColumn = c, e.nRow = r, e.fMinHeight = fLo, e.fMaxHeight = fHi;
    e.fDistSq = BlockDistSq(c, r, 1);
    e.uClipMask = ClipVolume::kAllPlanes;
    m_pList->push_back(e);
  }
  return (*m_pList)[uIndex];
}

void TerrainQuadtree::AddPatch(int32_t c, int32_t r, int32_t s, uint32_t uMask, float fLo, float fHi)
{
  // One more than the highest patch index, so it differs from kNotListed and is never below the
  // list's size. Slots with it are passed over when a nearby patch lists its neighbours.
  const uint32_t uCovered = uint32_t(m_nPatchesPerSide) * uint32_t(m_nPatchesPerSide);
  if (s == 1 && !m_pView->bReflection) {
    const int32_t c0 = std::max(c - 1, 0), c1 = std::min(c + 1, m_nPatchColumns - 1);
    const int32_t r0 = std::max(r - 1, 0), r1 = std::min(r + 1, m_nPatchRows - 1);
    for (int32_t i = c0; i <= c1; ++i)
      for (int32_t j = r0; j <= r1; ++j)
        if (m_PatchIndex[size_t(j) * size_t(m_nPatchesPerSide) + size_t(i)] == kNotListed)
          ListEntry(i, j, fLo, fHi);
  } else {
    for (int32_t j = r; j < r + s; ++j)
      for (int32_t i = c; i < c + s; ++i)
        if (i != c || j != r)
          m_PatchIndex[size_t(j) * size_t(m_nPatchesPerSide) + size_t(i)] = uCovered;
  }
  // Fetched after the neighbours are in, because adding them can move the list's storage.
  TerrainPatchEntry& e = ListEntry(c, r, fLo, fHi);
  e.uFlags |= TerrainPatchEntry::kVisible;
  e.uClipMask = uMask;
  e.nLodSize = s;
  e.fMinHeight = fLo, e.fMaxHeight = fHi;
  e.fDistSq = BlockDistSq(c, r, s);
  // Half the block's side in metres. Distance to the centre less this half is the gap to the edge,
  // negative inside: column 2 has its centre at 120, so a camera at 60 gives 60 - 24 = 36.
  const int32_t h = 24 * s;
  const int64_t dx = std::abs(48 * c + h - m_nCameraColumn) - h, dy = std::abs(48 * r + h - m_nCameraRow) - h;
  const int64_t nDist = (dx > 0 ? dx * dx : 0) + (dy > 0 ? dy * dy : 0);
  if (nDist < m_nShadowRangeSq)
    e.uFlags |= TerrainPatchEntry::kShadowRange;
  else
    e.uFlags &= uint8_t(~TerrainPatchEntry::kShadowRange);
}

} // namespace Vistra
