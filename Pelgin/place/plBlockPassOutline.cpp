// Above-ground outlines of block-pass surfaces: each triangle's border in
// pass cells, sampled on its plane against the ground, then hulled.
#include "Pelgin/place/plBlockPassOutline.h"

#include <algorithm>

#include "Corvel/core/crGeometry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/place/plSpanRaster.h"
#include "Pelgin/surfaces/srfSurfacesGrids.h"
#include "Pelgin/terrain/terPlaneHeight.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kCell = Terrain::kPassTile;

struct OutlineStore
{
  Terrain* pTerrain = nullptr;
  int32_t nSerial = -1;
  std::vector<Point> points;
  std::vector<Handle> owners; // objects whose reference points into the store
  SpanRaster raster{kCell};
};

OutlineStore& Store()
{
  static OutlineStore s_Store;
  return s_Store;
}

// The reference keeps the first index + 1 in its high half (so that an
// outline at index 0 is not taken for none) and the last index in its low half.
uint32_t EncodeOutline(size_t uFirst, size_t uLast) { return uint32_t(((uFirst + 1) << 16) | uLast); }

bool DecodeOutline(const GameObject* pObject, size_t& uFirst, size_t& uLast)
{
  const uint32_t uRef = pObject->m_blockPassOutline;
  if (uRef == 0)
    return false;
  uFirst = (uRef >> 16) - 1;
  uLast = uRef & 0xffff;
  return uFirst <= uLast && uLast < Store().points.size();
}

void ForgetOutlines(OutlineStore& s)
{
  HandleManager* pHandles = HandleManager::Get();
  for (Handle h : s.owners)
    if (GameObject* pObject = pHandles ? pHandles->Resolve(h) : nullptr)
      pObject->m_blockPassOutline = 0;
  s.owners.clear();
  s.points.clear();
}

int32_t FloorDiv(int64_t v, int32_t n) { return int32_t(v % n != 0 && v < 0 ? v / n - 1 : v / n); }

// Keeps the vertex when the plane stands at or above the ground there.
void Keep(const Terrain& terrain, const Corvel::PlaneF& plane, int32_t i, int32_t j, OutlineCollector& collector)
{
  const Point p(i * kCell, j * kCell, InvalidZ);
  const int32_t nGround = std::max(terrain.GetHeight(p), terrain.GetWaterHeight(p));
  if (PlaneHeightAt(plane, p.x, p.y) >= nGround)
    collector.points.push_back(p);
}

} // namespace

SpanRaster& GetPassCellRaster() { return Store().raster; }

void ResetPassCellRaster(int32_t nRows, int32_t nColumns) { Store().raster.Resize(nRows, nColumns); }

std::vector<Point>& GetBlockPassOutlineStore() { return Store().points; }

void ResetBlockPassOutlines()
{
  OutlineStore& s = Store();
  ForgetOutlines(s);
  s.pTerrain = nullptr;
  s.nSerial = -1;
}

bool GetBlockPassOutline(Terrain& terrain, GameObject* pObject, const Point*& pFirst, const Point*& pEnd)
{
  OutlineStore& s = Store();
  if (s.points.capacity() < size_t(kMaxOutlinePoints))
    s.points.reserve(size_t(kMaxOutlinePoints));
  return ComputeBlockPassOutline(terrain, pObject, pFirst, pEnd);
}

bool ComputeBlockPassOutline(Terrain& terrain, GameObject* pObject, const Point*& pFirst, const Point*& pEnd)
{
  OutlineStore& s = Store();
  if (s.pTerrain != &terrain || s.nSerial != terrain.m_nSerial) {
    s.pTerrain = &terrain;
    s.nSerial = terrain.m_nSerial;
    ResetPassCellRaster(4 * terrain.m_nHeightMapHeight, terrain.m_nPassMapWidth + 1);
    ForgetOutlines(s);
  }
  size_t uFirst = 0, uLast = 0;
  if (!DecodeOutline(pObject, uFirst, uLast)) {
    GatheredSurfaces surfaces;
    GatherObjectSurfaces(pObject, surfaces, 1u << stBlockPass, false);
    if (surfaces.counts[stBlockPass] == 0)
      return false;
    OutlineCollector collector{pObject, {}};
    RasterizeBlockPassTriangles(surfaces.vertices[stBlockPass].data(), surfaces.counts[stBlockPass], collector);
    if (!DecodeOutline(pObject, uFirst, uLast))
      return false;
  }
  pFirst = s.points.data() + uFirst;
  pEnd = s.points.data() + uLast + 1;
  return true;
}

void RasterizeBlockPassTriangles(const Point* pTriangles, int32_t nCount, OutlineCollector& collector)
{
  SpanRaster& raster = GetPassCellRaster();
  for (int32_t k = 0; k < nCount; ++k) {
    const Point* t = pTriangles + 3 * k;
    const int32_t nFirst = FloorDiv(std::min({t[0].y, t[1].y, t[2].y}), kCell);
    const int32_t nLast = FloorDiv(int64_t(std::max({t[0].y, t[1].y, t[2].y})) + kCell - 1, kCell);
    raster.ClearRows(nFirst, nLast + 1);
    raster.AddEdgeCorners(t[0], t[1]);
    raster.AddEdgeCorners(t[0], t[2]);
    raster.AddEdgeCorners(t[1], t[2]);
    if (!raster.HasRowIn(nFirst, nLast))
      continue;
    raster.SetRange(nFirst, nLast);
    SampleBlockPassTriangle(t, collector);
  }
  raster.ResetRange();
  StoreBlockPassOutline(collector);
}

bool SampleBlockPassTriangle(const Point* pTriangle, OutlineCollector& collector)
{
  const Terrain* pTerrain = Store().pTerrain;
  if (!pTerrain)
    return true;
  if (std::all_of(pTriangle, pTriangle + 3, [&](const Point& p) { return p.z <= pTerrain->GetHeight(p); }))
    return true;
  const Corvel::PlaneF plane = PlaneOfTriangle(pTriangle);
  // The border of the triangle's cells: its first and last rows whole, the
  // rows between by their two ends.
  int32_t nFirstRow = -1;
  SpanRaster::Row last;
  GetPassCellRaster().ForEachRow([&](const SpanRaster::Row& row) {
    for (int32_t i = row.nMin; i <= row.nMax; ++i)
      if (nFirstRow < 0 || i == row.nMin || i == row.nMax)
        Keep(*pTerrain, plane, i, row.j, collector);
    if (nFirstRow < 0)
      nFirstRow = row.j;
    last = row;
  });
  if (nFirstRow >= 0 && last.j != nFirstRow)
    for (int32_t i = last.nMin + 1; i < last.nMax; ++i)
      Keep(*pTerrain, plane, i, last.j, collector);
  return true;
}

void StoreBlockPassOutline(OutlineCollector& collector)
{
  if (collector.points.empty() || !collector.pObject)
    return;
  std::vector<Point> hull;
  Corvel::ConvexHull2D(collector.points.data(), int32_t(collector.points.size()), hull);
  OutlineStore& s = Store();
  if (s.points.size() + hull.size() > size_t(kMaxOutlinePoints))
    return;
  const size_t uFirst = s.points.size();
  s.points.insert(s.points.end(), hull.begin(), hull.end());
  collector.pObject->m_blockPassOutline = EncodeOutline(uFirst, s.points.size() - 1);
  s.owners.push_back(collector.pObject->m_handle);
}

} // namespace Pelgin
