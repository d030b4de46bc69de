// Clearing the forced pass and impass grids under a stroke's pass-cell weights.
#include "Pelgin/terrain/terForcePaint.h"

#include <algorithm>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

// Clears or paints bits of the terrain's two forced passability grids over a range of pass cells.
// The public functions pick the grid and hand it to one of two helpers: a weight grid clears bits,
// a circle sets or clears them. Both helpers turn game units into cell indices, clip them to the
// pass map, change the bits and then invalidate the matching rectangle. An empty range or a null
// grid changes and invalidates nothing.
void ClearUnderWeights(Terrain& terrain, PassGrid* pGrid, const float* pWeights, const Corvel::Box& box)
{
  if (!pGrid || !pWeights || terrain.m_nPassMapWidth < 1 || terrain.m_nPassMapHeight < 1)
    return;
  // With 75-unit cells a box from 160 to 310 gives 2 - 1 = 1 and 4 + 1 = 5, so columns 1 to 5 are
  // visited.
  int32_t x0 = std::max(box.min.x / Terrain::kPassTile - 1, 0);
  int32_t y0 = std::max(box.min.y / Terrain::kPassTile - 1, 0);
  int32_t x1 = std::min(box.max.x / Terrain::kPassTile + 1, terrain.m_nPassMapWidth - 1);
  int32_t y1 = std::min(box.max.y / Terrain::kPassTile + 1, terrain.m_nPassMapHeight - 1);
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x)
      if (pWeights[size_t(y) * terrain.m_nPassMapWidth + x] > 0.0f)
        pGrid->SetBit(uint32_t(x), uint32_t(y), false);
  if (x0 <= x1 && y0 <= y1)
    terrain.InvalidatePassRect(Corvel::Box(Corvel::Point(x0 * Terrain::kPassTile, y0 * Terrain::kPassTile),
                                           Corvel::Point((x1 + 1) * Terrain::kPassTile, (y1 + 1) * Terrain::kPassTile)));
}

void PaintCircle(Terrain& terrain, PassGrid* pGrid, const Corvel::Point& c, int32_t nRadius, int nValue)
{
  if (!pGrid || nRadius < 0 || terrain.m_nPassMapWidth < 1 || terrain.m_nPassMapHeight < 1)
    return;
  const int64_t kCell = Terrain::kPassTile;
  // Adding a cell less one rounds up to the first corner within reach: centre 200 and radius 100
  // give 174 / 75 = 2, corner 150, while the far side rounds down to 300 / 75 = 4.
  int64_t x0 = std::max<int64_t>((int64_t(c.x) - nRadius + kCell - 1) / kCell, 0);
  int64_t y0 = std::max<int64_t>((int64_t(c.y) - nRadius + kCell - 1) / kCell, 0);
  int64_t x1 = std::min<int64_t>((int64_t(c.x) + nRadius) / kCell, terrain.m_nPassMapWidth - 1);
  int64_t y1 = std::min<int64_t>((int64_t(c.y) + nRadius) / kCell, terrain.m_nPassMapHeight - 1);
  // Squared in 64 bits, since a radius of 50000 already gives 2500000000, more than an int32_t
  // holds.
  int64_t r2 = int64_t(nRadius) * nRadius;
  for (int64_t j = y0; j <= y1; ++j)
    for (int64_t i = x0; i <= x1; ++i) {
      int64_t dx = i * kCell - c.x, dy = j * kCell - c.y;
      if (dx * dx + dy * dy <= r2)
        pGrid->SetBit(uint32_t(i), uint32_t(j), nValue != 0);
    }
  if (x0 <= x1 && y0 <= y1)
    terrain.InvalidatePassRect(Corvel::Box(Corvel::Point(int32_t(x0 * kCell), int32_t(y0 * kCell)),
                                           Corvel::Point(int32_t((x1 + 1) * kCell), int32_t((y1 + 1) * kCell))));
}

} // namespace

void PaintForcePassCircle(Terrain& terrain, const Corvel::Point& centre, int32_t nRadius, int nValue)
{
  PaintCircle(terrain, terrain.m_pForcePassMap, centre, nRadius, nValue);
}

void PaintForceImpassCircle(Terrain& terrain, const Corvel::Point& centre, int32_t nRadius, int nValue)
{
  PaintCircle(terrain, terrain.m_pForceImpassMap, centre, nRadius, nValue);
}

void PaintForcePassGrid(Terrain& terrain, const float* pWeights, const Corvel::Box& box)
{
  ClearUnderWeights(terrain, terrain.m_pForcePassMap, pWeights, box);
}

void PaintForceImpassGrid(Terrain& terrain, const float* pWeights, const Corvel::Box& box)
{
  ClearUnderWeights(terrain, terrain.m_pForceImpassMap, pWeights, box);
}

} // namespace Pelgin
