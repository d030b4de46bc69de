// The per-view walks of the cell index: down the quadtree with a shrinking
// plane mask, then through each cell's fade-sorted records, handing what
// may be seen either to the render queue or to the view's occlusion culler.
#include "Vistra/scene/scCellCuller.h"

#include <algorithm>
#include <cassert>

#include "Corvel/core/crMath.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scOcclusionCuller.h"

namespace Vistra {

// Finds, for one view, the records that may be seen. RunQuery starts a Walk at the root; Node
// drops subtrees outside the planes or occluded, sends a node wholly inside to a plain loop over
// its cells, and sends a leaf still cut by planes through the reduced plane set. Records then
// filters a cell's lists by fade distance, reflection flag and, for cut leaves, shape, and Emit
// passes on the survivors. The cells stay unchanged, but the view's pReduced is overwritten on the
// way, so walks running at the same time each need their own.
uint32_t FrustumTestBox(const ClipVolume& volume, const CullBox& box, uint32_t uMask)
{
  return volume.ClassifyBox(Corvel::Vec3F{box.min[0], box.min[1], box.min[2]},
                            Corvel::Vec3F{box.max[0], box.max[1], box.max[2]}, uMask);
}

namespace {

float AxisGap(float c, float lo, float hi)
{
  return c < lo ? lo - c : (c > hi ? c - hi : 0.0f);
}

float HorizontalSq(const Corvel::Vec3F& a, const Corvel::Vec3F& b)
{
  float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Word 3210 holds end 100 and half band 10, so the fade runs from 80 to 100 m. Word 0 means no
// limit and gives -1 for both.
void UnpackFade(uint16_t v, int32_t& nStart, int32_t& nEnd)
{
  nEnd = v ? int32_t(v >> 5) : -1;
  nStart = v ? nEnd - 2 * int32_t(v & 31) : -1;
}

} // namespace

// One query: the view, where the records go, and whether only cells and
// objects seen in reflections count.
struct CellCuller::Walk
{
  const CellCuller& c;
  const CellQueryView& v;
  ICellCullerSink* pSink; // null: feed the occlusion culler
  bool bReflection;

  void Node(int32_t nNode, int32_t x, int32_t y, int32_t nSize, uint32_t uMask) const;
  bool CellDistance(const Cell& cell, int32_t x, int32_t y, float& fDistSq) const;
  void Records(const Cell& cell, float fDistSq, bool bClipped) const;
  void Emit(const BoxRecord& r) const;
  void Emit(const SphereRecord& r) const;
  bool Wanted(uint32_t uEnumFlags) const;
  void Inside(int32_t x0, int32_t y0, int32_t nSize) const;
  void Clipped(int32_t x, int32_t y) const;
};

void CellCuller::Walk::Node(int32_t nNode, int32_t x, int32_t y, int32_t nSize, uint32_t uMask) const
{
  const CullBox& box = c.m_Nodes[size_t(nNode)];
  // An empty box has its maximum at 0, so this one compare skips subtrees that list nothing.
  if (box.max[0] == 0.0f)
    return;
  uint32_t m = FrustumTestBox(*v.pVolume, box, uMask);
  if (m == ClipVolume::Outside)
    return;
  int32_t nToken = 0;
  if (v.pOcclusion) {
    if (!v.pOcclusion->IsBoxVisible(box))
      return;
    // Both rejections come before this call, so each BeginNode is matched by the EndNode below,
    // which gets the token back once the whole subtree is done.
    nToken = v.pOcclusion->BeginNode();
  }
  if (m == 0) {
    // With no plane left to cut the node, its cells need no further plane tests; the occlusion
    // test just made also stands for all of them.
    Inside(x, y, nSize);
  } else if (nSize == 1) {
    // Keeps just the planes that cut this leaf, so the tests on its cell and records skip those
    // already passed.
    v.pReduced->SelectPlanes(*v.pVolume, m);
    Clipped(x, y);
  } else {
    int32_t h = nSize / 2;
    // Children of node n are 4n+1 to 4n+4, so node 2 has 9 to 12; this quadrant order must match
    // the one m_Nodes is filled in. Passing m rather than uMask is sound because a child lies
    // within its parent's box and so inside every plane the parent cleared. Halving reaches single
    // cells only if the side is a power of two.
    Node(4 * nNode + 1, x, y, h, m);
    Node(4 * nNode + 2, x + h, y, h, m);
    Node(4 * nNode + 3, x, y + h, h, m);
    Node(4 * nNode + 4, x + h, y + h, h, m);
  }
  if (v.pOcclusion)
    v.pOcclusion->EndNode(box, nToken);
}

bool CellCuller::Walk::CellDistance(const Cell& cell, int32_t x, int32_t y, float& fDistSq) const
{
  if (cell.fMaxFadeSq == 0.0f || (bReflection && !cell.uVisibleInRefl))
    return false;
  float fX = kCellMetres * float(x), fY = kCellMetres * float(y);
  // A camera at x = 100 is 4 m from column 1, which spans 48..96; with a y gap of 3 m the squared
  // distance is 25. Height is added only if the cell is still in range on the ground, and it is
  // measured to the cell's bounds, as the grid has no vertical extent.
  float dx = AxisGap(v.camera.x, fX, fX + kCellMetres), dy = AxisGap(v.camera.y, fY, fY + kCellMetres);
  fDistSq = dx * dx + dy * dy;
  if (fDistSq > cell.fMaxFadeSq)
    return false;
  float dz = AxisGap(v.camera.z, cell.bounds.min[2], cell.bounds.max[2]);
  fDistSq += dz * dz;
  return fDistSq <= cell.fMaxFadeSq;
}

bool CellCuller::Walk::Wanted(uint32_t uEnumFlags) const
{
  return !bReflection || (uEnumFlags & kVisibleInRefl) != 0;
}

void CellCuller::Walk::Records(const Cell& cell, float fDistSq, bool bClipped) const
{
  const ClipVolume& rv = *v.pReduced;
  for (const BoxRecord& r : cell.boxes) {
    // The lists are sorted farthest fade first, so the first record that falls short ends the
    // loop: with squared fades 900, 400, 100 and a cell distance of 500, only the first is looked
    // at.
    if (r.fFadeSq < fDistSq)
      break;
    // Height counts only for the cell: a record is faded on the ground plane.
    if (!Wanted(r.uEnumFlags) || HorizontalSq(v.camera, r.pos) > r.fFadeSq)
      continue;
    // Only the path through Clipped has just selected the reduced planes. For cells reached
    // through Inside, rv may still hold those of an earlier leaf and must not be consulted.
    if (bClipped) {
      float fSin, fCos;
      Corvel::SinCosF(r.nAngle, fSin, fCos);
      if (rv.TestRotatedBox(r.pos, fSin, fCos, r.localMin, r.localMax) == ClipVolume::Outside)
        continue;
    }
    Emit(r);
  }
  for (const SphereRecord& r : cell.spheres) {
    if (r.fFadeSq < fDistSq)
      break;
    if (!Wanted(r.uEnumFlags) || HorizontalSq(v.camera, r.centre) > r.fFadeSq)
      continue;
    if (bClipped && rv.TestSphere(r.centre, r.fRadius) == ClipVolume::Outside)
      continue;
    Emit(r);
  }
}

void CellCuller::Walk::Emit(const BoxRecord& r) const
{
  // The occlusion culler takes the packed fade word as it is, while a sink gets it unpacked. The
  // pointer needs no test here because FeedOcclusion starts no walk without an occlusion culler.
  if (!pSink) {
    v.pOcclusion->AddBoxCandidate(r.pObject, r.uFade, r.pos, r.localMin, r.localMax, r.nAngle);
    return;
  }
  int32_t nStart, nEnd;
  UnpackFade(r.uFade, nStart, nEnd);
  pSink->Queue(r.pObject, nStart, nEnd, r.uEnumFlags);
}

void CellCuller::Walk::Emit(const SphereRecord& r) const
{
  if (!pSink) {
    v.pOcclusion->AddSphereCandidate(r.pObject, r.uFade, r.centre, r.fRadius);
    return;
  }
  int32_t nStart, nEnd;
  UnpackFade(r.uFade, nStart, nEnd);
  pSink->Queue(r.pObject, nStart, nEnd, r.uEnumFlags);
}

void CellCuller::Walk::Inside(int32_t x0, int32_t y0, int32_t nSize) const
{
  // The tree is square but the grid need not be: with side 8 over a 5 by 3 grid, the node at (4,
  // 0) of size 4 visits only x = 4 and y = 0..2. Without the limits GetCell would index outside
  // the array.
  int32_t xEnd = std::min(x0 + nSize, c.m_nGridW), yEnd = std::min(y0 + nSize, c.m_nGridH);
  for (int32_t y = y0; y < yEnd; ++y) {
    for (int32_t x = x0; x < xEnd; ++x) {
      const Cell* p = c.GetCell(x, y);
      float fDistSq;
      if (p && CellDistance(*p, x, y, fDistSq))
        Records(*p, fDistSq, false);
    }
  }
}

void CellCuller::Walk::Clipped(int32_t x, int32_t y) const
{
  if (x >= c.m_nGridW || y >= c.m_nGridH)
    return;
  const Cell* p = c.GetCell(x, y);
  float fDistSq;
  if (!p || !CellDistance(*p, x, y, fDistSq))
    return;
  const CullBox& b = p->bounds;
  if (v.pReduced->TestBox(Corvel::Vec3F{b.min[0], b.min[1], b.min[2]}, Corvel::Vec3F{b.max[0], b.max[1], b.max[2]}) ==
      ClipVolume::Outside)
    return;
  Records(*p, fDistSq, true);
}

void CellCuller::RunQuery(const CellQueryView& v, ICellCullerSink* pSink, bool bReflection) const
{
  assert(!m_bUpdating.load() && "a query runs during a rebuild");
  // pReduced is required even if no leaf turns out to be cut, since Records binds a reference to
  // it for every cell.
  if (m_Nodes.empty() || !v.pVolume || !v.pReduced)
    return;
  ++m_nQueries;
  Walk walk{*this, v, pSink, bReflection};
  walk.Node(0, 0, 0, m_nSide, ClipVolume::kAllPlanes);
  --m_nQueries;
}

void CellCuller::QueueVisible(const CellQueryView& v, ICellCullerSink& sink, bool bReflection) const
{
  RunQuery(v, &sink, bReflection);
}

void CellCuller::FeedOcclusion(const CellQueryView& v, bool bReflection) const
{
  if (v.pOcclusion)
    RunQuery(v, nullptr, bReflection);
}

} // namespace Vistra
